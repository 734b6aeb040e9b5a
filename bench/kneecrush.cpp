// SPDX-License-Identifier: GPL-2.0-or-later
#include <cmath>

#include "harness.h"

namespace {

// Kneecrush's arithmetic and nothing else: every sample boosted and curved in
// double precision (widen, multiply-add, divide, subtract, narrow), as if
// every sample lay above the knee.
void curveEverySample(const float* const* in, float* const* out, int32_t frames, float boost,
                      float knee, double w, double s) {
    const double ww = w * w;
    for (int channel = 0; channel < 2; ++channel) {
        const float* x = in[channel];
        float* y = out[channel];
        for (int32_t i = 0; i < frames; ++i) {
            const float a = x[i] * boost;
            const double den = w + s * static_cast<double>(std::fabs(a) - knee);
            y[i] = std::copysign(static_cast<float>(1.0 - ww / den), a);
        }
    }
}

}  // namespace

MARUVANE_BENCHMARKS {
    // Defaults: boost 1, knee 0.5; music peaks near 0.9, so part of it is curved.
    bench::registerPluginCase("kneecrush", "default", {});
    // Driven hard: boost 6, knee 0.2, most samples take the curve's division.
    bench::registerPluginCase("kneecrush", "driven", {{0, 0.5f}, {1, 0.2f}, {2, 0.3f}});
    bench::registerPluginCase("kneecrush", "silence-after-loud", {{0, 0.5f}, {1, 0.2f}}, bench::Signal::Silence);
    // The floor of the driven case: its settings, the curve on every sample.
    bench::registerFloorCase(
        "kneecrush", "curve",
        [] {
            return [](const float* const* in, float* const* out, int32_t frames) {
                curveEverySample(in, out, frames, 6.0f, 0.2f, 0.8, 0.7);
            };
        },
        {"driven"});
}
