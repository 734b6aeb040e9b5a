// SPDX-License-Identifier: GPL-2.0-or-later
#include <cstdint>

#include "harness.h"
#include "kernels.h"

namespace {

// Kneecrush's arithmetic and nothing else: every sample boosted and curved in
// double precision (widen, multiply-add, divide, subtract, narrow), as if
// every sample lay above the knee. Compiled through the kernel mechanism, so
// it runs the same instruction set as the plug-in; the sign is put back with
// bit operations, which vectorise everywhere.
MARUVANE_KERNEL_BODY void curveEverySample(const float* x, float* y, int32_t frames, float boost,
                                           float knee, double w, double s) {
    const double ww = w * w;
    for (int32_t i = 0; i < frames; ++i) {
        const uint32_t a = kernels::bitsOf(x[i] * boost);
        const float m = kernels::fromBits(a & 0x7FFFFFFFu);
        const double den = w + s * static_cast<double>(m - knee);
        const float curve = static_cast<float>(1.0 - ww / den);
        y[i] = kernels::fromBits(kernels::bitsOf(curve) | (a & 0x80000000u));
    }
}

const kernels::Table<decltype(&curveEverySample)> curveTable =
    kernels::compile<&curveEverySample>();

// Below the knee the output is the boosted input: one multiply per sample.
MARUVANE_KERNEL_BODY void boostEverySample(const float* x, float* y, int32_t frames, float boost) {
    for (int32_t i = 0; i < frames; ++i) y[i] = x[i] * boost;
}

const kernels::Table<decltype(&boostEverySample)> boostTable =
    kernels::compile<&boostEverySample>();

}  // namespace

MARUVANE_BENCHMARKS {
    // Defaults: boost 1, knee 0.5; music peaks near 0.9, so part of it is curved.
    bench::registerPluginCase("kneecrush", "default", {});
    // Driven hard: boost 6, knee 0.2, most samples take the curve's division.
    bench::registerPluginCase("kneecrush", "driven", {{0, 0.5f}, {1, 0.2f}, {2, 0.3f}});
    // Below the knee: boost 1, knee 0.95 above the music's peaks (about
    // 0.9), so no sample is curved and the plug-in only passes its boosted
    // input on: its measure is the plain copy (x copy), and beside it the
    // floor of one multiply per sample.
    bench::registerPluginCase("kneecrush", "below-knee", {{0, 0.0f}, {1, 0.95f}, {2, 0.3f}});
    bench::registerPluginCase("kneecrush", "silence-after-loud", {{0, 0.5f}, {1, 0.2f}},
                              bench::Signal::Silence);
    // Awkward input must cost no more than music: the driven and the
    // below-knee settings fed music laced with not-a-number, infinities,
    // denormals and values beyond full scale; the defaults fed music in the
    // denormal range.
    bench::registerPluginCase("kneecrush", "driven-bad-input", {{0, 0.5f}, {1, 0.2f}, {2, 0.3f}},
                              bench::Signal::BadInput);
    bench::registerPluginCase("kneecrush", "below-knee-bad-input",
                              {{0, 0.0f}, {1, 0.95f}, {2, 0.3f}}, bench::Signal::BadInput);
    bench::registerPluginCase("kneecrush", "default-denormal", {}, bench::Signal::Denormal);
    // The same denormal music under the below-knee settings: both it and
    // below-knee take only the boost, so the two compare like for like.
    bench::registerPluginCase("kneecrush", "below-knee-denormal",
                              {{0, 0.0f}, {1, 0.95f}, {2, 0.3f}}, bench::Signal::Denormal);
    // The floor of the driven case: its settings, the curve on every sample.
    bench::registerFloorCase(
        "kneecrush", "curve",
        [] {
            const auto curve = curveTable.best();
            return [curve](const float* const* in, float* const* out, int32_t frames) {
                for (int channel = 0; channel < 2; ++channel)
                    curve(in[channel], out[channel], frames, 6.0f, 0.2f, 0.8, 0.7);
            };
        },
        {"driven", "driven-bad-input"});
    bench::registerFloorCase("kneecrush", "boost",
                             [] {
                                 const auto boost = boostTable.best();
                                 return [boost](const float* const* in, float* const* out,
                                                int32_t frames) {
                                     for (int channel = 0; channel < 2; ++channel)
                                         boost(in[channel], out[channel], frames, 1.0f);
                                 };
                             },
                             {"below-knee", "below-knee-bad-input", "below-knee-denormal"});
}
