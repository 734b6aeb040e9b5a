// SPDX-License-Identifier: GPL-2.0-or-later
#include "wavefront.h"

#include <algorithm>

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

// How many steps the stages lag each other in the AVX2 steps' main loop.
constexpr int32_t kLag = 8;

// The scalar side of the AVX2 steps: the stages' states, and their outputs
// in rows of four (row r holds the first stage's output of sample r, the
// second's of sample r - kLag, the third's of sample r - 2 kLag), from row
// `first` on.
template <bool Resonator>
struct Lagged {
    Wavefront& w;
    const float* in;
    float* mixed;
    int32_t first;
    float* rows;
    int32_t next[4];  // the next sample each stage takes

    float& output(int32_t stage, int32_t sample) {
        return rows[4 * (sample + stage * kLag - first) + stage];
    }
    // Runs `stage` up to (not including) sample `end`.
    void advance(int32_t stage, int32_t end) {
        FilterStage::States& s = w.states[stage];
        const FilterStage::Kernel& k = w.kernel[stage];
        for (int32_t n = next[stage]; n < end; ++n) {
            const float x = stage == 0 ? in[n] : output(stage - 1, n);
            if (stage < 3) {
                output(stage, n) = FilterStage::run<false>(k, x, s);
            } else {
                const float y = FilterStage::run<Resonator>(k, x, s);
                w.peak = y > w.peak ? y : w.peak;
                mixed[n] = static_cast<float>(w.wet * y + w.dry * in[n]);
            }
        }
        if (end > next[stage]) next[stage] = end;
    }
};

// The AVX2 steps: the four stages' main biquads as the four lanes of one
// register of doubles (one conversion of the four inputs per step, one per
// rounding), their gains and limiters as four float lanes, and the last
// stage's resonator as scalar code beside them. In the main loop each stage
// lags its predecessor by kLag samples instead of one, its input read from
// the rows its predecessor wrote kLag steps before, so that no step waits
// for the one before it; scalar steps take the stages from the one-sample
// lag to that and back. Each stage still takes its samples in order, so the
// outputs are the portable steps'. Every vector operation is the scalar one,
// lane by lane, in the same order; the rare loud limiter passes are taken
// lane by lane by the scalar limiter.
//
// Measured with build/release/bench/maruvane_bench
// --benchmark_filter='sievenest|copy' --benchmark_repetitions=3 on a 2-core
// AVX2 EPYC, sievenest/4-stages-resonance: 21.3 ns per frame at block 256
// and 28.9 at block 64, against 19.6 and 21.5 for the one-sample lag with
// the lane shift: slower, kept for the record only.
template <bool Resonator>
MARUVANE_TARGET_AVX2 int32_t stepsAvx2(Wavefront& w, const float* in, float* mixed, int32_t from,
                                       int32_t count, const std::atomic<uint32_t>& changes,
                                       uint32_t seen) {
    alignas(16) float rows[4 * (kMaxWavefrontCount + 2 * kLag + 1)];
    Lagged<Resonator> lagged{w, in, mixed, from - 1, rows, {from, from - 1, from - 2, from - 3}};
    // Every row the steps may touch starts at 0 (the loads below take a
    // word of the row before, which they drop).
    std::fill(rows, rows + 4 * (count - from + 1 + 2 * kLag), 0.0f);
    lagged.output(0, from - 1) = w.pipe[0];
    lagged.output(1, from - 2) = w.pipe[1];
    lagged.output(2, from - 3) = w.pipe[2];

    // The first stage runs ahead alone, feeding while nothing changed.
    int32_t fed = from;
    const int32_t ahead = std::min(count, from + 3 * (kLag - 1));
    for (; fed < ahead; ++fed) {
        if (changes.load(std::memory_order_acquire) != seen) break;
        lagged.advance(0, fed + 1);
    }
    if (fed == ahead && ahead < count) {
        lagged.advance(1, fed - kLag);
        lagged.advance(2, fed - 2 * kLag);
        lagged.advance(3, fed - 3 * kLag);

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
        const FilterStage::Kernel& last = w.kernel[3];
        __m256d s1 = _mm256_setr_pd(w.states[0].s1, w.states[1].s1, w.states[2].s1, w.states[3].s1);
        __m256d s2 = _mm256_setr_pd(w.states[0].s2, w.states[1].s2, w.states[2].s2, w.states[3].s2);
        FilterStage::States resonator = w.states[3];
        float peak = w.peak;
        int32_t t = fed;
        for (; t < count; ++t) {
            if (changes.load(std::memory_order_acquire) != seen) break;
            // Lane 0 the new sample; lanes 1 to 3 the row of kLag steps ago.
            const __m128 x =
                _mm_move_ss(_mm_loadu_ps(&lagged.output(0, t - kLag) - 1), _mm_load_ss(in + t));
            const __m256d xd = _mm256_cvtps_pd(x);
            const __m256d yd = roundAndFlush(_mm256_add_pd(_mm256_mul_pd(b0, xd), s1));
            s1 = roundAndFlush(
                _mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(b1, xd), _mm256_mul_pd(a1, yd)), s2));
            s2 = roundAndFlush(_mm256_sub_pd(_mm256_mul_pd(b2, xd), _mm256_mul_pd(a2, yd)));
            const __m128 m = _mm_mul_ps(mainGain, _mm256_cvtpd_ps(yd));
            // The limiter's first pass (FilterStage::limit), lane by lane.
            // The last stage's resonator and mix, when it has one, beside.
            __m128 o = _mm_mul_ps(m, gain);
            if (Resonator)
                o = _mm_insert_ps(o,
                                  _mm_set_ss(FilterStage::resonate(
                                      last, _mm_cvtss_f32(_mm_shuffle_ps(m, m, 3)), resonator)),
                                  0x30);
            const __m128 magnitude = _mm_andnot_ps(signBit, o);
            const __m128 cut = _mm_add_ps(_mm_mul_ps(half, magnitude), quarter);
            const __m128 a = _mm_min_ps(cut, magnitude);
            const __m128 loud = _mm_and_ps(_mm_cmpgt_ps(_mm_sub_ps(magnitude, half), loudExcess),
                                           _mm_cmpgt_ps(a, loudCut));
            __m128 limited = _mm_xor_ps(a, _mm_and_ps(_mm_cmplt_ps(o, _mm_setzero_ps()), signBit));
            if (__builtin_expect(_mm_movemask_ps(loud) != 0, 0)) {
                alignas(16) float os[4], ls[4];
                _mm_store_ps(os, o);
                _mm_store_ps(ls, limited);
                for (int lane = 0; lane < 4; ++lane) ls[lane] = FilterStage::limit(os[lane]);
                limited = _mm_load_ps(ls);
            }
            _mm_storeu_ps(&lagged.output(0, t), limited);
            const float y = _mm_cvtss_f32(_mm_shuffle_ps(limited, limited, 3));
            peak = y > peak ? y : peak;
            mixed[t - 3 * kLag] = static_cast<float>(w.wet * y + w.dry * in[t - 3 * kLag]);
        }
        alignas(16) float lanes1[4], lanes2[4];
        _mm_store_ps(lanes1, _mm256_cvtpd_ps(s1));
        _mm_store_ps(lanes2, _mm256_cvtpd_ps(s2));
        for (int lane = 0; lane < 4; ++lane) {
            w.states[lane].s1 = lanes1[lane];
            w.states[lane].s2 = lanes2[lane];
            lagged.next[lane] = t - lane * kLag;
        }
        w.states[3].r1 = resonator.r1;
        w.states[3].r2 = resonator.r2;
        w.peak = peak;
        fed = t;
    }
    // Back to the one-sample lag at the step the feeding stopped.
    lagged.advance(1, fed - 1);
    lagged.advance(2, fed - 2);
    lagged.advance(3, fed - 3);
    w.pipe[0] = lagged.output(0, fed - 1);
    w.pipe[1] = lagged.output(1, fed - 2);
    w.pipe[2] = lagged.output(2, fed - 3);
    return fed;
}

#endif

template <bool Resonator>
kernels::Table<WavefrontSteps> table() {
    kernels::Table<WavefrontSteps> t{{&steps<Resonator>, &steps<Resonator>, &steps<Resonator>}};
#ifdef MARUVANE_KERNELS_X86
    t.variant[static_cast<int32_t>(kernels::Isa::Avx2)] = &stepsAvx2<Resonator>;
    t.variant[static_cast<int32_t>(kernels::Isa::Avx512)] = &stepsAvx2<Resonator>;
#endif
    return t;
}

}  // namespace

const kernels::Table<WavefrontSteps>& wavefrontSteps(bool resonator) {
    static const kernels::Table<WavefrontSteps> withResonator = table<true>();
    static const kernels::Table<WavefrontSteps> withoutResonator = table<false>();
    return resonator ? withResonator : withoutResonator;
}

}  // namespace sievenest
