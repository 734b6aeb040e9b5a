// SPDX-License-Identifier: GPL-2.0-or-later
#include <array>

#include "coefficienttables.h"
#include "filterstage.h"
#include "harness.h"
#include "kernels.h"

namespace {

// Sievenest's floors: the biquad recursions and their roundings (each value
// rounded to float, tiny ones flushed to 0), by the stage's own biquad step,
// and nothing else: no gains, no limiter, no resonator, no mix.
using sievenest::FilterStage;
using Biquad = FilterStage::Coefficients;

Biquad lowPassRow(int32_t row) {
    return FilterStage::widen(sievenest::coefficientTables().lowPassTable[row]);
}

// One stage: the recursion of every sample, its output to both channels.
MARUVANE_KERNEL_BODY void oneStageBody(const float* in, float* out0, float* out1, int32_t n,
                                       const Biquad& c, float* states) {
    float s1 = states[0], s2 = states[1];
    for (int32_t i = 0; i < n; ++i) {
        const float y = FilterStage::biquad(c, in[i], s1, s2);
        out0[i] = y;
        out1[i] = y;
    }
    states[0] = s1;
    states[1] = s2;
}

// Four stages as the cascade runs them at rest, a wavefront: in each step
// stage k takes the sample stage k - 1 gave in the step before, so the four
// recursions of one step are independent. The three samples in flight carry
// over to the next block (the output lags the input by three samples).
MARUVANE_KERNEL_BODY void fourStagesBody(const float* in, float* out0, float* out1, int32_t n,
                                         const Biquad* c, float* states, float* pipe) {
    float s[8];
    for (int32_t k = 0; k < 8; ++k) s[k] = states[k];
    float p0 = pipe[0], p1 = pipe[1], p2 = pipe[2];
    for (int32_t i = 0; i < n; ++i) {
        const float y3 = FilterStage::biquad(c[3], p2, s[6], s[7]);
        const float y2 = FilterStage::biquad(c[2], p1, s[4], s[5]);
        const float y1 = FilterStage::biquad(c[1], p0, s[2], s[3]);
        const float y0 = FilterStage::biquad(c[0], in[i], s[0], s[1]);
        p2 = y2;
        p1 = y1;
        p0 = y0;
        out0[i] = y3;
        out1[i] = y3;
    }
    for (int32_t k = 0; k < 8; ++k) states[k] = s[k];
    pipe[0] = p0;
    pipe[1] = p1;
    pipe[2] = p2;
}

const kernels::Table<decltype(&oneStageBody)> oneStage = kernels::compile<&oneStageBody>();
const kernels::Table<decltype(&fourStagesBody)> fourStages = kernels::compile<&fourStagesBody>();

}  // namespace

MARUVANE_BENCHMARKS {
    // Program 0 as built: one low-pass stage at row 39, no resonance.
    bench::registerPluginCase("sievenest", "lowpass-1-stage", {});
    // The longest cascade: four low-pass stages, the last with resonator step 13.
    bench::registerPluginCase("sievenest", "4-stages-resonance", {{4, 1.0f}, {1, 0.7f}});
    // The same after loud input: the flush keeps the decaying states normal.
    bench::registerPluginCase("sievenest", "silence-after-loud", {{4, 1.0f}, {1, 0.7f}},
                              bench::Signal::Silence);
    // The floors use the rows of those cases (low-pass row 39) and the
    // instruction set the plug-in picks.
    bench::registerFloorCase(
        "sievenest", "biquad-1-stage",
        [] {
            return [c = lowPassRow(39), states = std::array<float, 2>{}, run = oneStage.best()](
                       const float* const* in, float* const* out, int32_t frames) mutable {
                run(in[0], out[0], out[1], frames, c, states.data());
            };
        },
        {"lowpass-1-stage"});
    bench::registerFloorCase(
        "sievenest", "biquad-4-stages-wavefront",
        [] {
            const Biquad row = lowPassRow(39);
            return [c = std::array<Biquad, 4>{row, row, row, row}, states = std::array<float, 8>{},
                    pipe = std::array<float, 3>{}, run = fourStages.best()](
                       const float* const* in, float* const* out, int32_t frames) mutable {
                run(in[0], out[0], out[1], frames, c.data(), states.data(), pipe.data());
            };
        },
        {"4-stages-resonance", "silence-after-loud"});
}
