// SPDX-License-Identifier: GPL-2.0-or-later
#include "wavefront.h"

#include <cstring>

namespace sievenest {

namespace {

// The body works on whole lane vectors (the compiler's generic vectors:
// one register per vector where the instruction set is wide enough, several
// otherwise); per-lane loops of plain arrays would be unrolled and left
// scalar.
template <int W>
struct Vectors {
    typedef float F __attribute__((vector_size(sizeof(float) * W)));
    typedef int32_t I __attribute__((vector_size(sizeof(int32_t) * W)));
    typedef double D __attribute__((vector_size(sizeof(double) * W)));
    typedef int64_t L __attribute__((vector_size(sizeof(int64_t) * W)));
};

template <int W>
MARUVANE_KERNEL_BODY int32_t wavefrontBody(const WavefrontLanes<W>& k, WavefrontStates<W>& st,
                                           const float* in, float* mixed, int32_t count,
                                           WavefrontMix& mix, const std::atomic<uint32_t>& changes,
                                           uint32_t seen) {
    using F = typename Vectors<W>::F;
    using I = typename Vectors<W>::I;
    using D = typename Vectors<W>::D;
    using L = typename Vectors<W>::L;
    // (Copied in, not loaded through helpers: a function taking or giving
    // a wide vector would have a different calling convention per variant.)
    D b0, b1, b2, a1, a2;
    std::memcpy(&b0, k.b0, sizeof b0);
    std::memcpy(&b1, k.b1, sizeof b1);
    std::memcpy(&b2, k.b2, sizeof b2);
    std::memcpy(&a1, k.a1, sizeof a1);
    std::memcpy(&a2, k.a2, sizeof a2);
    F postGain, outputGainF;
    std::memcpy(&postGain, k.postGain, sizeof postGain);
    std::memcpy(&outputGainF, k.outputGain, sizeof outputGainF);
    const D outputGain = __builtin_convertvector(outputGainF, D);
    I addsInputI, handsMainI;
    std::memcpy(&addsInputI, k.addsInput, sizeof addsInputI);
    std::memcpy(&handsMainI, k.handsMain, sizeof handsMainI);
    const L addsInput = __builtin_convertvector(addsInputI, L) != 0;
    const I handsMain = handsMainI != 0;
    I twiceLane, exists;
    for (int j = 0; j < W; ++j) {
        twiceLane[j] = 2 * j;
        exists[j] = j < k.lanes ? -1 : 0;
    }
    // The shift from lane j - 1 to lane j, lane 0 taking the new sample.
    I shift;
    for (int j = 0; j < W; ++j) shift[j] = j == 0 ? W : j - 1;
    const I absBits = I{} + 0x7FFFFFFF;
    const L absBitsD = L{} + 0x7FFFFFFFFFFFFFFF;

    F s1, s2;
    std::memcpy(&s1, st.s1, sizeof s1);
    std::memcpy(&s2, st.s2, sizeof s2);
    F hand1 = F{}, hand2 = F{};  // what each lane handed on one and two steps ago
    const int32_t outLane = k.lanes - 1;
    const int32_t lag = 2 * outLane;  // steps from a sample's entry to its output
    float peak = mix.peak;
    int32_t fed = count;
    for (int32_t t = 0;; ++t) {
        if (fed == count && t < count && changes.load(std::memory_order_acquire) != seen) fed = t;
        const int32_t last = t - lag;
        if (last >= fed) break;

        const F x = __builtin_shuffle(hand2, F{} + (t < fed ? in[t] : 0.0f), shift);
        // Lane j takes sample t - 2j, if that is one of the samples fed.
        const I sample = t - twiceLane;
        const I active = (sample >= 0) & (sample < fed) & exists;
        // The biquad in transposed direct form II, each value rounded to
        // float and flushed to 0 below kTiny (see FilterStage: the double is
        // compared, so the comparison runs beside the rounding).
        const D xd = __builtin_convertvector(x, D);
        const D v = b0 * xd + __builtin_convertvector(s1, D);
        const F y = (F)((I)__builtin_convertvector(v, F) &
                        __builtin_convertvector((D)((L)v & absBitsD) >= kTinyEdge, I));
        const D yd = __builtin_convertvector(y, D);
        const D v1 = b1 * xd - a1 * yd + __builtin_convertvector(s2, D);
        const D v2 = b2 * xd - a2 * yd;
        const F f1 = (F)((I)__builtin_convertvector(v1, F) &
                         __builtin_convertvector((D)((L)v1 & absBitsD) >= kTinyEdge, I));
        const F f2 = (F)((I)__builtin_convertvector(v2, F) &
                         __builtin_convertvector((D)((L)v2 & absBitsD) >= kTinyEdge, I));
        s1 = active ? f1 : s1;
        s2 = active ? f2 : s2;
        const F g = postGain * y;
        // (g + input) x gain for the resonator, g x gain otherwise: with 0
        // added the double product of two floats rounds as the float
        // product does, and the limiter gives +0 for either zero.
        const D added = addsInput ? xd : D{};
        const F o = __builtin_convertvector((__builtin_convertvector(g, D) + added) * outputGain, F);
        // The limiter's first pass on every lane (FilterStage::limit); the
        // loud ones, rare, take all passes.
        const F magnitude = (F)((I)o & absBits);
        const F cut = 0.5f * magnitude + 0.25f;
        F a = cut < magnitude ? cut : magnitude;
        const I loud = (magnitude - 0.5f > 0.00001f) & (a > 0.75f);
        int32_t anyLoud = 0;
        for (int j = 0; j < W; ++j) anyLoud |= loud[j];
        if (__builtin_expect(anyLoud != 0, 0)) {
            for (int j = 0; j < W; ++j)
                if (loud[j]) a[j] = FilterStage::limitLoud(magnitude[j]);
        }
        const F limited = o < 0.0f ? -a : a;
        hand2 = hand1;
        hand1 = handsMain ? g : limited;
        if (last >= 0) {
            const float out = limited[outLane];
            peak = out > peak ? out : peak;
            mixed[last] = static_cast<float>(mix.wet * out + mix.dry * in[last]);
        }
    }
    std::memcpy(st.s1, &s1, sizeof s1);
    std::memcpy(st.s2, &s2, sizeof s2);
    mix.peak = peak;
    return fed;
}

MARUVANE_KERNEL_BODY int32_t wavefront4Body(const WavefrontLanes<4>& k, WavefrontStates<4>& st,
                                            const float* in, float* mixed, int32_t count,
                                            WavefrontMix& mix, const std::atomic<uint32_t>& changes,
                                            uint32_t seen) {
    return wavefrontBody<4>(k, st, in, mixed, count, mix, changes, seen);
}
MARUVANE_KERNEL_BODY int32_t wavefront8Body(const WavefrontLanes<8>& k, WavefrontStates<8>& st,
                                            const float* in, float* mixed, int32_t count,
                                            WavefrontMix& mix, const std::atomic<uint32_t>& changes,
                                            uint32_t seen) {
    return wavefrontBody<8>(k, st, in, mixed, count, mix, changes, seen);
}

const kernels::Table<WavefrontFn<4>> table4 = kernels::compile<&wavefront4Body>();
const kernels::Table<WavefrontFn<8>> table8 = kernels::compile<&wavefront8Body>();

}  // namespace

const kernels::Table<WavefrontFn<4>>& wavefront4() { return table4; }
const kernels::Table<WavefrontFn<8>>& wavefront8() { return table8; }

template <int W>
WavefrontLanes<W> wavefrontLanes(const FilterStage::Kernel* stages, int32_t length) {
    WavefrontLanes<W> k;
    std::memset(&k, 0, sizeof k);
    auto set = [&k](int32_t j, const FilterStage::Coefficients& c, float post, float out) {
        k.b0[j] = c.b0;
        k.b1[j] = c.b1;
        k.b2[j] = c.b2;
        k.a1[j] = c.a1;
        k.a2[j] = c.a2;
        k.postGain[j] = post;
        k.outputGain[j] = out;
    };
    for (int32_t j = 0; j < length; ++j)
        set(j, stages[j].main, stages[j].mainGain, stages[j].gain);
    k.lanes = length;
    const FilterStage::Kernel& lastStage = stages[length - 1];
    if (lastStage.hasResonator) {
        // The main filter's own limiter output is not used: a gain of 0
        // keeps it off the loud path.
        k.handsMain[length - 1] = 1;
        k.outputGain[length - 1] = 0.0f;
        set(length, lastStage.resonator, lastStage.resonanceGain, lastStage.gain);
        k.addsInput[length] = 1;
        k.lanes = length + 1;
    }
    return k;
}

template WavefrontLanes<4> wavefrontLanes<4>(const FilterStage::Kernel*, int32_t);
template WavefrontLanes<8> wavefrontLanes<8>(const FilterStage::Kernel*, int32_t);

}  // namespace sievenest
