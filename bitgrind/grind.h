// SPDX-License-Identifier: GPL-2.0-or-later
// Bitgrind's per-sample transform over one channel: the sample becomes a
// signed 16-bit word, the word goes through one operator, and the result is
// mixed with the dry sample in double precision and rounded once to float.
//
// One kernel per operator, replacing and adding, written once and compiled
// for every instruction set through dsp/kernels.h; every variant gives the
// same bits, and the effect picks the variant for its processor when it is
// built.
#pragma once

#include <cstdint>

#include "kernels.h"

namespace grind {

// Operators, in the order of Bitgrind's operator parameter.
enum Operator : int32_t {
    kXor = 0,
    kAnd = 1,
    kOr = 2,
    kShiftLeft = 3,
    kShiftRight = 4,
    kRollLeft = 5,
};

// Everything one channel call needs, read from the effect's fields once.
struct Settings {
    uint32_t pattern;   // 16-bit pattern for XOR, AND and OR
    uint32_t distance;  // 0..16, for the shifts and the roll
    bool zeroCorrect;   // zero (or not-a-number) input: output +0.0, or left alone when adding
    float wetMix;
    float dryMix;
    float master;
};

// One channel through one operator: output overwritten (replacing) or added
// to (adding); output may be input itself.
using Loop = void (*)(const float* input, float* output, int32_t sampleFrames,
                      const Settings& settings);

// loops[adding][op]: each operator's kernel, compiled for every instruction set.
extern const kernels::Table<Loop> loops[2][6];

// One channel through operator op with the variant for isa; an op outside
// 0..5 processes nothing. Accumulate adds to output, otherwise output is
// overwritten. output may be input itself.
void run(kernels::Isa isa, int32_t op, bool accumulate, const float* input, float* output,
         int32_t sampleFrames, const Settings& settings);

}  // namespace grind
