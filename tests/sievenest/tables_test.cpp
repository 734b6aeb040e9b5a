// SPDX-License-Identifier: GPL-2.0-or-later
// The coefficient tables: grid values, known reference rows, and
// the structural facts of every row, evaluated here from the stored floats.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "coefficienttables.h"

namespace {

using sievenest::BiquadRow;
using sievenest::coefficientTables;
using Complex = std::complex<double>;

const double kPi = 3.14159265358979323846;

// Distance of two floats in representable steps (both finite).
int64_t floatSteps(float a, float b) {
    auto ordered = [](float v) {
        int32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        return bits < 0 ? -static_cast<int64_t>(bits & 0x7fffffff) : static_cast<int64_t>(bits);
    };
    return std::llabs(ordered(a) - ordered(b));
}

// Grid position frequency, written another way: 10^x - 1 = expm1(x ln 10).
double position(double p) { return std::expm1(p / 90.0 * std::log(10.0)) / 18.0; }

// A position's frequency with six decimals, rounded by the C library's
// decimal printing; positions 60 and 79.5 carry their tuned edges.
double edge(double p) {
    if (p == 60.0) return 0.202311;
    if (p == 79.5) return 0.369124;
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", position(p));
    return std::strtod(text, nullptr);
}

// Half the gap to the neighbouring floats: the largest rounding error of v.
double halfStep(float v) {
    const double up = std::nextafter(v, INFINITY) - static_cast<double>(v);
    const double down = static_cast<double>(v) - std::nextafter(v, -INFINITY);
    return 0.5 * std::max(std::fabs(up), std::fabs(down));
}

// |H| of a stored row at z, and how far rounding the row's six values to
// floats can move it (first order): a unit-gain design must land within.
struct Gain {
    double magnitude;
    double tolerance;
};

Gain gainAt(const BiquadRow& row, Complex z) {
    const Complex numerator = (double{row.b0} * z + double{row.b1}) * z + double{row.b2};
    const Complex denominator = (z + double{row.a1}) * z + double{row.a2};
    const double nErr = halfStep(row.b0) + halfStep(row.b1) + halfStep(row.b2);
    const double dErr = halfStep(row.a1) + halfStep(row.a2);
    const double magnitude = std::abs(numerator / denominator);
    return {magnitude,
            magnitude * (nErr / std::abs(numerator) + dErr / std::abs(denominator)) * 1.01 + 1e-12};
}

// Both poles strictly inside the unit circle.
bool stable(const BiquadRow& row) {
    return std::fabs(row.a2) < 1.0f && std::fabs(row.a1) < 1.0f + row.a2;
}

}  // namespace

TEST(CoefficientTables, GridIsThePositionFunction) {
    const auto& tables = coefficientTables();
    for (int k = 0; k < 80; ++k)
        EXPECT_LE(floatSteps(tables.frequencyGrid[k], static_cast<float>(position(k + 5))), 1)
            << "grid " << k;
    const struct {
        int row;
        double value, hertz;
    } reference[] = {{0, 0.0075813, 334.3}, {39, 0.1156889, 5101.9}, {79, 0.4209422, 18563.6}};
    for (const auto& d : reference) {
        EXPECT_NEAR(tables.frequencyGrid[d.row], d.value, 1e-7) << "grid " << d.row;
        // The hertz figures were rounded from the rounded grid values.
        EXPECT_NEAR(tables.frequencyGrid[d.row] * 44100.0, d.hertz, 0.06) << "grid " << d.row;
    }
}

TEST(CoefficientTables, ReferenceRowsWithinOneFloatStep) {
    const auto& t = coefficientTables();
    const struct {
        const char* name;
        const BiquadRow& row;
        float b0, b1, b2, a1, a2;
    } cases[] = {
        {"low-pass 0", t.lowPassTable[0], 0.000609290728f, 0.00121858134f, 0.000609290728f,
         -1.94662845f, 0.949065685f},
        {"low-pass 79", t.lowPassTable[79], 0.76286912f, 1.52573824f, 0.76286912f, 1.43673408f,
         0.614742458f},
        {"high-pass 0", t.highPassTable[0], 0.97634089f, -1.95268178f, 0.97634089f, -1.95167685f,
         0.953686833f},
        {"high-pass 79", t.highPassTable[79], 0.0525518321f, -0.105103664f, 0.0525518321f,
         1.37714839f, 0.587355673f},
        {"band-pass 0", t.bandPassTable[0], 0.233124465f, 0.0f, -0.233124465f, -1.53404093f,
         0.543162882f},
        {"band-pass 79", t.bandPassTable[79], 0.617282093f, 0.0f, -0.617282093f, 0.485131413f,
         -0.228326723f},
        {"resonator 0/0", t.resonatorTable[0], 0.00107650529f, 0.0f, -0.00107650529f, -1.99558103f,
         0.997846961f},
        {"resonator 40/19", t.resonatorTable[20 * 40 + 19], 0.0125466352f, 0.0f, -0.0125466352f,
         -1.43856585f, 0.974906743f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_LE(floatSteps(c.row.b0, c.b0), 1);
        EXPECT_LE(floatSteps(c.row.b1, c.b1), 1);
        EXPECT_LE(floatSteps(c.row.b2, c.b2), 1);
        EXPECT_EQ(c.row.a0, 1.0f);
        EXPECT_LE(floatSteps(c.row.a1, c.a1), 1);
        EXPECT_LE(floatSteps(c.row.a2, c.a2), 1);
    }
}

TEST(CoefficientTables, BandPassEdges) {
    const struct {
        int row;
        double lower, upper;
    } reference[] = {{0, 0.005594, 0.053186}, {79, 0.222882, 0.439584}};
    for (const auto& d : reference) {
        EXPECT_EQ(sievenest::design::bandPassLowerEdge(d.row), d.lower);
        EXPECT_EQ(sievenest::design::bandPassUpperEdge(d.row), d.upper);
    }
    for (int k = 0; k < 80; ++k) {
        EXPECT_EQ(sievenest::design::bandPassLowerEdge(k), edge(3.75 + 0.75 * k)) << k;
        EXPECT_EQ(sievenest::design::bandPassUpperEdge(k), edge(26.25 + 0.75 * k)) << k;
    }
}

TEST(CoefficientTables, LowPassRowsHaveUnitGainAtZeroFrequency) {
    for (int k = 0; k < 80; ++k) {
        SCOPED_TRACE(k);
        const BiquadRow& row = coefficientTables().lowPassTable[k];
        EXPECT_EQ(row.b0, row.b2);
        EXPECT_EQ(row.b0, row.b1 / 2.0f);
        EXPECT_EQ(row.a0, 1.0f);
        EXPECT_TRUE(stable(row));
        const Gain g = gainAt(row, 1.0);
        EXPECT_NEAR(g.magnitude, 1.0, g.tolerance);
    }
}

TEST(CoefficientTables, HighPassRowsHaveUnitGainAtNyquist) {
    for (int k = 0; k < 80; ++k) {
        SCOPED_TRACE(k);
        const BiquadRow& row = coefficientTables().highPassTable[k];
        EXPECT_EQ(row.b0, row.b2);
        EXPECT_EQ(row.b0, -row.b1 / 2.0f);
        EXPECT_EQ(row.a0, 1.0f);
        EXPECT_TRUE(stable(row));
        const Gain g = gainAt(row, -1.0);
        EXPECT_NEAR(g.magnitude, 1.0, g.tolerance);
    }
}

TEST(CoefficientTables, BandPassRowsHaveUnitGainBetweenTheirEdges) {
    for (int k = 0; k < 80; ++k) {
        SCOPED_TRACE(k);
        const BiquadRow& row = coefficientTables().bandPassTable[k];
        EXPECT_EQ(row.b1, 0.0f);
        EXPECT_EQ(row.b2, -row.b0);
        EXPECT_EQ(row.a0, 1.0f);
        EXPECT_TRUE(stable(row));
        const double middle = kPi * (edge(3.75 + 0.75 * k) + edge(26.25 + 0.75 * k));
        const Gain g = gainAt(row, std::polar(1.0, middle));
        EXPECT_NEAR(g.magnitude, 1.0, g.tolerance);
    }
    // Near the top of the grid the band is so wide that the poles are real.
    const BiquadRow& top = coefficientTables().bandPassTable[79];
    EXPECT_LT(top.a2, 0.0f);
    EXPECT_GT(double{top.a1} * top.a1 - 4.0 * top.a2, 0.0);
}

TEST(CoefficientTables, ResonatorRowsPeakAtOneAndNarrowWithResonance) {
    for (int k = 0; k < 80; ++k) {
        const double theta = 2.0 * kPi * edge(k + 5);
        double previousSide = 2.0;
        for (int r = 0; r < 20; ++r) {
            SCOPED_TRACE(::testing::Message() << "k " << k << " r " << r);
            const BiquadRow& row = coefficientTables().resonatorTable[20 * k + r];
            EXPECT_EQ(row.b1, 0.0f);
            EXPECT_EQ(row.b2, -row.b0);
            EXPECT_EQ(row.a0, 1.0f);
            EXPECT_TRUE(stable(row));
            const Gain peak = gainAt(row, std::polar(1.0, theta));
            EXPECT_NEAR(peak.magnitude, 1.0, peak.tolerance);
            // The response falls away on both sides of the peak, and a
            // higher step leaves less of it a little way off.
            const double below = gainAt(row, std::polar(1.0, theta * 0.97)).magnitude;
            const double above = gainAt(row, std::polar(1.0, theta * 1.03)).magnitude;
            EXPECT_LT(below, peak.magnitude);
            EXPECT_LT(above, peak.magnitude);
            EXPECT_LT(above, previousSide);
            previousSide = above;
        }
    }
}

TEST(CoefficientTables, ConcurrentFirstUseDesignsOnce) {
    // Each test runs in its own process, so this is the tables' first use.
    const sievenest::CoefficientTables* seen[2] = {nullptr, nullptr};
    float sample[2] = {0.0f, 0.0f};
    std::thread other([&] {
        seen[1] = &coefficientTables();
        sample[1] = seen[1]->resonatorTable[1599].a1;
    });
    seen[0] = &coefficientTables();
    sample[0] = seen[0]->resonatorTable[1599].a1;
    other.join();
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(sample[0], sample[1]);
    EXPECT_NE(sample[0], 0.0f);
}
