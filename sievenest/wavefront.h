// SPDX-License-Identifier: GPL-2.0-or-later
// The cascade at rest as one kernel: every biquad of the cascade (the four
// stages' main filters and the last stage's resonator) is a lane of a few
// vector registers, so one step of the wavefront is one pass of vector
// operations over all of them rather than one scalar pass per biquad.
//
// Lanes in cascade order: lane 0 is the first stage the signal meets, lane
// L - 1 the last stage (stage 0), lane L its resonator when it has one. In
// step t lane j takes sample t - 2j: what lane j - 1 handed on two steps
// before. Two steps rather than one, because all lanes sit in the same
// registers: with one step the output of a step would be the input of the
// next for the whole register, a chain through the filter, the limiter and
// the shift of every step; with two, two steps overlap and the biquads' own
// recursions set the pace.
//
// Each biquad still takes its samples in order with its own states, and
// every operation is the one FilterStage::run does, so the outputs are the
// same bits.
#pragma once

#include <atomic>
#include <cstdint>

#include "filterstage.h"
#include "kernels.h"

namespace sievenest {

// What a cascade at rest reads, per lane; lanes beyond `lanes` stay idle.
template <int W>
struct WavefrontLanes {
    alignas(64) double b0[W], b1[W], b2[W], a1[W], a2[W];
    // The factor after the biquad: the main gain, or the resonator's gain.
    alignas(32) float postGain[W];
    // The stage's output gain before its limiter.
    alignas(32) float outputGain[W];
    // 1 for the resonator lane: its limiter takes (resonator + main) x gain,
    // the main value being the lane's input.
    alignas(32) int32_t addsInput[W];
    // 1 for a lane that hands on its value before the limiter (the last
    // stage's main filter, to its resonator).
    alignas(32) int32_t handsMain[W];
    int32_t lanes;  // lanes in use, 1..W
};

// The states of every lane, in lane order.
template <int W>
struct WavefrontStates {
    alignas(32) float s1[W], s2[W];
};

// Where a run of the wavefront mixes its output.
struct WavefrontMix {
    double wet, dry;
    float peak;  // raised to the largest output
};

// Runs samples [0, count) of `in` through the lanes and mixes them into
// `mixed` as the cascade does, until `changes` differs from `seen`: from
// then on no new sample enters and the samples already in go through.
// Returns how many samples it did.
template <int W>
using WavefrontFn = int32_t (*)(const WavefrontLanes<W>& lanes, WavefrontStates<W>& states,
                                const float* in, float* mixed, int32_t count, WavefrontMix& mix,
                                const std::atomic<uint32_t>& changes, uint32_t seen);

// Four lanes (up to three stages and a resonator, or four stages without)
// and eight (four stages and the resonator).
const kernels::Table<WavefrontFn<4>>& wavefront4();
const kernels::Table<WavefrontFn<8>>& wavefront8();

// The lanes of a cascade at rest: `stages` in cascade order (`length` of
// them), the last one with its resonator if it has one.
template <int W>
WavefrontLanes<W> wavefrontLanes(const FilterStage::Kernel* stages, int32_t length);

}  // namespace sievenest
