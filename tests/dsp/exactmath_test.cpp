// SPDX-License-Identifier: GPL-2.0-or-later
// exp2, log10 and hypot must give the nearest double to the true value on
// every target. The rows below are arguments where one of the targets' own
// maths libraries (glibc on x86-64, i386 or aarch64, the Windows runtime)
// misrounds; the expected values were worked out to 50 digits in decimal
// arithmetic (hypot's exactly, in rational arithmetic).
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "exactmath.h"

namespace {

uint64_t bitsOf(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

struct Row {
    double argument, expected;
};

TEST(ExactMath, RoundsCorrectlyWhereTheTargetsLibrariesDoNot) {
    const Row exp2Rows[] = {
        {0x1.0bcp-5, 0x1.05ddaacdf78ecp+0},
        {0x1.284p-3, 0x1.1affc0b7ded89p+0},
        {0x1.91d8p-2, 0x1.5006723a9d79dp+0},
        {0x1.f33p-2, 0x1.66e9905e66920p+0},
        {0x1.6fa8p-2, 0x1.48569bde355ffp+0},
        {0x1.d808p-2, 0x1.60600414f84bdp+0},
        {0x1.8544p-1, 0x1.b19e7beced409p+0},
        {0x1.6035630p+2, 0x1.6adb77b8b68c7p+5},
        {0x1.0e79884p+3, 0x1.5e45db659bed7p+8},
        {0x1.ffep+9, 0x1.ae89f995ad3adp+1023},
        {0x1p-60, 1.0},
        {-0x1p-60, 1.0},
        // Just beside an integer and beside a half: the splits of the argument.
        {0x1.7fffffffffffep+1, 0x1.ffffffffffffap+2},
        {-0x1.bffffffffffffp+2, 0x1.0000000000003p-7},
        {0x1.0000000002p-1, 0x1.6a09e667f4b7cp+0},
        {-0x1.0000000002p-1, 0x1.6a09e667f2c1dp-1},
    };
    for (const Row& row : exp2Rows)
        EXPECT_EQ(bitsOf(exactmath::exp2(row.argument)), bitsOf(row.expected))
            << std::hexfloat << row.argument;

    const Row log10Rows[] = {
        {0x1.b174d6p-2, -0x1.7e50a77d4c183p-2},
        {0x1.75443ap+47, 0x1.c9fd737c6899fp+3},
        {0x1.6f3358p-1, -0x1.27a9b050cbb53p-3},
        {0x1.3debcep-4, -0x1.1c2b9e905c009p+0},
        {0x1.747fdep+57, 0x1.15254147e31a7p+4},
        {0x1.80d126p+57, 0x1.155f2026c4d2fp+4},
        {0x1.3934ccp-10, -0x1.761b5874200ddp+1},
        {0x1.6e3f2p-91, -0x1.b3cfa6994b189p+4},
        {0x1.8010bep-70, -0x1.4e55bf64626adp+4},
        {0x1p-1074, -0x1.434e6420f4374p+8},
        {DBL_MAX, 0x1.34413509f79ffp+8},
        {0x1.0000000000001p+0, 0x1.bcb7b1526e50dp-54},
        {0x1.fffffffffffffp-1, -0x1.bcb7b1526e50fp-55},
    };
    for (const Row& row : log10Rows)
        EXPECT_EQ(bitsOf(exactmath::log10(row.argument)), bitsOf(row.expected))
            << std::hexfloat << row.argument;
}

TEST(ExactMath, HypotRoundsCorrectlyWhereTheTargetsLibrariesDoNot) {
    struct HypotRow {
        double x, y, expected;
    };
    const HypotRow rows[] = {
        // aarch64's glibc misrounds these,
        {0x1.9dec82bb108cep+1, 0x1.bb32b5a18ecc1p-1, 0x1.ac7f2dff065cep+1},
        {0x1.69d6f02ff0dd0p-2, 0x1.1a58cd53a4054p-2, 0x1.caf6b3c895689p-2},
        {-0x1.122dda9d3b398p-1, -0x1.ba5c8c15f492ap-2, 0x1.6045783aaa250p-1},
        // x86-64's these,
        {-0x1.4642653ed8c8ep+1, 0x1.6cb5912584d19p+0, 0x1.75c3309afdef9p+1},
        {0x1.7f60f5a4397c0p+1, -0x1.c2503e1b5bddep-1, 0x1.8f90f2cebba74p+1},
        {0x1.cf6034c54b8e8p-1, -0x1.d5b44e9c710cfp-1, 0x1.49e6b71617ec4p+0},
        // and far from 1, where the squares would leave the double range.
        {0x1.56e1fc2f8f359p-997, 0x1.56e1fc2f8f359p-996, 0x1.7f5ac55394353p-996},
        {0x1.56e1fc2f8f359p+1000, 0x1.56e1fc2f8f359p+1001, 0x1.7f5ac55394353p+1001},
    };
    for (const HypotRow& row : rows) {
        EXPECT_EQ(bitsOf(exactmath::hypot(row.x, row.y)), bitsOf(row.expected))
            << std::hexfloat << row.x << " " << row.y;
        EXPECT_EQ(bitsOf(exactmath::hypot(row.y, row.x)), bitsOf(row.expected))
            << std::hexfloat << row.x << " " << row.y;
    }
}

TEST(ExactMath, HypotExactResultsAndEdges) {
    // 3-4-5 and 5-12-13 triangles at every scale, subnormals included.
    for (int k = -1074; k <= 1019; ++k) {
        ASSERT_EQ(exactmath::hypot(std::ldexp(3.0, k), std::ldexp(4.0, k)), std::ldexp(5.0, k))
            << k;
        ASSERT_EQ(exactmath::hypot(std::ldexp(-12.0, k), std::ldexp(5.0, k)), std::ldexp(13.0, k))
            << k;
    }
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(exactmath::hypot(0.0, -0.0), 0.0);
    EXPECT_EQ(exactmath::hypot(-2.5, 0.0), 2.5);
    EXPECT_EQ(exactmath::hypot(1.0, 0x1p-27), 1.0);  // the added 2^-55 is below half an ulp
    // 1 + 2^-53 - 2^-107...: just below halfway to the next double.
    EXPECT_EQ(exactmath::hypot(1.0, 0x1p-26), 1.0);
    EXPECT_EQ(exactmath::hypot(1.0 + 0x1p-52, 0x1p-26), 1.0 + 0x1p-52);
    EXPECT_EQ(exactmath::hypot(DBL_MAX, 0.0), DBL_MAX);
    EXPECT_EQ(exactmath::hypot(DBL_MAX, DBL_MAX), inf);
    EXPECT_EQ(exactmath::hypot(DBL_MIN, DBL_MIN), std::sqrt(2.0) * DBL_MIN);
    EXPECT_EQ(exactmath::hypot(0x1p-1074, 0x1p-1074), 0x1p-1074);
    EXPECT_EQ(exactmath::hypot(-inf, nan), inf);
    EXPECT_EQ(exactmath::hypot(nan, inf), inf);
    EXPECT_TRUE(std::isnan(exactmath::hypot(nan, 1.0)));
    EXPECT_TRUE(std::isnan(exactmath::hypot(0.0, nan)));
}

TEST(ExactMath, ExactResultsAndEdges) {
    // Integer powers of two, and 2^(k + 1/2) = sqrt(2) 2^k, whose correctly
    // rounded value IEEE's square root gives.
    for (int k = -1022; k <= 1023; ++k) {
        ASSERT_EQ(exactmath::exp2(k), std::ldexp(1.0, k)) << k;
        if (k < 1023) {
            ASSERT_EQ(exactmath::exp2(k + 0.5), std::ldexp(std::sqrt(2.0), k)) << k;
        }
    }
    EXPECT_EQ(exactmath::exp2(-1074.0), 0x1p-1074);
    EXPECT_EQ(exactmath::exp2(1024.0), std::numeric_limits<double>::infinity());
    EXPECT_EQ(exactmath::exp2(std::numeric_limits<double>::infinity()),
              std::numeric_limits<double>::infinity());
    EXPECT_EQ(exactmath::exp2(-std::numeric_limits<double>::infinity()), 0.0);
    EXPECT_EQ(exactmath::exp2(-2000.0), 0.0);
    EXPECT_TRUE(std::isnan(exactmath::exp2(std::numeric_limits<double>::quiet_NaN())));

    // Powers of ten that are doubles give their exponent exactly.
    double power = 1.0;
    for (int k = 0; k <= 22; ++k, power *= 10.0)
        ASSERT_EQ(exactmath::log10(power), static_cast<double>(k)) << k;
    EXPECT_EQ(exactmath::log10(0.0), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(exactmath::log10(-0.0), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(exactmath::log10(std::numeric_limits<double>::infinity()),
              std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(exactmath::log10(-1.0)));
    EXPECT_TRUE(std::isnan(exactmath::log10(std::numeric_limits<double>::quiet_NaN())));
}

#if defined(__x86_64__) && defined(__linux__) && LDBL_MANT_DIG == 64
// Over the whole range, against the 64-bit-mantissa results of the x87
// long double functions: rounding those to double gives the nearest double
// except where they lie within a few of their own ulps of a midpoint between
// two doubles; such arguments are skipped.
bool roundsUnambiguously(long double reference) {
    const double nearest = static_cast<double>(reference);
    const long double next = static_cast<long double>(
        std::nextafter(nearest, reference > nearest ? std::numeric_limits<double>::infinity()
                                                    : -std::numeric_limits<double>::infinity()));
    const long double midpoint = (static_cast<long double>(nearest) + next) / 2;
    return std::fabs(reference - midpoint) > 8 * std::fabs(reference) * LDBL_EPSILON;
}

// The 64-bit xorshift generator (13, 7, 17): seeded arguments.
struct Xorshift64 {
    uint64_t state;
    uint64_t operator()() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
};

TEST(ExactMath, AgreesWithLongDoubleOverTheRange) {
    Xorshift64 next{0x9E3779B97F4A7C15ull};
    int checked = 0;
    for (int i = 0; i < 300000; ++i) {
        // Arguments of exp2 with normal results: 0..14 (Orbitone's range) and
        // the whole normal range.
        const double unit = static_cast<double>(next() >> 11) * 0x1p-53;
        const double y = i % 2 ? 14.0 * unit : -1022.0 + 2045.0 * unit;
        const long double e = std::exp2l(static_cast<long double>(y));
        if (roundsUnambiguously(e)) {
            ASSERT_EQ(bitsOf(exactmath::exp2(y)), bitsOf(static_cast<double>(e)))
                << std::hexfloat << y;
            ++checked;
        }
        // Arguments of log10: any positive finite double, subnormals too.
        const uint64_t bits = next() % 0x7FF0000000000000ull + 1;
        double x;
        std::memcpy(&x, &bits, sizeof x);
        const long double l = std::log10(static_cast<long double>(x));
        if (roundsUnambiguously(l)) {
            ASSERT_EQ(bitsOf(exactmath::log10(x)), bitsOf(static_cast<double>(l)))
                << std::hexfloat << x;
            ++checked;
        }
    }
    EXPECT_GT(checked, 590000);
}

TEST(ExactMath, HypotAgreesWithLongDouble) {
    Xorshift64 next{0x2545F4914F6CDD1Dull};
    int checked = 0;
    for (int i = 0; i < 300000; ++i) {
        // Both arguments of one size (Sievenest's magnitudes), and of any
        // two sizes apart by up to 2^40.
        const double x = static_cast<double>(next() >> 11) * 0x1p-51 - 2.0;
        const double scale = i % 2 ? 1.0 : std::ldexp(1.0, static_cast<int>(next() % 81) - 40);
        const double y = (static_cast<double>(next() >> 11) * 0x1p-51 - 2.0) * scale;
        const long double h = std::hypot(static_cast<long double>(x), static_cast<long double>(y));
        if (roundsUnambiguously(h)) {
            ASSERT_EQ(bitsOf(exactmath::hypot(x, y)), bitsOf(static_cast<double>(h)))
                << std::hexfloat << x << " " << y;
            ++checked;
        }
    }
    EXPECT_GT(checked, 295000);
}
#endif

}  // namespace
