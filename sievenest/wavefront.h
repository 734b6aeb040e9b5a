// SPDX-License-Identifier: GPL-2.0-or-later
// The full steps of a four-stage cascade at rest, run as a wavefront: in
// step t the first stage takes sample t, the second the first's output of
// step t - 1, and so on, so the last stage gives sample t - 3. The steps
// before the wavefront is full and after the feeding stops are the block
// loop's (SievenestEffect::cascadeAtRest); these kernels run the steps in
// between, where all four stages work, until the block ends or a setting
// changes.
#pragma once

#include <atomic>
#include <cstdint>

#include "filterstage.h"
#include "kernels.h"

namespace sievenest {

// What the steps carry, in cascade order: stage 0 here is the first stage
// of the cascade, stage 3 the last (the effect numbers them the other way).
struct Wavefront {
    FilterStage::Kernel kernel[4];
    FilterStage::States states[4];
    float pipe[3];    // latest output of cascade positions 0..2
    double wet, dry;  // the mix
    float peak;       // largest last-stage output so far
};

// Runs steps t = from, from + 1, ... while t < count and `changes` still
// holds `seen` (looked at before each step, as the block loop does); writes
// mixed[t - 3] from the last stage and in[t - 3]; returns the step it
// stopped at. from must be at least 3.
using WavefrontSteps = int32_t (*)(Wavefront& w, const float* in, float* mixed, int32_t from,
                                   int32_t count, const std::atomic<uint32_t>& changes,
                                   uint32_t seen);

// The steps' variants, without ([0]) and with ([1]) the last stage's
// resonator on. The AVX2 and AVX-512 entries are the hand-written AVX2
// steps (kernels.h says why), not compilations of the portable ones.
extern const kernels::Table<WavefrontSteps> wavefrontSteps[2];

}  // namespace sievenest
