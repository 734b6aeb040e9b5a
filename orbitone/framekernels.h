// SPDX-License-Identifier: GPL-2.0-or-later
// Orbitone's kernels (dsp/kernels.h): the per-frame loops of a chunk that
// several frames can share, each compiled once per instruction set. The
// effect and the phase runs pick their variants once, when the effect is
// built or the library is loaded.
#pragma once

#include <cstdint>

#include "kernels.h"

namespace orbitone {

// Bit j set when frame j of n (at most 64) restarts the LFO: |L| or |R|
// strictly above the threshold (a NaN sample or threshold restarts nothing).
using RestartMaskFn = uint64_t (*)(const float* left, const float* right, float threshold,
                                   int32_t n);
extern const kernels::Table<RestartMaskFn> restartMask;

// The gains of n frames, gain = g w + (1 - g) with g w, 1 - g and the sum
// each rounded to float, from the modulator values w and the depths g (one
// per frame, or `depth` for all when depths is null); then the outputs:
// gain x input (replacing), or gain x input + output in double precision,
// rounded once (adding). The outputs may be the inputs.
using ApplyGainFn = void (*)(const float* left, const float* right, float* outL, float* outR,
                             const float* wave, const float* depths, float depth, int32_t n);
extern const kernels::Table<ApplyGainFn> replacingGain;
extern const kernels::Table<ApplyGainFn> addingGain;

// out[i] = p + (i + 1) t for i in 0..m-1: a run of exact phase steps, where
// every product and sum is exact.
using FillRunFn = void (*)(float* out, float p, float t, int32_t m);
extern const kernels::Table<FillRunFn> fillRun;

}  // namespace orbitone
