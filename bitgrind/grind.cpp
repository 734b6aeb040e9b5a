// SPDX-License-Identifier: GPL-2.0-or-later
#include "grind.h"

#include <cstring>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define BITGRIND_X86 1
#include <immintrin.h>
#endif

namespace grind {

namespace {

// Masks for Roll Left by d = 0..16: lowMask[d] keeps the d bits that wrap
// round from the top, highMask[d] the 16 - d bits moved up.
constexpr uint32_t lowMask[17] = {0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F,
                                  0x003F, 0x007F, 0x00FF, 0x01FF, 0x03FF, 0x07FF,
                                  0x0FFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF};
constexpr uint32_t highMask[17] = {0xFFFF, 0xFFFE, 0xFFFC, 0xFFF8, 0xFFF0, 0xFFE0,
                                   0xFFC0, 0xFF80, 0xFF00, 0xFE00, 0xFC00, 0xF800,
                                   0xF000, 0xE000, 0xC000, 0x8000, 0x0000};

// The settings in the form the loops use.
struct Prepared {
    uint32_t pattern;
    uint32_t shift;       // distance, 0..16
    uint32_t rightShift;  // distance capped at 15: the sign fills the word either way
    uint32_t wrapShift;   // 16 - distance
    uint32_t low;         // lowMask[distance]
    uint32_t high;        // highMask[distance]
    uint32_t zeroMask;    // all ones when zero correction is on
    // wetMix / 32768. A word times this equals (word / 32768) times wetMix
    // exactly: both are the same product of a 16-bit integer and a float
    // mantissa, which a double holds without rounding.
    double wetPerStep;
    double dry;
    double master;
};

Prepared prepare(const Settings& s) {
    const uint32_t d = s.distance <= 16u ? s.distance : 16u;
    Prepared p;
    p.pattern = s.pattern & 0xFFFFu;
    p.shift = d;
    p.rightShift = d < 15u ? d : 15u;
    p.wrapShift = 16u - d;
    p.low = lowMask[d];
    p.high = highMask[d];
    p.zeroMask = s.zeroCorrect ? 0xFFFFFFFFu : 0u;
    p.wetPerStep = static_cast<double>(s.wetMix) * (1.0 / 32768.0);
    p.dry = s.dryMix;
    p.master = s.master;
    return p;
}

// The portable loop chooses with bit masks instead of conditional values:
// the compiler keeps mask arithmetic branch-free, so the loop vectorises.
inline uint32_t bitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline float fromBits(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// All ones when condition holds, else 0.
inline uint32_t maskOf(bool condition) { return 0u - static_cast<uint32_t>(condition); }

// A 16-bit word (the low 16 bits of word) read as signed two's complement,
// through an offset rather than a narrowing conversion.
inline int32_t signedWord(uint32_t word) {
    return static_cast<int32_t>((word & 0xFFFFu) ^ 0x8000u) - 0x8000;
}

constexpr float kTwoTo39 = 549755813888.0f;

// wordOf, as the low 16 bits of an unsigned value.
inline uint32_t unsignedWord(float x) {
    // Scaling by a power of two is exact in float; a product too large for
    // float lies far outside the 64-bit range, where the word is 0 anyway.
    const float v = x * 32768.0f;
    // From 2^39 up the spacing of floats is at least 2^16, so every such
    // value is a multiple of 65536 with low 16 bits 0; so is 0, which
    // stands in for them, for out-of-range values and for not-a-number.
    const float w = fromBits(bitsOf(v) & maskOf((v > -kTwoTo39) & (v < kTwoTo39)));
    // Take away the multiples of 65536 (w / 65536 is below 2^23 in
    // magnitude, so it converts without overflow). The remainder is exact,
    // has w's sign and lies within +-65536, so its truncation has the same
    // low 16 bits as trunc(w).
    const float multiples =
        static_cast<float>(static_cast<int32_t>(w * (1.0f / 65536.0f))) * 65536.0f;
    return static_cast<uint32_t>(static_cast<int32_t>(w - multiples)) & 0xFFFFu;
}

// The operator on a word held in the low 16 bits; the result's low 16 bits
// are the new word. Everything stays unsigned, so no shift is undefined.
template <int Op>
inline uint32_t combine(uint32_t word, const Prepared& g) {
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
    return ((word >> g.wrapShift) & g.low) + ((word << g.shift) & g.high);
}

// One channel through operator Op. Each sample: zero test, word, operator,
// then ((r / 32768) * wet + dry * x) * master in double, rounded once to
// float where it is stored; when adding, the sum with the old output is
// formed in double too.
template <int Op, bool Accumulate>
void portableLoop(const float* input, float* output, int32_t sampleFrames, const Prepared& settings) {
    const Prepared g = settings;
    for (int32_t i = 0; i < sampleFrames; ++i) {
        const float x = input[i];
        const int32_t r = signedWord(combine<Op>(unsignedWord(x), g));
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

using ChannelLoop = void (*)(const float* input, float* output, int32_t sampleFrames,
                             const Prepared& g);

template <int Op, bool Accumulate>
void portableChannel(const float* input, float* output, int32_t sampleFrames, const Prepared& g) {
    portableLoop<Op, Accumulate>(input, output, sampleFrames, g);
}

#ifdef BITGRIND_X86

// The vector loops follow the portable loop step by step with the same
// IEEE operations in the same order, so they give the same bits. Two
// shortcuts, both exact:
// - The word: a 32-bit truncation of x * 32768 is the whole rule while
//   |x| < 65536. Beyond that, and for not-a-number, the processor returns
//   0x80000000; a vector holding that value takes the exact rule lane by
//   lane (0x80000000 itself, from x = -65536, has word 0 either way).
// - Roll Left as (u << d) | (u >> (16 - d)): within the low 16 bits that
//   is what the masked sum gives, and only the low 16 bits are kept.

// The exact rule for every lane; out of line, since it is rarely needed.
__attribute__((target("avx2"), noinline)) __m256i exactWords8(__m256 x) {
    alignas(32) float samples[8];
    alignas(32) uint32_t words[8];
    _mm256_store_ps(samples, x);
    for (int k = 0; k < 8; ++k) words[k] = unsignedWord(samples[k]);
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(words));
}

template <int Op>
__attribute__((target("avx2"))) inline __m256i combine8(__m256i w, __m256i pattern, __m128i shift,
                                                        __m128i rightShift, __m128i wrapShift) {
    if (Op == kXor) return _mm256_xor_si256(w, pattern);
    if (Op == kAnd) return _mm256_and_si256(w, pattern);
    if (Op == kOr) return _mm256_or_si256(w, pattern);
    if (Op == kShiftLeft) return _mm256_sll_epi32(w, shift);
    if (Op == kShiftRight) {
        const __m256i word = _mm256_srai_epi32(_mm256_slli_epi32(w, 16), 16);
        return _mm256_sra_epi32(word, rightShift);
    }
    const __m256i u = _mm256_and_si256(w, _mm256_set1_epi32(0xFFFF));
    return _mm256_or_si256(_mm256_sll_epi32(u, shift), _mm256_srl_epi32(u, wrapShift));
}

template <int Op, bool Accumulate>
__attribute__((target("avx2"))) void avx2Channel(const float* input, float* output,
                                                 int32_t sampleFrames, const Prepared& g) {
    const __m256 scale = _mm256_set1_ps(32768.0f);
    const __m256i outOfRange = _mm256_set1_epi32(INT32_MIN);
    const __m256i pattern = _mm256_set1_epi32(static_cast<int32_t>(g.pattern));
    const __m128i shift = _mm_cvtsi32_si128(static_cast<int32_t>(g.shift));
    const __m128i rightShift = _mm_cvtsi32_si128(static_cast<int32_t>(g.rightShift));
    const __m128i wrapShift = _mm_cvtsi32_si128(static_cast<int32_t>(g.wrapShift));
    const __m256d wet = _mm256_set1_pd(g.wetPerStep);
    const __m256d dry = _mm256_set1_pd(g.dry);
    const __m256d master = _mm256_set1_pd(g.master);
    const __m256 zeroMask = _mm256_castsi256_ps(_mm256_set1_epi32(static_cast<int32_t>(g.zeroMask)));
    const __m256 zero = _mm256_setzero_ps();
    int32_t i = 0;
    for (; i + 8 <= sampleFrames; i += 8) {
        const __m256 x = _mm256_loadu_ps(input + i);
        __m256i w = _mm256_cvttps_epi32(_mm256_mul_ps(x, scale));
        if (_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(w, outOfRange))) != 0)
            w = exactWords8(x);
        // The operator, then the low 16 bits as a signed word.
        const __m256i r = _mm256_srai_epi32(
            _mm256_slli_epi32(combine8<Op>(w, pattern, shift, rightShift, wrapShift), 16), 16);
        const __m256d rLow = _mm256_cvtepi32_pd(_mm256_castsi256_si128(r));
        const __m256d rHigh = _mm256_cvtepi32_pd(_mm256_extracti128_si256(r, 1));
        const __m256d xLow = _mm256_cvtps_pd(_mm256_castps256_ps128(x));
        const __m256d xHigh = _mm256_cvtps_pd(_mm256_extractf128_ps(x, 1));
        __m256d yLow = _mm256_mul_pd(
            _mm256_add_pd(_mm256_mul_pd(rLow, wet), _mm256_mul_pd(dry, xLow)), master);
        __m256d yHigh = _mm256_mul_pd(
            _mm256_add_pd(_mm256_mul_pd(rHigh, wet), _mm256_mul_pd(dry, xHigh)), master);
        __m256 previous = zero;
        if (Accumulate) {
            previous = _mm256_loadu_ps(output + i);
            yLow = _mm256_add_pd(yLow, _mm256_cvtps_pd(_mm256_castps256_ps128(previous)));
            yHigh = _mm256_add_pd(yHigh, _mm256_cvtps_pd(_mm256_extractf128_ps(previous, 1)));
        }
        const __m256 y = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(yLow)),
                                              _mm256_cvtpd_ps(yHigh), 1);
        // Zero correction: equal to zero or unordered with it.
        const __m256 corrected = _mm256_and_ps(zeroMask, _mm256_cmp_ps(x, zero, _CMP_EQ_UQ));
        // Corrected samples keep the old output when adding, else become +0.0.
        _mm256_storeu_ps(output + i, _mm256_blendv_ps(y, previous, corrected));
    }
    // The last few samples: the same steps, compiled for this processor.
    portableLoop<Op, Accumulate>(input + i, output + i, sampleFrames - i, g);
}

// GCC 12 warns, wrongly, that the AVX-512 conversion intrinsics read an
// uninitialised value (their headers start from an undefined register).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

__attribute__((target("avx512f"), noinline)) __m512i exactWords16(__m512 x) {
    alignas(64) float samples[16];
    alignas(64) uint32_t words[16];
    _mm512_store_ps(samples, x);
    for (int k = 0; k < 16; ++k) words[k] = unsignedWord(samples[k]);
    return _mm512_load_si512(words);
}

template <int Op>
__attribute__((target("avx512f"))) inline __m512i combine16(__m512i w, __m512i pattern,
                                                            __m128i shift, __m128i rightShift,
                                                            __m128i wrapShift) {
    if (Op == kXor) return _mm512_xor_si512(w, pattern);
    if (Op == kAnd) return _mm512_and_si512(w, pattern);
    if (Op == kOr) return _mm512_or_si512(w, pattern);
    if (Op == kShiftLeft) return _mm512_sll_epi32(w, shift);
    if (Op == kShiftRight) {
        const __m512i word = _mm512_srai_epi32(_mm512_slli_epi32(w, 16), 16);
        return _mm512_sra_epi32(word, rightShift);
    }
    const __m512i u = _mm512_and_si512(w, _mm512_set1_epi32(0xFFFF));
    return _mm512_or_si512(_mm512_sll_epi32(u, shift), _mm512_srl_epi32(u, wrapShift));
}

__attribute__((target("avx512f"))) inline __m256 lowHalf(__m512 v) {
    return _mm512_castps512_ps256(v);
}

__attribute__((target("avx512f"))) inline __m256 highHalf(__m512 v) {
    return _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(v), 1));
}

// Sixteen samples, or fewer at the end of a block: lanes outside the mask
// are neither read nor written.
template <int Op, bool Accumulate>
struct Avx512Step {
    __m512 scale, zero;
    __m512i outOfRange, pattern;
    __m128i shift, rightShift, wrapShift;
    __m512d wet, dry, master;
    __mmask16 zeroMask;

    __attribute__((target("avx512f"))) explicit Avx512Step(const Prepared& g)
        : scale(_mm512_set1_ps(32768.0f)),
          zero(_mm512_setzero_ps()),
          outOfRange(_mm512_set1_epi32(INT32_MIN)),
          pattern(_mm512_set1_epi32(static_cast<int32_t>(g.pattern))),
          shift(_mm_cvtsi32_si128(static_cast<int32_t>(g.shift))),
          rightShift(_mm_cvtsi32_si128(static_cast<int32_t>(g.rightShift))),
          wrapShift(_mm_cvtsi32_si128(static_cast<int32_t>(g.wrapShift))),
          wet(_mm512_set1_pd(g.wetPerStep)),
          dry(_mm512_set1_pd(g.dry)),
          master(_mm512_set1_pd(g.master)),
          zeroMask(static_cast<__mmask16>(g.zeroMask ? 0xFFFF : 0)) {}

    __attribute__((target("avx512f"))) inline void operator()(const float* input, float* output,
                                                              __mmask16 lanes) const {
        const __m512 x = _mm512_maskz_loadu_ps(lanes, input);
        __m512i w = _mm512_cvttps_epi32(_mm512_mul_ps(x, scale));
        if (_mm512_cmpeq_epi32_mask(w, outOfRange) != 0) w = exactWords16(x);
        const __m512i r = _mm512_srai_epi32(
            _mm512_slli_epi32(combine16<Op>(w, pattern, shift, rightShift, wrapShift), 16), 16);
        const __m512d rLow = _mm512_cvtepi32_pd(_mm512_castsi512_si256(r));
        const __m512d rHigh = _mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(r, 1));
        const __m512d xLow = _mm512_cvtps_pd(lowHalf(x));
        const __m512d xHigh = _mm512_cvtps_pd(highHalf(x));
        __m512d yLow = _mm512_mul_pd(
            _mm512_add_pd(_mm512_mul_pd(rLow, wet), _mm512_mul_pd(dry, xLow)), master);
        __m512d yHigh = _mm512_mul_pd(
            _mm512_add_pd(_mm512_mul_pd(rHigh, wet), _mm512_mul_pd(dry, xHigh)), master);
        __m512 previous = zero;
        if (Accumulate) {
            previous = _mm512_maskz_loadu_ps(lanes, output);
            yLow = _mm512_add_pd(yLow, _mm512_cvtps_pd(lowHalf(previous)));
            yHigh = _mm512_add_pd(yHigh, _mm512_cvtps_pd(highHalf(previous)));
        }
        const __m512 y = _mm512_castpd_ps(_mm512_insertf64x4(
            _mm512_castps_pd(_mm512_castps256_ps512(_mm512_cvtpd_ps(yLow))),
            _mm256_castps_pd(_mm512_cvtpd_ps(yHigh)), 1));
        const __mmask16 corrected = zeroMask & _mm512_cmp_ps_mask(x, zero, _CMP_EQ_UQ);
        _mm512_mask_storeu_ps(output, lanes, _mm512_mask_blend_ps(corrected, y, previous));
    }
};

template <int Op, bool Accumulate>
__attribute__((target("avx512f"))) void avx512Channel(const float* input, float* output,
                                                     int32_t sampleFrames, const Prepared& g) {
    const Avx512Step<Op, Accumulate> step(g);
    int32_t i = 0;
    for (; i + 16 <= sampleFrames; i += 16) step(input + i, output + i, 0xFFFF);
    if (i < sampleFrames)
        step(input + i, output + i, static_cast<__mmask16>((1u << (sampleFrames - i)) - 1u));
}

#pragma GCC diagnostic pop

#endif  // BITGRIND_X86

// Every channel loop, by instruction set, adding or not, and operator.
static_assert(static_cast<int>(Isa::Portable) == 0 && static_cast<int>(Isa::Avx2) == 1 &&
                  static_cast<int>(Isa::Avx512) == 2,
              "rows of the loop table");
constexpr int kIsaCount = 3;

// clang-format off
#define BITGRIND_LOOPS(fn, acc) \
    { fn<kXor, acc>, fn<kAnd, acc>, fn<kOr, acc>, fn<kShiftLeft, acc>, fn<kShiftRight, acc>, fn<kRollLeft, acc> }
// clang-format on

const ChannelLoop kLoops[kIsaCount][2][6] = {
    {BITGRIND_LOOPS(portableChannel, false), BITGRIND_LOOPS(portableChannel, true)},
#ifdef BITGRIND_X86
    {BITGRIND_LOOPS(avx2Channel, false), BITGRIND_LOOPS(avx2Channel, true)},
    {BITGRIND_LOOPS(avx512Channel, false), BITGRIND_LOOPS(avx512Channel, true)},
#else
    {BITGRIND_LOOPS(portableChannel, false), BITGRIND_LOOPS(portableChannel, true)},
    {BITGRIND_LOOPS(portableChannel, false), BITGRIND_LOOPS(portableChannel, true)},
#endif
};

#undef BITGRIND_LOOPS

struct Features {
    bool avx2 = false;
    bool avx512 = false;
};

Features detectFeatures() {
    Features f;
#ifdef BITGRIND_X86
    __builtin_cpu_init();
    // The feature bits as the runtime reports them, which includes whether
    // the operating system saves the wide registers.
    f.avx2 = __builtin_cpu_supports("avx2");
    f.avx512 = __builtin_cpu_supports("avx512f");
#endif
    return f;
}

// Asked once, on first use (when the library is loaded, by the effect's
// own file-scope choice of loop), never on the audio path.
const Features& features() {
    static const Features detected = detectFeatures();
    return detected;
}

}  // namespace

bool supported(Isa isa) {
    switch (isa) {
        case Isa::Portable:
            return true;
        case Isa::Avx2:
            return features().avx2;
        case Isa::Avx512:
            return features().avx512;
    }
    return false;
}

Isa bestIsa() {
    if (features().avx512) return Isa::Avx512;
    if (features().avx2) return Isa::Avx2;
    return Isa::Portable;
}

void run(Isa isa, int32_t op, bool accumulate, const float* input, float* output,
         int32_t sampleFrames, const Settings& settings) {
    if (sampleFrames <= 0 || !input || !output) return;
    if (op < kXor || op > kRollLeft) return;  // no operator: the output stays as it is
    kLoops[static_cast<int>(isa)][accumulate ? 1 : 0][op](input, output, sampleFrames,
                                                          prepare(settings));
}

}  // namespace grind
