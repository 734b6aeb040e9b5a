// SPDX-License-Identifier: GPL-2.0-or-later
#include "grind.h"

namespace grind {

namespace {

// The settings in the form the loops use.
struct Prepared {
    uint32_t pattern;
    uint32_t shift;       // distance, 0..16
    uint32_t rightShift;  // distance capped at 15: the sign fills the word either way
    uint32_t wrapShift;   // 16 - distance
    uint32_t zeroMask;    // all ones when zero correction is on
    // wetMix / 32768. A word times this equals (word / 32768) times wetMix
    // exactly: both are the same product of a 16-bit integer and a float
    // mantissa, which a double holds without rounding.
    double wetPerStep;
    double dry;
    double master;
};

MARUVANE_KERNEL_BODY Prepared prepare(const Settings& s) {
    const uint32_t d = s.distance <= 16u ? s.distance : 16u;
    Prepared p;
    p.pattern = s.pattern & 0xFFFFu;
    p.shift = d;
    p.rightShift = d < 15u ? d : 15u;
    p.wrapShift = 16u - d;
    p.zeroMask = s.zeroCorrect ? 0xFFFFFFFFu : 0u;
    p.wetPerStep = static_cast<double>(s.wetMix) * (1.0 / 32768.0);
    p.dry = s.dryMix;
    p.master = s.master;
    return p;
}

// The kernel chooses with bit masks instead of conditional values: the
// compiler keeps mask arithmetic branch-free, so the loop vectorises. Every
// helper is a kernel body, inlined into each variant and compiled for it.
using kernels::bitsOf;
using kernels::fromBits;

// All ones when condition holds, else 0.
MARUVANE_KERNEL_BODY uint32_t maskOf(bool condition) {
    return 0u - static_cast<uint32_t>(condition);
}

// A 16-bit word (the low 16 bits of word) read as signed two's complement,
// through an offset rather than a narrowing conversion.
MARUVANE_KERNEL_BODY int32_t signedWord(uint32_t word) {
    return static_cast<int32_t>((word & 0xFFFFu) ^ 0x8000u) - 0x8000;
}

// x * 32768, formed on x's bits by adding 15 to the exponent, where all
// that matters is the 16-bit word of its truncation. For x with an exponent
// field of 1 to 239 this is the product exactly (a power-of-two scaling that
// neither underflows nor overflows). For every other x the word is 0, and so
// is the word of what the addition gives: zeros and denormals (|x| < 2^-126)
// become values below 2^-111; from 2^113 up, infinities and not-a-number
// included, the exponent runs into infinity or not-a-number or, past it,
// into the sign bit, leaving a value below 2^-111 again. The product would
// give the same words, but a float multiply is slow on some processors when
// its operand is a denormal; an integer addition costs the same for every
// sample.
MARUVANE_KERNEL_BODY float scaledToWord(float x) { return fromBits(bitsOf(x) + (15u << 23)); }

// Magnitude bounds as float bits: magnitudes order as their bits.
constexpr uint32_t kOneBits = 0x3F800000u;      // 1
constexpr uint32_t kTwoTo16Bits = 0x47800000u;  // 65536
constexpr uint32_t kTwoTo24Bits = 0x4B800000u;  // 2^24
constexpr uint32_t kTwoTo31Bits = 0x4F000000u;  // 2^31
constexpr uint32_t kTwoTo39Bits = 0x53000000u;  // 2^39

// Whether a magnitude's bits lie in [low, high): one unsigned comparison.
MARUVANE_KERNEL_BODY bool inBand(uint32_t magnitudeBits, uint32_t low, uint32_t high) {
    return magnitudeBits - low < high - low;
}

// The word rule, wordOf, has three forms that give the same words where
// they apply; a span takes the cheapest form that covers all its samples
// (see spanKind).

// wordOf for every x, as the low 16 bits of an unsigned value.
MARUVANE_KERNEL_BODY uint32_t unsignedWord(float x) {
    const uint32_t vBits = bitsOf(scaledToWord(x));
    // From 2^39 up the spacing of floats is at least 2^16, so every such
    // value is a multiple of 65536 with low 16 bits 0; so is 0, which
    // stands in for them, for not-a-number and for magnitudes below 1,
    // whose truncation is 0 (and which would give a denormal below).
    const float w = fromBits(vBits & maskOf(inBand(vBits & 0x7FFFFFFFu, kOneBits, kTwoTo39Bits)));
    // Take away the multiples of 65536 (w / 65536 is below 2^23 in
    // magnitude, so it converts without overflow). The remainder is exact,
    // has w's sign and lies within +-65536, so its truncation has the same
    // low 16 bits as trunc(w).
    const float multiples =
        static_cast<float>(static_cast<int32_t>(w * (1.0f / 65536.0f))) * 65536.0f;
    return static_cast<uint32_t>(static_cast<int32_t>(w - multiples)) & 0xFFFFu;
}

// wordOf for x of magnitude below 65536 (denormals included): x * 32768
// then lies within the 32-bit range, and its truncation is the whole rule.
MARUVANE_KERNEL_BODY uint32_t unsignedWordInRange(float x) {
    return static_cast<uint32_t>(static_cast<int32_t>(scaledToWord(x))) & 0xFFFFu;
}

// wordOf for every x but those with 65536 <= |x| < 2^24: beside the
// magnitudes below 65536, infinities, not-a-number and magnitudes from 2^24
// up, whose word is 0. Every value at or beyond 2^31 after scaling (these,
// and the ones scaledToWord wraps) is replaced by 0 before it is converted,
// which keeps the conversion within its range.
MARUVANE_KERNEL_BODY uint32_t unsignedWordOrZero(float x) {
    const uint32_t vBits = bitsOf(scaledToWord(x));
    const float v = fromBits(vBits & maskOf((vBits & 0x7FFFFFFFu) < kTwoTo31Bits));
    return static_cast<uint32_t>(static_cast<int32_t>(v)) & 0xFFFFu;
}

enum class SpanKind { InRange, OrZero, Exact };

// Which form of the word rule n samples need. The first pass is an integer
// maximum over the magnitudes' bits (it does not depend on the order):
// below 65536, which is every span of music, the plain truncation covers
// the span, and music pays nothing more. Only other spans take a second
// pass, over the magnitudes moved so that 65536..2^24 lands at the top of
// the signed range and everything from 2^24 up (infinities and
// not-a-number too) wraps below zero: its maximum reaches that top only if
// a sample needs the exact rule.
MARUVANE_KERNEL_BODY SpanKind spanKind(const float* x, int32_t n) {
    int32_t largest = 0;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t m = static_cast<int32_t>(bitsOf(x[i]) & 0x7FFFFFFFu);
        largest = m > largest ? m : largest;
    }
    if (largest < static_cast<int32_t>(kTwoTo16Bits)) return SpanKind::InRange;
    constexpr uint32_t kShift = 0x80000000u - kTwoTo24Bits;
    int32_t largestShifted = 0;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t shifted = static_cast<int32_t>((bitsOf(x[i]) & 0x7FFFFFFFu) + kShift);
        largestShifted = shifted > largestShifted ? shifted : largestShifted;
    }
    return largestShifted >= static_cast<int32_t>(kTwoTo16Bits + kShift) ? SpanKind::Exact
                                                                         : SpanKind::OrZero;
}

// The operator on a word held in the low 16 bits; the result's low 16 bits
// are the new word. Everything stays unsigned, so no shift is undefined.
template <int Op>
MARUVANE_KERNEL_BODY uint32_t combine(uint32_t word, const Prepared& g) {
    if (Op == kXor) return word ^ g.pattern;
    if (Op == kAnd) return word & g.pattern;
    if (Op == kOr) return word | g.pattern;
    if (Op == kShiftLeft) return word << g.shift;  // at most 16: fits 32 bits
    if (Op == kShiftRight) {
        // Arithmetic shift by way of an offset: word ^ 0x8000 is the signed
        // word plus 32768, in 0..65535. Shifting that down and taking away
        // 32768 shifted alike floors the signed word / 2^shift.
        return ((word ^ 0x8000u) >> g.rightShift) - (0x8000u >> g.rightShift);
    }
    // Roll Left: the bits that leave at the top come back at the bottom.
    // The word holds 16 bits, so shifting it down by 16 - d brings exactly
    // those; the bits shifted up beyond the word are not kept. Distances 0
    // and 16 give the word itself.
    return (word << g.shift) | (word >> g.wrapShift);
}

// n samples through operator Op, the word taken by Word. Each sample: zero
// test, word, operator, then ((r / 32768) * wet + dry * x) * master in
// double, rounded once to float where it is stored; when adding, the sum
// with the old output is formed in double too.
template <int Op, bool Accumulate, uint32_t (*Word)(float)>
MARUVANE_KERNEL_BODY void grindSpan(const float* input, float* output, int32_t n,
                                    const Prepared& g) {
    for (int32_t i = 0; i < n; ++i) {
        const float x = input[i];
        const int32_t r = signedWord(combine<Op>(Word(x), g));
        const double y =
            (static_cast<double>(r) * g.wetPerStep + g.dry * static_cast<double>(x)) * g.master;
        // Zero correction takes inputs equal to zero, of either sign, and
        // inputs that are not a number: they are unordered with zero.
        const uint32_t corrected = g.zeroMask & maskOf(!((x < 0.0f) | (x > 0.0f)));
        if (Accumulate) {
            const float previous = output[i];
            const float sum = static_cast<float>(y + static_cast<double>(previous));
            // A corrected sample leaves the output as it was.
            output[i] = fromBits((bitsOf(sum) & ~corrected) | (bitsOf(previous) & corrected));
        } else {
            // A corrected sample becomes +0.0.
            output[i] = fromBits(bitsOf(static_cast<float>(y)) & ~corrected);
        }
    }
}

// One channel through operator Op, in spans of 256 samples, each with the
// cheapest form of the word rule that covers it: music takes the plain
// truncation; spans with infinities, not-a-number or magnitudes from 2^24 up
// take it with those replaced by 0 (three operations more a sample); only a
// span with a magnitude from 65536 to 2^24 takes the exact rule, which
// costs several more.
template <int Op, bool Accumulate>
MARUVANE_KERNEL_BODY void loopBody(const float* input, float* output, int32_t sampleFrames,
                                   const Settings& settings) {
    constexpr int32_t kSpan = 256;
    const Prepared g = prepare(settings);
    for (int32_t start = 0; start < sampleFrames; start += kSpan) {
        const int32_t n = sampleFrames - start < kSpan ? sampleFrames - start : kSpan;
        const float* x = input + start;
        float* y = output + start;
        switch (spanKind(x, n)) {
            case SpanKind::InRange:
                grindSpan<Op, Accumulate, unsignedWordInRange>(x, y, n, g);
                break;
            case SpanKind::OrZero:
                grindSpan<Op, Accumulate, unsignedWordOrZero>(x, y, n, g);
                break;
            case SpanKind::Exact:
                grindSpan<Op, Accumulate, unsignedWord>(x, y, n, g);
                break;
        }
    }
}

}  // namespace

#define BITGRIND_LOOPS(acc)                                                                 \
    {                                                                                       \
        kernels::compile<&loopBody<kXor, acc>>(), kernels::compile<&loopBody<kAnd, acc>>(), \
            kernels::compile<&loopBody<kOr, acc>>(),                                        \
            kernels::compile<&loopBody<kShiftLeft, acc>>(),                                 \
            kernels::compile<&loopBody<kShiftRight, acc>>(),                                \
            kernels::compile<&loopBody<kRollLeft, acc>>()                                   \
    }

const kernels::Table<Loop> loops[2][6] = {BITGRIND_LOOPS(false), BITGRIND_LOOPS(true)};

#undef BITGRIND_LOOPS

void run(kernels::Isa isa, int32_t op, bool accumulate, const float* input, float* output,
         int32_t sampleFrames, const Settings& settings) {
    if (sampleFrames <= 0 || !input || !output) return;
    if (op < kXor || op > kRollLeft) return;  // no operator: the output stays as it is
    loops[accumulate ? 1 : 0][op][isa](input, output, sampleFrames, settings);
}

}  // namespace grind
