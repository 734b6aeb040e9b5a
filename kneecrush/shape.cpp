// SPDX-License-Identifier: GPL-2.0-or-later
#include "shape.h"

#include <cfloat>

namespace kneecrush {

namespace {

using kernels::bitsOf;
using kernels::fromBits;

// The helpers are kernel bodies too: inlined into each variant, so that each
// is compiled for that variant's instruction set.

// The knee curve of one boosted sample, formed whether or not the sample is
// above the knee and then chosen by the knee test, so that the loop has no
// branch and becomes vector code. den is w + s d, with w raised to the
// least positive double when it is 0 (see shapeBody).
MARUVANE_KERNEL_BODY float curve(float a, float knee, double wDen, double s, double ww) {
    const uint32_t aBits = bitsOf(a);
    const uint32_t mBits = aBits & 0x7FFFFFFFu;
    const float m = fromBits(mBits);
    // An infinite excess would meet s = 0 as 0 * inf; capping |a| at the
    // largest float caps the excess there too (the largest float less a
    // knee of at most 1 is itself), which changes no finite result and keeps
    // the hard clip. Magnitudes order as their bits, so this is an integer
    // minimum, which takes not-a-number (never above the knee) to the cap as
    // well, so that no lane divides by it.
    const uint32_t capBits = 0x7F7FFFFFu;
    const float d = fromBits(mBits < capBits ? mBits : capBits) - knee;
    const double den = wDen + s * static_cast<double>(d);
    const float y = static_cast<float>(1.0 - ww / den);
    // Above the knee a is not zero and y is not negative (w^2 / den <= w <=
    // 1), so a's sign bit on y is y or -y as a's sign says; narrowing -y
    // gives the same bits as negating the narrowed y.
    const uint32_t curved = bitsOf(y) | (aBits & 0x80000000u);
    const uint32_t above = 0u - static_cast<uint32_t>(m > knee);
    return fromBits((curved & above) | (aBits & ~above));
}

// Whether any of n boosted samples lies above the knee: an integer OR, which
// does not depend on the order. A sample that is not a number is not above.
MARUVANE_KERNEL_BODY bool anyAbove(const float* a, int32_t n, float knee) {
    uint32_t any = 0;
    // Not unrolled before the vectoriser sees it: a short loop of constant
    // length would be, into scalar code.
#pragma GCC unroll 1
    for (int32_t i = 0; i < n; ++i)
        any |= static_cast<uint32_t>(fromBits(bitsOf(a[i]) & 0x7FFFFFFFu) > knee);
    return any != 0;
}

// Boosts n samples into a and returns the largest bits of their magnitudes
// (an integer maximum, which does not depend on the order). Magnitudes
// order as their bits, so a span has a sample above the knee only if this
// exceeds the knee's bits; a not-a-number's bits exceed them too, and
// anyAbove then decides. Two operations a sample besides the multiply and
// the store, so that a span below the knee costs little more than a copy.
//
// Denormal input costs more on Zen 2 (AVX2): a float multiply with a
// denormal operand takes an assist when denormals come among normal
// samples, 3 to 4 ns each in a bare multiply and store and about twice that
// here, where more work is in flight; when every sample is denormal it
// comes to a fixed 20 to 30 ns a call. Testing the knee another way (a
// comparison, a maximum over the input's bits) does not avoid it. Forming
// the product in double would, with the same bits, but doubles the cost of
// every signal, so the multiply stays in float.
MARUVANE_KERNEL_BODY int32_t boost(const float* x, float* a, int32_t n, float gain) {
    int32_t largest = 0;
    // Four vectors a turn: the loop is all loads and stores, and its own
    // count and jump would otherwise be a good part of it.
#pragma GCC unroll 4
    for (int32_t i = 0; i < n; ++i) {
        const float v = x[i] * gain;
        a[i] = v;
        const int32_t magnitude = static_cast<int32_t>(bitsOf(v) & 0x7FFFFFFFu);
        largest = magnitude > largest ? magnitude : largest;
    }
    return largest;
}

MARUVANE_KERNEL_BODY void bend(float* a, int32_t n, float knee, double wDen, double s, double ww) {
#pragma GCC unroll 1
    for (int32_t i = 0; i < n; ++i) a[i] = curve(a[i], knee, wDen, s, ww);
}

// A block is taken in spans of up to 256 samples. A span is boosted and
// stored in one pass that also notes whether a sample may lie above the
// knee; below the knee, the common case at moderate levels, that is all, one
// multiply and a store per sample, like a copy. Otherwise the span is bent
// in groups of 16, each only if one of its samples lies above the knee, so
// that the quiet part of a waveform skips the division. 16 samples are a
// whole number of vectors for every instruction set.
constexpr int32_t kSpan = 256;
constexpr int32_t kGroup = 16;

MARUVANE_KERNEL_BODY void shapeChannel(const float* in, float* out, int32_t frames, float gain,
                                       float knee, double w, double s) {
    const double ww = w * w;
    // w + s d is 0 only when knee and hardness are both 1 (w = s = 0); then
    // w^2 is 0 too and the curve is 1, which any positive denominator gives.
    // Where w is not 0 it is at least 2^-24 (one less a float), so the
    // denominator is never below the least positive double: raising a zero
    // w to it is the same as flooring every denominator there, once a block.
    const double wDen = w > 0.0 ? w : DBL_MIN;
    // The knee's magnitude (it is never below -0), as bits.
    const int32_t kneeBits = static_cast<int32_t>(bitsOf(knee) & 0x7FFFFFFFu);
    for (int32_t start = 0; start < frames; start += kSpan) {
        const int32_t n = frames - start < kSpan ? frames - start : kSpan;
        // The boosted span goes straight to the output (sample i is read
        // before it is written, so in may be out) and is bent there.
        float* a = out + start;
        if (boost(in + start, a, n, gain) > kneeBits) {
            int32_t g = 0;
            for (; g + kGroup <= n; g += kGroup)
                if (anyAbove(a + g, kGroup, knee)) bend(a + g, kGroup, knee, wDen, s, ww);
            bend(a + g, n - g, knee, wDen, s, ww);
        }
    }
}

// Every channel in one call: a call into a variant has a fixed cost (its
// set-up and, for the wide ones, leaving the wide registers clean), which at
// small blocks is a good part of the time below the knee.
MARUVANE_KERNEL_BODY void shapeBody(const float* const* inputs, float* const* outputs,
                                    int32_t channels, int32_t frames, float gain, float knee,
                                    double w, double s) {
    for (int32_t c = 0; c < channels; ++c)
        if (inputs[c] && outputs[c]) shapeChannel(inputs[c], outputs[c], frames, gain, knee, w, s);
}

}  // namespace

const kernels::Table<Shape> shapeReplacing = kernels::compile<&shapeBody>();

}  // namespace kneecrush
