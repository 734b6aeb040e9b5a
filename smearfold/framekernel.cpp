// SPDX-License-Identifier: GPL-2.0-or-later
#include "framekernel.h"

#include <cmath>
#include <cstddef>
#include <cstring>

// The loops below are written without branches so that the compiler turns
// them into vector code; dsp/kernels.h builds each for every instruction
// set. Every variant performs the same IEEE operations in the same order
// (the file is built without contraction into fused multiply-adds, and no
// variant enables FMA), so all of them give identical bits.

namespace smearfold {

namespace {

// atan on [-tan(pi/8), tan(pi/8)] and the sine and cosine kernels on
// [-pi/4, pi/4]: the minimax coefficients of fdlibm (Sun Microsystems,
// freely distributable), errors below one unit in the last place.
constexpr double kAtan0 = 3.33333333333329318027e-01;
constexpr double kAtan1 = -1.99999999998764832476e-01;
constexpr double kAtan2 = 1.42857142725034663711e-01;
constexpr double kAtan3 = -1.11111104054623557880e-01;
constexpr double kAtan4 = 9.09088713343650656196e-02;
constexpr double kAtan5 = -7.69187620504482999495e-02;
constexpr double kAtan6 = 6.66107313738753120669e-02;
constexpr double kAtan7 = -5.83357013379057348645e-02;
constexpr double kAtan8 = 4.97687799461593236017e-02;
constexpr double kAtan9 = -3.65315727442169155270e-02;
constexpr double kAtan10 = 1.62858201153657823623e-02;

constexpr double kSin1 = -1.66666666666666324348e-01;
constexpr double kSin2 = 8.33333333332248946124e-03;
constexpr double kSin3 = -1.98412698298579493134e-04;
constexpr double kSin4 = 2.75573137070700676789e-06;
constexpr double kSin5 = -2.50507602534068634195e-08;
constexpr double kSin6 = 1.58969099521155010221e-10;

constexpr double kCos1 = 4.16666666666666019037e-02;
constexpr double kCos2 = -1.38888888888741095749e-03;
constexpr double kCos3 = 2.48015872894767294178e-05;
constexpr double kCos4 = -2.75573143513906633035e-07;
constexpr double kCos5 = 2.08757232129817482790e-09;
constexpr double kCos6 = -1.13596475577881948265e-11;

// pi/4, pi/2 and pi as a double plus the rest.
constexpr double kQuarterPiHi = 7.85398163397448278999e-01;
constexpr double kQuarterPiLo = 3.06161699786838301793e-17;
constexpr double kHalfPiHi = 1.57079632679489655800e+00;
constexpr double kHalfPiLo = 6.12323399573676603587e-17;
constexpr double kPiHi = 3.14159265358979311600e+00;
constexpr double kPiLo = 1.22464679914735317723e-16;
constexpr double kTanEighthPi = 0.41421356237309504880;

// Argument reduction for sine and cosine: pi/2 in a 33-bit leading part (so
// that q * part is exact for the small quadrant numbers q that occur) and
// the rest; 2/pi; 1.5 * 2^52, which rounds a double below 2^51 to an integer
// and leaves that integer in the low bits of the sum.
constexpr double kHalfPi1 = 1.57079632673412561417e+00;
constexpr double kHalfPi1Tail = 6.07710050650619224932e-11;
constexpr double kTwoOverPi = 6.36619772367581382433e-01;
constexpr double kRoundShifter = 6755399441055744.0;

constexpr double kTwoPi = 6.28318530717;  // the phase range of the random angle
constexpr double kDrawRange = 32767.0;

// condition ? a : b on the bits. Both values are always computed; selecting
// them by masks keeps the compiler from moving either computation behind a
// branch, which would stop the loop from being vectorised.
MARUVANE_KERNEL_BODY double selectValue(bool condition, double a, double b) {
    uint64_t bitsA;
    uint64_t bitsB;
    std::memcpy(&bitsA, &a, sizeof a);
    std::memcpy(&bitsB, &b, sizeof b);
    const uint64_t mask = uint64_t{0} - static_cast<uint64_t>(condition);
    const uint64_t bits = (bitsA & mask) | (bitsB & ~mask);
    double result;
    std::memcpy(&result, &bits, sizeof result);
    return result;
}

MARUVANE_KERNEL_BODY bool signBitSet(double value) { return std::copysign(1.0, value) < 0.0; }

// atan2 in three parts, so that the diffuse loops can run each part over a
// run of bins before the next: the quotient u of the smaller and the larger
// length (below tan(pi/8); above it atan(t) becomes pi/4 + atan((t - 1) /
// (t + 1)), formed from the two lengths directly), the polynomial's part
// of atan(u), and the angle put together from them.
MARUVANE_KERNEL_BODY bool isSteep(double y, double x) { return std::fabs(y) > std::fabs(x); }

// The larger and the smaller of the two lengths |x| and |y|.
struct Lengths {
    double larger, smaller;
};

MARUVANE_KERNEL_BODY Lengths lengths(double y, double x) {
    const double ax = std::fabs(x);
    const double ay = std::fabs(y);
    const bool steep = ay > ax;
    return {selectValue(steep, ay, ax), selectValue(steep, ax, ay)};
}

// Whether the ratio of the smaller to the larger length is above tan(pi/8).
MARUVANE_KERNEL_BODY bool isUpper(const Lengths& l) { return l.smaller > kTanEighthPi * l.larger; }

MARUVANE_KERNEL_BODY double atan2Quotient(double y, double x) {
    const Lengths l = lengths(y, x);
    const bool upper = isUpper(l);
    const double numerator = selectValue(upper, l.smaller - l.larger, l.smaller);
    const double denominator = selectValue(upper, l.smaller + l.larger, l.larger);
    // At the origin both are 0: divide 0 by 1 and get the angle 0, as atan2
    // does, instead of 0 / 0.
    return numerator / selectValue(denominator > 0.0, denominator, 1.0);
}

MARUVANE_KERNEL_BODY double atanTail(double u) {
    const double z = u * u;
    const double w = z * z;
    const double s1 =
        z * (kAtan0 + w * (kAtan2 + w * (kAtan4 + w * (kAtan6 + w * (kAtan8 + w * kAtan10)))));
    const double s2 = w * (kAtan1 + w * (kAtan3 + w * (kAtan5 + w * (kAtan7 + w * kAtan9))));
    return u * (s1 + s2);
}

MARUVANE_KERNEL_BODY double atan2Angle(double y, double x, double u, double tail) {
    double angle =
        selectValue(isUpper(lengths(y, x)), kQuarterPiHi - ((tail - kQuarterPiLo) - u), u - tail);
    angle = selectValue(isSteep(y, x), kHalfPiHi - (angle - kHalfPiLo), angle);
    angle = selectValue(signBitSet(x), kPiHi - (angle - kPiLo), angle);
    return std::copysign(angle, y);
}

MARUVANE_KERNEL_BODY double atan2Kernel(double y, double x) {
    const double u = atan2Quotient(y, x);
    return atan2Angle(y, x, u, atanTail(u));
}

MARUVANE_KERNEL_BODY void sinCosKernel(double x, double& sine, double& cosine) {
    // x = q * pi/2 + r with |r| <= pi/4 and q taken modulo 4 from the bits.
    const double shifted = x * kTwoOverPi + kRoundShifter;
    uint64_t bits;
    std::memcpy(&bits, &shifted, sizeof bits);
    const double q = shifted - kRoundShifter;
    const double r = (x - q * kHalfPi1) - q * kHalfPi1Tail;

    const double z = r * r;
    const double w = z * z;
    const double sr = kSin2 + z * (kSin3 + z * kSin4) + z * w * (kSin5 + z * kSin6);
    const double s = r + (z * r) * (kSin1 + z * sr);
    const double cr =
        z * (kCos1 + z * (kCos2 + z * kCos3)) + w * w * (kCos4 + z * (kCos5 + z * kCos6));
    const double hz = 0.5 * z;
    const double v = 1.0 - hz;
    const double c = v + (((1.0 - v) - hz) + z * cr);

    const bool odd = (bits & 1u) != 0;
    const bool sineNegative = (bits & 2u) != 0;
    const bool cosineNegative = ((bits + 1u) & 2u) != 0;
    const double sineBase = selectValue(odd, c, s);
    const double cosineBase = selectValue(odd, s, c);
    sine = selectValue(sineNegative, -sineBase, sineBase);
    cosine = selectValue(cosineNegative, -cosineBase, cosineBase);
}

}  // namespace

double approxAtan2(double y, double x) { return atan2Kernel(y, x); }

void approxSinCos(double x, double& sine, double& cosine) { sinCosKernel(x, sine, cosine); }

namespace {

MARUVANE_KERNEL_BODY void drawBody(uint32_t* state, float* out, int32_t count) {
    // Eight draws at a time from the same start state: the j-th next state is
    // a_j * state + c_j, with a_j and c_j the generator's step applied j times.
    constexpr int kLanes = 8;
    constexpr uint32_t kMultiplier = RandomDraws::kMultiplier;
    constexpr uint32_t kIncrement = RandomDraws::kIncrement;
    uint32_t a[kLanes];
    uint32_t c[kLanes];
    a[0] = kMultiplier;
    c[0] = kIncrement;
    for (int j = 1; j < kLanes; ++j) {
        a[j] = a[j - 1] * kMultiplier;
        c[j] = c[j - 1] * kMultiplier + kIncrement;
    }
    uint32_t s = *state;
    int32_t i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        for (int j = 0; j < kLanes; ++j)
            out[i + j] =
                static_cast<float>(static_cast<int32_t>(((a[j] * s + c[j]) >> 16) & 0x7FFFu));
        s = a[kLanes - 1] * s + c[kLanes - 1];
    }
    for (; i < count; ++i) {
        s = s * RandomDraws::kMultiplier + RandomDraws::kIncrement;
        out[i] = static_cast<float>(static_cast<int32_t>((s >> 16) & 0x7FFFu));
    }
    *state = s;
}

// The loop of crossfade(). Every pointer is its own block (the host's arrays
// are not among them: the caller passes copies of the inputs), which lets the
// compiler vectorise without checks between them.
MARUVANE_KERNEL_BODY void crossfadeLoop(
    const float* __restrict x0, const float* __restrict x1, float* out0, float* out1, int32_t count,
    double* __restrict inA0, double* __restrict inA1, double* __restrict inB0,
    double* __restrict inB1, const double* __restrict outA0, const double* __restrict outA1,
    const double* __restrict outB0, const double* __restrict outB1,
    const float* __restrict weightA) {
    for (int32_t i = 0; i < count; ++i) {
        const double s0 = x0[i];
        const double s1 = x1[i];
        inA0[i] = s0;
        inA1[i] = s1;
        inB0[i] = s0;
        inB1[i] = s1;
        const float wA = weightA[i];
        const float wB = 1.0f - wA;
        out0[i] = static_cast<float>(static_cast<double>(wB) * outB0[i] +
                                     static_cast<double>(wA) * outA0[i]);
        out1[i] = static_cast<float>(static_cast<double>(wB) * outB1[i] +
                                     static_cast<double>(wA) * outA1[i]);
    }
}

MARUVANE_KERNEL_BODY void crossfadeBody(const float* in0, const float* in1, float* out0,
                                        float* out1, int32_t count, const CrossfadeView& view) {
    // Copies of the run's inputs: the loop then reads nothing that it writes,
    // also when the host processes in place.
    float x0[kCrossfadeMaxRun];
    float x1[kCrossfadeMaxRun];
    std::memcpy(x0, in0, sizeof(float) * static_cast<size_t>(count));
    std::memcpy(x1, in1, sizeof(float) * static_cast<size_t>(count));
    crossfadeLoop(x0, x1, out0, out1, count, view.inA[0], view.inA[1], view.inB[0], view.inB[1],
                  view.outA[0], view.outA[1], view.outB[0], view.outB[1], view.weightA);
}

// The bins go in runs of kDiffuseRun, each in four passes: the magnitudes
// and atan2's quotients, atan's polynomial, the angles and their blend with
// the random ones, then sine and cosine. A bin's work is one long chain of
// dependent operations; in one loop over it a vector of bins waits for most
// of its chain before the processor, which sees only so many instructions
// ahead, can start on the next. Short loops keep many vectors in flight.
// Each bin still takes the same operations in the same order.
constexpr int32_t kDiffuseRun = 64;

MARUVANE_KERNEL_BODY void diffuseRun(const double* __restrict in, double* __restrict out,
                                     int32_t count, const float* __restrict draws, double scale,
                                     double dd, double ed) {
    double re[kDiffuseRun];
    double im[kDiffuseRun];
    double quotients[kDiffuseRun];
    double tails[kDiffuseRun];
    float magnitudes[kDiffuseRun];
    float blended[kDiffuseRun];
    for (int32_t j = 0; j < count; ++j) {
        re[j] = in[2 * j] * scale;
        im[j] = in[2 * j + 1] * scale;
        magnitudes[j] = static_cast<float>(std::sqrt(re[j] * re[j] + im[j] * im[j]));
        quotients[j] = atan2Quotient(im[j], re[j]);
    }
    for (int32_t j = 0; j < count; ++j) tails[j] = atanTail(quotients[j]);
    for (int32_t j = 0; j < count; ++j) {
        const double phase = atan2Angle(im[j], re[j], quotients[j], tails[j]);
        const double random = static_cast<double>(draws[j]);
        blended[j] = static_cast<float>(random * dd * kTwoPi / kDrawRange + phase * ed);
    }
    for (int32_t j = 0; j < count; ++j) {
        double sine;
        double cosine;
        sinCosKernel(static_cast<double>(blended[j]), sine, cosine);
        const double m = static_cast<double>(magnitudes[j]);
        out[2 * j] = static_cast<double>(static_cast<float>(cosine * m));
        out[2 * j + 1] = static_cast<double>(static_cast<float>(sine * m));
    }
}

MARUVANE_KERNEL_BODY void diffuseBody(const double* spectrum, double* diffused, int32_t first,
                                      int32_t count, const float* draws, double scale, float d,
                                      float e) {
    const double dd = d;
    const double ed = e;
    const double* in = spectrum + 2 * static_cast<std::ptrdiff_t>(first);
    double* out = diffused + 2 * static_cast<std::ptrdiff_t>(first);
    for (int32_t done = 0; done < count; done += kDiffuseRun) {
        const int32_t run = count - done < kDiffuseRun ? count - done : kDiffuseRun;
        diffuseRun(in + 2 * static_cast<std::ptrdiff_t>(done),
                   out + 2 * static_cast<std::ptrdiff_t>(done), run, draws + done, scale, dd, ed);
    }
}

}  // namespace

const kernels::Table<DrawFn> drawKernels = kernels::compile<&drawBody>();
const kernels::Table<DiffuseFn> diffuseKernels = kernels::compile<&diffuseBody>();
const kernels::Table<CrossfadeFn> crossfadeKernels = kernels::compile<&crossfadeBody>();

void RandomDraws::fill(float* out, int32_t count, kernels::Isa isa) {
    drawKernels[isa](&state, out, count);
}

}  // namespace smearfold
