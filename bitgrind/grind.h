// SPDX-License-Identifier: GPL-2.0-or-later
// Bitgrind's per-sample transform over one channel: the sample becomes a
// signed 16-bit word, the word goes through one operator, and the result is
// mixed with the dry sample in double precision and rounded once to float.
//
// One loop per operator. Besides the portable loop there are AVX2 and
// AVX-512 loops for x86 processors that have them; every loop gives the same
// bits, and the library picks the widest one the processor offers once, when
// it is loaded.
#pragma once

#include <cstdint>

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

enum class Isa {
    Portable,  // plain C++, vectorised by the compiler for the build's baseline
    Avx2,
    Avx512,
};

// Whether this processor (and its operating system) can run isa.
bool supported(Isa isa);

// The widest supported loop, decided once.
Isa bestIsa();

// One channel through operator op with the given loop; an op outside 0..5
// processes nothing. Accumulate adds to output, otherwise output is
// overwritten. output may be input itself. isa must be supported.
void run(Isa isa, int32_t op, bool accumulate, const float* input, float* output,
         int32_t sampleFrames, const Settings& settings);

}  // namespace grind
