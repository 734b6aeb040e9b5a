// SPDX-License-Identifier: GPL-2.0-or-later
// Sievenest's wavefront steps, every variant against the portable one.
#include <atomic>
#include <memory>

#include "kernelprobe.h"
#include "wavefront.h"

namespace {

using sievenest::FilterStage;
using sievenest::Wavefront;

struct Setting {
    int32_t type;
    float frequency, resonance, gain;
};

// The kernel of a stage at rest with the given setting.
FilterStage::Kernel kernelOf(const Setting& setting) {
    auto stage = std::make_unique<FilterStage>();
    stage->setType(setting.type);
    stage->setTargetsNow(setting.frequency, setting.resonance);
    stage->setOutputGain(setting.gain);
    sievenest::GlideCounters counters;
    stage->process(0.0f, counters);  // takes the settings
    return stage->kernel();
}

void append(std::vector<uint32_t>& out, const std::vector<float>& values) {
    for (const uint32_t w : kernelprobe::words(values)) out.push_back(w);
}

// Cascades of every biquad type at low, middle and high cutoffs (a stage's
// rows differ from its neighbours'), the last stage with and without a
// resonator, at quiet and loud levels (the loud ones take the limiter's later
// passes), over signal with the awkward values; the states, the samples in
// flight and the peak carry from one run to the next, runs of odd lengths
// and none; a change already waiting stops the steps before the first.
MARUVANE_KERNEL_PROBE("sievenest/wavefrontSteps", [](kernels::Isa isa) {
    const int32_t types[] = {sievenest::kLowPass, sievenest::kHighPass, sievenest::kBandPass};
    const float frequencies[] = {0.02f, 0.3f, 0.55f, 0.97f};
    const float resonances[] = {0.0f, 0.06f, 0.5f, 1.0f};
    const float levels[] = {0.25f, 1.0f, 2.0f, 40.0f, 1e36f, 3e38f};
    std::vector<uint32_t> out;
    std::atomic<uint32_t> changes{5};
    uint32_t seed = 1;
    for (const int32_t type : types)
        for (const float resonance : resonances)
            for (const float level : levels) {
                Wavefront w{};
                for (int32_t s = 0; s < 4; ++s)
                    w.kernel[s] = kernelOf({types[(s + type) % 3], frequencies[(s + type) % 4],
                                            s == 3 ? resonance : 0.0f, s == 3 ? 1.5f : 1.0f});
                w.wet = 0.7;
                w.dry = 0.3;
                const std::vector<float> in = kernelprobe::signal(200, level, ++seed);
                std::vector<float> mixed(200, -1.0f);
                const std::vector<float> loud = kernelprobe::signal(259, 4.0f * level, ++seed);
                std::vector<float> longRun(259, -1.0f);
                const auto& steps = sievenest::wavefrontSteps[resonance > 0.0f ? 1 : 0];
                int32_t done = steps[isa](w, in.data(), mixed.data(), 3, 131, changes, 5);
                done += steps[isa](w, in.data() + 128, mixed.data() + 128, 3, 3, changes, 5);
                done += steps[isa](w, in.data() + 128, mixed.data() + 128, 3, 72, changes, 5);
                done += steps[isa](w, in.data() + 197, mixed.data() + 197, 3, 3, changes, 4);
                // Runs too short to reach, or just reaching, the wide steps.
                for (const int32_t n : {4, 9, 24, 25, 26, 27, 28})
                    done += steps[isa](w, in.data(), mixed.data(), 3, n, changes, 5);
                // The longest run.
                done += steps[isa](w, loud.data(), longRun.data(), 3, 259, changes, 5);
                append(out, longRun);
                out.push_back(static_cast<uint32_t>(done));
                append(out, mixed);
                for (const FilterStage::States& s : w.states) append(out, {s.s1, s.s2, s.r1, s.r2});
                append(out, {w.pipe[0], w.pipe[1], w.pipe[2], w.peak});
            }
    return out;
});

}  // namespace
