// SPDX-License-Identifier: GPL-2.0-or-later
#include "kneecrush.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

// x86 processors run the knee curve with SSE2 and, where the processor has
// it, AVX; other processors (aarch64) run one portable loop that the
// compiler turns into their vector instructions. All give the same bits.
#if defined(__SSE2__)
#define KNEECRUSH_X86 1
#include <immintrin.h>
#endif

namespace {

// The knee curve for one sample. Samples at or below the knee pass as the
// boosted value; above it y = 1 - w^2 / (w + s d) in double precision,
// rounded once to float and given the sign of the boosted sample.
inline float kneeCurve(float x, float boost, float knee, double w, double s, double ww) {
    const float a = x * boost;
    const float m = a > 0.0f ? a : -a;
    if (!(m > knee)) return a;
    float d = m - knee;
    // An infinite excess would meet s = 0 as 0 * inf; capping it at the
    // largest float changes no finite result and keeps the hard clip.
    d = d < FLT_MAX ? d : FLT_MAX;
    double den = w + s * static_cast<double>(d);
    // den is 0 only when knee and hardness are both 1 (w = s = 0); then w^2
    // is 0 too and the curve is 1. Any positive floor gives exactly that.
    den = den > DBL_MIN ? den : DBL_MIN;
    const double y = 1.0 - ww / den;
    return static_cast<float>(a > 0.0f ? y : -y);
}

// The curve without branches, for the portable loop: every sample's curve is
// formed and then chosen by its knee test, the same operations as kneeCurve
// in the same order. fmin and fmax cap the same way as kneeCurve's
// comparisons (a NaN gives the cap) and, like the choice on the bits, keep
// the loop free of branches so that it becomes vector code. Above the knee
// the boosted sample is not zero and y is not negative, so giving y the
// boosted sample's sign is choosing y or -y.
inline float kneeCurveSelect(float x, float boost, float knee, double w, double s, double ww) {
    const float a = x * boost;
    const float m = std::fabs(a);
    const float d = std::fmin(m - knee, FLT_MAX);
    const double den = std::fmax(w + s * static_cast<double>(d), DBL_MIN);
    const float curve = std::copysign(static_cast<float>(1.0 - ww / den), a);
    uint32_t curveBits, aBits;
    std::memcpy(&curveBits, &curve, sizeof curveBits);
    std::memcpy(&aBits, &a, sizeof aBits);
    const uint32_t above = 0u - static_cast<uint32_t>(m > knee);
    const uint32_t bits = (curveBits & above) | (aBits & ~above);
    float result;
    std::memcpy(&result, &bits, sizeof result);
    return result;
}

#ifdef KNEECRUSH_X86

// Four samples of the same curve with SSE2, bit for bit the scalar result:
// the same float product, the same double operations in the same order.
inline __m128 kneeCurve4(__m128 a, __m128 m, __m128 above, __m128 knee, __m128d w, __m128d s,
                         __m128d ww) {
    const __m128 d = _mm_min_ps(_mm_sub_ps(m, knee), _mm_set1_ps(FLT_MAX));
    const __m128d dLow = _mm_cvtps_pd(d);
    const __m128d dHigh = _mm_cvtps_pd(_mm_movehl_ps(d, d));
    const __m128d floor = _mm_set1_pd(DBL_MIN);
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d denLow = _mm_max_pd(_mm_add_pd(w, _mm_mul_pd(s, dLow)), floor);
    const __m128d denHigh = _mm_max_pd(_mm_add_pd(w, _mm_mul_pd(s, dHigh)), floor);
    const __m128d yLow = _mm_sub_pd(one, _mm_div_pd(ww, denLow));
    const __m128d yHigh = _mm_sub_pd(one, _mm_div_pd(ww, denHigh));
    const __m128 y = _mm_movelh_ps(_mm_cvtpd_ps(yLow), _mm_cvtpd_ps(yHigh));
    // y >= 0 here, and a is non-zero above the knee: taking a's sign bit is
    // the same as choosing y or -y.
    const __m128 signBit = _mm_set1_ps(-0.0f);
    const __m128 curve = _mm_or_ps(y, _mm_and_ps(a, signBit));
    return _mm_or_ps(_mm_and_ps(above, curve), _mm_andnot_ps(above, a));
}

// Eight samples at a time with AVX, for processors that have it: the same
// operations as kneeCurve4 on wider registers, so the same bits.
template <bool Accumulate>
__attribute__((target("avx"))) int32_t shapeChannelAvx(const float* in, float* out, int32_t frames,
                                                       float boost, float knee, double w,
                                                       double s, double ww) {
    const __m256 boost8 = _mm256_set1_ps(boost);
    const __m256 knee8 = _mm256_set1_ps(knee);
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    const __m256 signBit = _mm256_set1_ps(-0.0f);
    const __m256 maxFloat = _mm256_set1_ps(FLT_MAX);
    const __m256d w4 = _mm256_set1_pd(w), s4 = _mm256_set1_pd(s), ww4 = _mm256_set1_pd(ww);
    const __m256d floor = _mm256_set1_pd(DBL_MIN), one = _mm256_set1_pd(1.0);
    int32_t i = 0;
    for (; i + 8 <= frames; i += 8) {
        const __m256 a = _mm256_mul_ps(_mm256_loadu_ps(in + i), boost8);
        const __m256 m = _mm256_and_ps(a, absMask);
        const __m256 above = _mm256_cmp_ps(m, knee8, _CMP_GT_OQ);
        __m256 result = a;
        if (_mm256_movemask_ps(above) != 0) {
            const __m256 d = _mm256_min_ps(_mm256_sub_ps(m, knee8), maxFloat);
            const __m256d dLow = _mm256_cvtps_pd(_mm256_castps256_ps128(d));
            const __m256d dHigh = _mm256_cvtps_pd(_mm256_extractf128_ps(d, 1));
            const __m256d denLow = _mm256_max_pd(_mm256_add_pd(w4, _mm256_mul_pd(s4, dLow)), floor);
            const __m256d denHigh = _mm256_max_pd(_mm256_add_pd(w4, _mm256_mul_pd(s4, dHigh)), floor);
            const __m128 yLow = _mm256_cvtpd_ps(_mm256_sub_pd(one, _mm256_div_pd(ww4, denLow)));
            const __m128 yHigh = _mm256_cvtpd_ps(_mm256_sub_pd(one, _mm256_div_pd(ww4, denHigh)));
            const __m256 y = _mm256_insertf128_ps(_mm256_castps128_ps256(yLow), yHigh, 1);
            const __m256 curve = _mm256_or_ps(y, _mm256_and_ps(a, signBit));
            result = _mm256_blendv_ps(a, curve, above);
        }
        if (Accumulate) result = _mm256_add_ps(_mm256_loadu_ps(out + i), result);
        _mm256_storeu_ps(out + i, result);
    }
    return i;
}

bool processorHasAvx() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx");
}

// Decided once when the library is loaded, never on the audio path.
const bool kHasAvx = processorHasAvx();

#endif  // KNEECRUSH_X86

template <bool Accumulate>
void shapeChannel(const float* in, float* out, int32_t frames, float boost, float knee, float w,
                  float s) {
#ifndef KNEECRUSH_X86
    const double wd = w;
    const double sd = s;
    const double ww = wd * wd;
    for (int32_t i = 0; i < frames; ++i) {
        const float result = kneeCurveSelect(in[i], boost, knee, wd, sd, ww);
        out[i] = Accumulate ? out[i] + result : result;
    }
#else
    const double wd = w;
    const double sd = s;
    const double ww = wd * wd;
    const __m128 boost4 = _mm_set1_ps(boost);
    const __m128 knee4 = _mm_set1_ps(knee);
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128d w2 = _mm_set1_pd(wd), s2 = _mm_set1_pd(sd), ww2 = _mm_set1_pd(ww);
    int32_t i = kHasAvx ? shapeChannelAvx<Accumulate>(in, out, frames, boost, knee, wd, sd, ww) : 0;
    for (; i + 4 <= frames; i += 4) {
        const __m128 a = _mm_mul_ps(_mm_loadu_ps(in + i), boost4);
        const __m128 m = _mm_and_ps(a, absMask);
        const __m128 above = _mm_cmpgt_ps(m, knee4);
        // Below the knee (the common case at moderate levels) the boosted
        // samples pass as they are, without the division.
        __m128 result = a;
        if (_mm_movemask_ps(above) != 0) result = kneeCurve4(a, m, above, knee4, w2, s2, ww2);
        if (Accumulate) result = _mm_add_ps(_mm_loadu_ps(out + i), result);
        _mm_storeu_ps(out + i, result);
    }
    for (; i < frames; ++i) {
        const float result = kneeCurve(in[i], boost, knee, wd, sd, ww);
        if (Accumulate)
            out[i] += result;
        else
            out[i] = result;
    }
#endif
}

}  // namespace

// Boost is the linear gain 1..11: v * 10 + 1, read back as (boost - 1) / 10,
// both formed in double precision from the float constants.
const Parameter<KneecrushEffect> KneecrushEffect::kParameters[] = {
    {"Boost", "Soyuz",
     [](KneecrushEffect& effect, float value) {
         const double v = clampUnit(value);
         effect.boost.store(static_cast<float>(v * 10.0f + 1.0f), relaxed);
     },
     [](const KneecrushEffect& effect) {
         const double gain = effect.boost.load(relaxed);
         return static_cast<float>((gain - 1.0f) / 10.0f);
     },
     described::text<&KneecrushEffect::boost, float2string>},
    unitParameter<&KneecrushEffect::knee, float2string>("Knee", "Zorvik"),
    unitParameter<&KneecrushEffect::hardness, float2string>("Hardness", "Proton"),
};

const Program<KneecrushEffect> KneecrushEffect::kPrograms[] = {{"Maruvane Kneecrush"}};

KneecrushEffect::KneecrushEffect(audioMasterCallback audioMaster)
    : DescribedEffect(audioMaster, kParameters, kPrograms) {
    setNumInputs(2);
    setNumOutputs(2);
    setUniqueID(fourCharCode('M', 'K', 'n', 'c'));
    canProcessReplacing(true);
    canMono(true);
}

KneecrushEffect::~KneecrushEffect() = default;

template <bool Accumulate>
void KneecrushEffect::run(float** inputs, float** outputs, int32_t sampleFrames) {
    if (!inputs || !outputs || sampleFrames <= 0) return;
    // All three settings are taken once per block: a change made by the host
    // while a block runs reaches the next block.
    const float b = boost.load(std::memory_order_relaxed);
    const float k = knee.load(std::memory_order_relaxed);
    const float w = 1.0f - k;
    const float s = 1.0f - hardness.load(std::memory_order_relaxed);
    for (int channel = 0; channel < 2; ++channel) {
        if (inputs[channel] && outputs[channel])
            shapeChannel<Accumulate>(inputs[channel], outputs[channel], sampleFrames, b, k, w, s);
    }
}

void KneecrushEffect::process(float** inputs, float** outputs, int32_t sampleFrames) {
    run<true>(inputs, outputs, sampleFrames);
}

void KneecrushEffect::processReplacing(float** inputs, float** outputs, int32_t sampleFrames) {
    run<false>(inputs, outputs, sampleFrames);
}

void KneecrushEffect::suspend() {}

AudioEffect* createEffectInstance(audioMasterCallback audioMaster) {
    return new KneecrushEffect(audioMaster);
}
