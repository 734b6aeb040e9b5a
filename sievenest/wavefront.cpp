// SPDX-License-Identifier: GPL-2.0-or-later
#include "wavefront.h"

#ifdef MARUVANE_KERNELS_X86
#include <immintrin.h>
#endif

namespace sievenest {

namespace {

// The portable steps: each stage as a scalar sample, the stages of one
// step independent of each other.
template <bool Resonator>
MARUVANE_KERNEL_BODY int32_t stepsBody(Wavefront& w, const float* in, float* mixed, int32_t from,
                                       int32_t count, const std::atomic<uint32_t>& changes,
                                       uint32_t seen) {
    const FilterStage::Kernel k0 = w.kernel[0], k1 = w.kernel[1], k2 = w.kernel[2],
                              k3 = w.kernel[3];
    FilterStage::States s0 = w.states[0], s1 = w.states[1], s2 = w.states[2], s3 = w.states[3];
    float p0 = w.pipe[0], p1 = w.pipe[1], p2 = w.pipe[2];
    float peak = w.peak;
    int32_t t = from;
    for (; t < count; ++t) {
        if (changes.load(std::memory_order_acquire) != seen) break;
        const float y = FilterStage::run<Resonator>(k3, p2, s3);
        peak = y > peak ? y : peak;
        mixed[t - 3] = static_cast<float>(w.wet * y + w.dry * in[t - 3]);
        p2 = FilterStage::run<false>(k2, p1, s2);
        p1 = FilterStage::run<false>(k1, p0, s1);
        p0 = FilterStage::run<false>(k0, in[t], s0);
    }
    w.states[0] = s0;
    w.states[1] = s1;
    w.states[2] = s2;
    w.states[3] = s3;
    w.pipe[0] = p0;
    w.pipe[1] = p1;
    w.pipe[2] = p2;
    w.peak = peak;
    return t;
}

template <bool Resonator>
int32_t steps(Wavefront& w, const float* in, float* mixed, int32_t from, int32_t count,
              const std::atomic<uint32_t>& changes, uint32_t seen) {
    return stepsBody<Resonator>(w, in, mixed, from, count, changes, seen);
}

#ifdef MARUVANE_KERNELS_X86

// The AVX2 steps: the four stages' main biquads as the four lanes of one
// register of doubles (one conversion of the four inputs per step, one per
// rounding), their gains and limiters as four float lanes, and the last
// stage's resonator as scalar code beside them. The next step's inputs are
// this step's outputs shifted up one lane, with the new sample in lane 0.
// Every operation is the scalar one, lane by lane, in the same order, so
// the bits are the portable steps' bits; the rare loud limiter passes are
// taken lane by lane by the scalar limiter.
//
// Measured with build/release/bench/maruvane_bench
// --benchmark_filter='sievenest|copy' --benchmark_repetitions=3 on a 2-core
// AVX2 EPYC, sievenest/4-stages-resonance at block 256: 19.6 ns per frame
// with these steps against 29.0 with the portable ones (0.68 x; the floor
// biquad-4-stages-wavefront ran at 13.6). What bounds them now is the step
// to step chain through the lane shift (input, main biquad, gains, limiter,
// next input) and the recursion's two roundings per step.
//
// Tried and dropped (timed over whole 256-sample runs of these steps): each
// stage lagging its predecessor by two steps, which takes the lane shift off
// the step's chain, with the roundings done on the bits of the doubles
// (integer operations in place of the two conversions, and a step taken
// again with the conversions where a value overflows a float). Without the
// resonator a step fell from 15.1 to 12.8 ns; with it, where the target
// case is, it rose from 18.3 to 20: the added operations outweigh the
// shorter chain.

MARUVANE_TARGET_AVX2 inline __m256d lanes(const Wavefront& w,
                                          double FilterStage::Coefficients::*field) {
    return _mm256_setr_pd(w.kernel[0].main.*field, w.kernel[1].main.*field, w.kernel[2].main.*field,
                          w.kernel[3].main.*field);
}

// round to float and back, or 0 where |v| is below the tiny edge (as
// FilterStage::roundAndFlush); the mask does not wait for the rounding.
MARUVANE_TARGET_AVX2 inline __m256d roundAndFlush(__m256d v) {
    const __m256d magnitude =
        _mm256_and_pd(v, _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL)));
    const __m256d keep = _mm256_cmp_pd(magnitude, _mm256_set1_pd(kTinyEdge), _CMP_GE_OQ);
    return _mm256_and_pd(_mm256_cvtps_pd(_mm256_cvtpd_ps(v)), keep);
}

template <bool Resonator>
MARUVANE_TARGET_AVX2 int32_t stepsAvx2(Wavefront& w, const float* in, float* mixed, int32_t from,
                                       int32_t count, const std::atomic<uint32_t>& changes,
                                       uint32_t seen) {
    const __m256d b0 = lanes(w, &FilterStage::Coefficients::b0);
    const __m256d b1 = lanes(w, &FilterStage::Coefficients::b1);
    const __m256d b2 = lanes(w, &FilterStage::Coefficients::b2);
    const __m256d a1 = lanes(w, &FilterStage::Coefficients::a1);
    const __m256d a2 = lanes(w, &FilterStage::Coefficients::a2);
    const __m128 mainGain = _mm_setr_ps(w.kernel[0].mainGain, w.kernel[1].mainGain,
                                        w.kernel[2].mainGain, w.kernel[3].mainGain);
    const __m128 gain =
        _mm_setr_ps(w.kernel[0].gain, w.kernel[1].gain, w.kernel[2].gain, w.kernel[3].gain);
    const __m128 signBit = _mm_set1_ps(-0.0f);
    const __m128 half = _mm_set1_ps(0.5f), quarter = _mm_set1_ps(0.25f);
    const __m128 loudExcess = _mm_set1_ps(0.00001f), loudCut = _mm_set1_ps(0.75f);
    // Without the resonator the last lane's limiter is the last stage's.
    const int loudLanes = Resonator ? 0x7 : 0xf;
    const FilterStage::Kernel& last = w.kernel[3];

    __m256d s1 = _mm256_setr_pd(w.states[0].s1, w.states[1].s1, w.states[2].s1, w.states[3].s1);
    __m256d s2 = _mm256_setr_pd(w.states[0].s2, w.states[1].s2, w.states[2].s2, w.states[3].s2);
    FilterStage::States resonator = w.states[3];
    __m128 x = _mm_setr_ps(0.0f, w.pipe[0], w.pipe[1], w.pipe[2]);
    float peak = w.peak;
    int32_t t = from;
    for (; t < count; ++t) {
        if (changes.load(std::memory_order_acquire) != seen) break;
        x = _mm_move_ss(x, _mm_load_ss(in + t));
        const __m256d xd = _mm256_cvtps_pd(x);
        const __m256d yd = roundAndFlush(_mm256_add_pd(_mm256_mul_pd(b0, xd), s1));
        s1 = roundAndFlush(
            _mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(b1, xd), _mm256_mul_pd(a1, yd)), s2));
        s2 = roundAndFlush(_mm256_sub_pd(_mm256_mul_pd(b2, xd), _mm256_mul_pd(a2, yd)));
        const __m128 m = _mm_mul_ps(mainGain, _mm256_cvtpd_ps(yd));
        // The limiter's first pass (FilterStage::limit), lane by lane.
        const __m128 o = _mm_mul_ps(m, gain);
        const __m128 magnitude = _mm_andnot_ps(signBit, o);
        const __m128 cut = _mm_add_ps(_mm_mul_ps(half, magnitude), quarter);
        const __m128 a = _mm_min_ps(cut, magnitude);
        const __m128 loud = _mm_and_ps(_mm_cmpgt_ps(_mm_sub_ps(magnitude, half), loudExcess),
                                       _mm_cmpgt_ps(a, loudCut));
        __m128 limited = _mm_xor_ps(a, _mm_and_ps(_mm_cmplt_ps(o, _mm_setzero_ps()), signBit));
        if (__builtin_expect((_mm_movemask_ps(loud) & loudLanes) != 0, 0)) {
            alignas(16) float os[4], ls[4];
            _mm_store_ps(os, o);
            _mm_store_ps(ls, limited);
            for (int lane = 0; lane < 4; ++lane) ls[lane] = FilterStage::limit(os[lane]);
            limited = _mm_load_ps(ls);
        }
        float y;
        if (Resonator) {
            y = FilterStage::resonate(last, _mm_cvtss_f32(_mm_shuffle_ps(m, m, 3)), resonator);
        } else {
            y = _mm_cvtss_f32(_mm_shuffle_ps(limited, limited, 3));
        }
        peak = y > peak ? y : peak;
        mixed[t - 3] = static_cast<float>(w.wet * y + w.dry * in[t - 3]);
        x = _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(limited), 4));
    }
    alignas(16) float lanes1[4], lanes2[4], pipe[4];
    _mm_store_ps(lanes1, _mm256_cvtpd_ps(s1));
    _mm_store_ps(lanes2, _mm256_cvtpd_ps(s2));
    _mm_store_ps(pipe, x);
    for (int lane = 0; lane < 4; ++lane) {
        w.states[lane].s1 = lanes1[lane];
        w.states[lane].s2 = lanes2[lane];
    }
    w.states[3].r1 = resonator.r1;
    w.states[3].r2 = resonator.r2;
    w.pipe[0] = pipe[1];
    w.pipe[1] = pipe[2];
    w.pipe[2] = pipe[3];
    w.peak = peak;
    return t;
}

#endif

template <bool Resonator>
constexpr kernels::Table<WavefrontSteps> table() {
#ifdef MARUVANE_KERNELS_X86
    return {{&steps<Resonator>, &stepsAvx2<Resonator>, &stepsAvx2<Resonator>}};
#else
    return {{&steps<Resonator>, &steps<Resonator>, &steps<Resonator>}};
#endif
}

}  // namespace

const kernels::Table<WavefrontSteps> wavefrontSteps[2] = {table<false>(), table<true>()};

}  // namespace sievenest
