// SPDX-License-Identifier: GPL-2.0-or-later
// The waveform tables, waveform selection and the oscillator phase rule.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "testing.h"
#include "wavetables.h"

using orbitone::advancePhase;
using orbitone::readTable;
using orbitone::waveformIndex;
using orbitone::waveformName;
using orbitone::waveTableFor;
using testing_support::bitsOf;

namespace {

enum Wave {
    kSine,
    kTriangle,
    kSquare,
    kSawUp,
    kSawDown,
    kExpUp,
    kExpDown,
    kRectSine,
    kNoise,
    kPwm,
    kCpwm,
    kQuartSquare,
    kSineCubed
};

const float* table(int k) { return waveTableFor(k); }

// Single-precision 2 pi and pi, widened, as the sine tables use them. (M_PI
// is not standard C++: the Windows run-time headers leave it out.)
constexpr double kPi = 3.14159265358979323846;
const double kTwoPiF = static_cast<double>(static_cast<float>(2.0 * kPi));
const double kPiF = static_cast<double>(static_cast<float>(kPi));

}  // namespace

TEST(OrbitoneTables, NamesAreEightCharactersAndOnlyIndices0To12Exist) {
    const char* expected[] = {"Sine    ", "Triangle", "Square  ", "Saw(up) ", "Saw(dwn)",
                              "Exp(up) ", "Exp(dwn)", "Rct.Sine", "Noise   ", "PWM     ",
                              "CPWM    ", "QuartSq.", "Sine^3  "};
    for (int k = 0; k < 13; ++k) {
        ASSERT_NE(waveformName(k), nullptr);
        EXPECT_STREQ(waveformName(k), expected[k]);
        EXPECT_NE(waveTableFor(k), nullptr);
    }
    for (int k : {-1, 13, 100, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(waveTableFor(k), nullptr) << k;
        EXPECT_EQ(waveformName(k), nullptr) << k;
    }
    EXPECT_EQ(orbitone::waveformCount, 13);
}

TEST(OrbitoneTables, EntriesAtKnownPhases) {
    // Square: +1 up to entry 2047, -1 from 2048 to 4096 inclusive.
    EXPECT_EQ(table(kSquare)[0], 1.0f);
    EXPECT_EQ(table(kSquare)[2047], 1.0f);
    EXPECT_EQ(table(kSquare)[2048], -1.0f);
    EXPECT_EQ(table(kSquare)[4096], -1.0f);
    // Triangle 0 -> +1 -> 0 -> -1 -> 0.
    const float tri[] = {0.0f, 1.0f, 0.0f, -1.0f, 0.0f};
    for (int q = 0; q <= 4; ++q) EXPECT_EQ(table(kTriangle)[q * 1024], tri[q]) << q;
    // Saws run from end to end of -1..+1.
    EXPECT_EQ(table(kSawUp)[0], -1.0f);
    EXPECT_EQ(table(kSawUp)[4096], 1.0f);
    EXPECT_EQ(table(kSawDown)[0], 1.0f);
    EXPECT_EQ(table(kSawDown)[4096], -1.0f);
    // Exp(up): -1, 2^1.5 - 3 = 2 sqrt(2) - 3, +1.
    EXPECT_EQ(table(kExpUp)[0], -1.0f);
    EXPECT_EQ(table(kExpUp)[4096], 1.0f);
    EXPECT_EQ(bitsOf(table(kExpUp)[2048]), bitsOf(static_cast<float>(2.0 * std::sqrt(2.0) - 3.0)));
    EXPECT_NEAR(table(kExpUp)[2048], -0.1716f, 1e-4f);
    // Rct.Sine: -1, 2 sin(pi/4) - 1, +1.
    EXPECT_EQ(table(kRectSine)[0], -1.0f);
    EXPECT_NEAR(table(kRectSine)[1024], 0.41421356f, 1e-6f);
    EXPECT_EQ(table(kRectSine)[2048], 1.0f);
    // Sine^3: sin(pi/4)^3 = sqrt(2)/4.
    EXPECT_NEAR(table(kSineCubed)[1024], 0.35355339f, 1e-6f);
    EXPECT_EQ(table(kSineCubed)[2048], 1.0f);
    // The single-precision 2 pi leaves the last sine entry just above 0.
    EXPECT_GT(table(kSine)[4096], 1.7e-7f);
    EXPECT_LT(table(kSine)[4096], 1.8e-7f);
}

TEST(OrbitoneTables, FormulaTablesMatchTheirFormulasAtEveryEntry) {
    for (int i = 0; i <= 4096; ++i) {
        const double b = i / 4096.0;
        // Evaluated another way than the tables are built: the rising
        // exponential through exp/log, the cube through pow, the triangle
        // and saws from the distance to the period's quarter points.
        const float sine = static_cast<float>(std::sin(kTwoPiF * b));
        const double h = std::fabs(std::sin(kPiF * b));
        const float expUp = static_cast<float>(2.0 * std::exp(b * std::log(2.0)) - 3.0);
        const float triangle =
            static_cast<float>(b < 0.75 ? 1.0 - 4.0 * std::fabs(b - 0.25) : 4.0 * (b - 1.0));
        ASSERT_EQ(bitsOf(table(kSine)[i]), bitsOf(sine)) << i;
        ASSERT_EQ(table(kTriangle)[i], triangle) << i;
        ASSERT_EQ(table(kSquare)[i], i < 2048 ? 1.0f : -1.0f) << i;
        ASSERT_EQ(table(kSawUp)[i], static_cast<float>((i - 2048) / 2048.0)) << i;
        ASSERT_EQ(table(kSawDown)[i], static_cast<float>((2048 - i) / 2048.0)) << i;
        ASSERT_NEAR(table(kExpUp)[i], expUp, 1.2e-7f) << i;
        ASSERT_EQ(bitsOf(table(kExpDown)[i]), bitsOf(-table(kExpUp)[i])) << i;
        ASSERT_EQ(bitsOf(table(kRectSine)[i]), bitsOf(static_cast<float>(2.0 * h - 1.0))) << i;
        ASSERT_EQ(bitsOf(table(kSineCubed)[i]), bitsOf(static_cast<float>(std::pow(h, 3.0)))) << i;
        ASSERT_GE(table(kSineCubed)[i], 0.0f) << i;
    }
}

TEST(OrbitoneTables, AddedShapesStayInRangeAndDifferAsNamed) {
    for (int k = 0; k < 13; ++k)
        for (int i = 0; i <= 4096; ++i) {
            ASSERT_GE(table(k)[i], -1.0f) << k << " " << i;
            ASSERT_LE(table(k)[i], 1.0f) << k << " " << i;
        }

    // PWM: a quarter-period pulse at the start of the period.
    for (int i = 0; i <= 4096; ++i) ASSERT_EQ(table(kPwm)[i], i < 1024 ? 1.0f : -1.0f) << i;
    // CPWM: an eighth-period pulse centred on entry 2048.
    for (int i = 0; i <= 4096; ++i)
        ASSERT_EQ(table(kCpwm)[i], (i >= 1792 && i < 2304) ? 1.0f : -1.0f) << i;
    // QuartSq.: +1, 0, -1, 0 by quarters; unlike Square it rests at 0 half the time.
    const float quarters[] = {1.0f, 0.0f, -1.0f, 0.0f, 0.0f};
    for (int i = 0; i <= 4096; ++i) ASSERT_EQ(table(kQuartSquare)[i], quarters[i / 1024]) << i;

    // Noise: one period of a repeating sequence, spread over -1..+1 with a
    // mean near 0 and the variance of a uniform distribution (1/3).
    const float* noise = table(kNoise);
    EXPECT_EQ(bitsOf(noise[4096]), bitsOf(noise[0]));
    double sum = 0.0, squares = 0.0;
    int below = 0;
    for (int i = 0; i < 4096; ++i) {
        sum += noise[i];
        squares += static_cast<double>(noise[i]) * noise[i];
        if (noise[i] < 0.0f) ++below;
    }
    EXPECT_NEAR(sum / 4096.0, 0.0, 0.05);
    EXPECT_NEAR(squares / 4096.0, 1.0 / 3.0, 0.03);
    EXPECT_NEAR(below, 2048, 150);
    int repeats = 0;
    for (int i = 1; i < 4096; ++i)
        if (noise[i] == noise[i - 1]) ++repeats;
    EXPECT_LT(repeats, 3);
}

TEST(OrbitoneTables, NoiseIsTheSeededGenerator) {
    // 32-bit LCG from seed 0x4F726274, top 24 bits scaled onto -1..+1.
    uint32_t state = 0x4F726274u;
    for (int i = 0; i < 4096; ++i) {
        state = state * 1664525u + 1013904223u;
        const double u = static_cast<double>(state >> 8);
        ASSERT_EQ(bitsOf(table(kNoise)[i]),
                  bitsOf(static_cast<float>((2.0 * u - 16777215.0) / 16777215.0)))
            << i;
    }
}

TEST(OrbitoneWaveformIndex, Thresholds) {
    struct Case {
        float value;
        int32_t index;
    };
    const Case cases[] = {
        {0.0f, 0},    {0.04f, 0},  {0.05f, 1},  {0.5f, 6},   {0.7f, 8},
        {0.959f, 11}, {0.96f, 12}, {1.0f, 12},  {-0.0f, 0},  {-0.04f, 0},
        {-0.05f, 0},  {-0.1f, 0},  {-0.2f, -1}, {1.05f, 13}, {2.0f, 24},
    };
    for (const Case& c : cases) EXPECT_EQ(waveformIndex(c.value), c.index) << c.value;
    // Just below and at each boundary (k - 0.49) / 12.
    for (int k = 1; k <= 12; ++k) {
        const double boundary = (k - static_cast<double>(0.49f)) / 12.0;
        const float at = std::nextafter(static_cast<float>(boundary), 2.0f);
        const float below = std::nextafter(static_cast<float>(boundary), -2.0f);
        EXPECT_EQ(waveformIndex(at), k) << k;
        EXPECT_EQ(waveformIndex(below), k - 1) << k;
    }
}

TEST(OrbitoneWaveformIndex, ValuesNoWaveformNamesStayPlainIntegers) {
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(waveformIndex(std::numeric_limits<float>::quiet_NaN()), -1);
    EXPECT_EQ(waveformIndex(inf), INT32_MAX);
    EXPECT_EQ(waveformIndex(-inf), INT32_MIN);
    EXPECT_EQ(waveformIndex(1e30f), INT32_MAX);
    EXPECT_EQ(waveformIndex(-1e30f), INT32_MIN);
}

TEST(OrbitonePhase, StepsForKnownFrequencies) {
    // Half an entry below the end plus one entry: exceeds 4096 once.
    EXPECT_EQ(advancePhase(4095.5f, 1.0f), 0.5f);
    EXPECT_EQ(readTable(table(kSawUp), 0.5f), table(kSawUp)[0]);
    // Below zero: 4096 is added once.
    EXPECT_EQ(advancePhase(0.25f, -0.5f), 4095.75f);
    EXPECT_EQ(readTable(table(kSawUp), 4095.75f), table(kSawUp)[4095]);
    // Exactly 4096 stays and reads the last entry.
    EXPECT_EQ(advancePhase(4095.0f, 1.0f), 4096.0f);
    EXPECT_EQ(readTable(table(kSquare), 4096.0f), -1.0f);
    // The largest steps the single correction covers.
    EXPECT_EQ(advancePhase(4096.0f, 4096.0f), 4096.0f);
    EXPECT_EQ(advancePhase(0.0f, -4096.0f), 0.0f);
    EXPECT_EQ(advancePhase(100.0f, 4096.0f), 100.0f);
    EXPECT_EQ(advancePhase(100.0f, -4096.0f), 100.0f);
}

TEST(OrbitonePhase, LargeStepsAreReducedModulo4096) {
    struct Case {
        float phase, step, expected;
    };
    const Case cases[] = {
        {10.0f, 8192.5f, 10.5f},                           // two periods and a half entry
        {0.0f, 8388.608f, std::fmod(8388.608f, 4096.0f)},  // 16384 Hz at 8000 Hz
        {4000.0f, 9000.0f, 4000.0f + 9000.0f - 3.0f * 4096.0f},
        {5.0f, -8200.0f, 5.0f - 8200.0f + 3.0f * 4096.0f},
        {0.0f, -12288.0f, 0.0f},
        {0.0f, 1e30f, std::fmod(1e30f, 4096.0f)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bitsOf(advancePhase(c.phase, c.step)), bitsOf(c.expected))
            << c.phase << " + " << c.step;
}

TEST(OrbitonePhase, NonFiniteStepsResetThePhase) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float step : {inf, -inf, nan}) EXPECT_EQ(bitsOf(advancePhase(1234.5f, step)), 0u);
}

TEST(OrbitonePhase, FuzzOfExtremeStepsKeepsEveryIndexInRange) {
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> specials = {0.0f,
                                         -0.0f,
                                         4096.0f,
                                         -4096.0f,
                                         4096.0001f,
                                         -4096.0001f,
                                         8192.0f,
                                         -8192.0f,
                                         8388.608f,
                                         -8388.608f,
                                         1e30f,
                                         -1e30f,
                                         std::numeric_limits<float>::max(),
                                         -std::numeric_limits<float>::max(),
                                         std::numeric_limits<float>::denorm_min(),
                                         -std::numeric_limits<float>::denorm_min(),
                                         inf,
                                         -inf,
                                         std::numeric_limits<float>::quiet_NaN(),
                                         1e-30f,
                                         -1e-30f};
    const std::vector<float> random = testing_support::noise(20000, 77u);
    float phase = 0.0f;
    const float* saw = table(kSawUp);
    for (size_t i = 0; i < random.size(); ++i) {
        // Steps of every magnitude from 1e-38 to 1e38, either sign, mixed
        // with the special values.
        float step = (i % 3 == 0) ? specials[i % specials.size()]
                                  : random[i] * std::pow(10.0f, static_cast<float>(i % 77) - 38.0f);
        phase = advancePhase(phase, step);
        ASSERT_GE(phase, 0.0f) << i;
        ASSERT_LE(phase, 4096.0f) << i;
        const float value = readTable(saw, phase);
        ASSERT_EQ(value, saw[static_cast<int>(phase)]);
    }
}

namespace {

// The plain rule, one step after another.
float plainSteps(float p, const std::vector<float>& steps, std::vector<float>& out) {
    out.resize(steps.size());
    for (size_t i = 0; i < steps.size(); ++i) out[i] = p = advancePhase(p, steps[i]);
    return p;
}

// Steps that make the fast paths work hard: tiny and huge, exact binade
// sizes, halfway cases between two multiples of a binade's ulp (ties), and
// steps that leave the table.
std::vector<float> awkwardSteps() {
    std::vector<float> steps = {0.0464399f,   0.5f,          1.0f,       11.888616f, 15.999999f,
                                16.0f,        31.4f,         1521.7429f, 4096.0f,    8388.608f,
                                1e-7f,        3e-5f,         0x1p-12f,   0x1p-13f,   0x1.8p-12f,
                                0x1.0008p+0f, 0x1.000002p-1f};
    // Ties: a step whose lowest set bit is half the ulp of the binade the
    // phase is in, e.g. 2^-13 + 2^-12 k in [2048, 4096) where u = 2^-12.
    for (int e = 0; e < 12; ++e)
        for (float k : {1.0f, 3.0f, 101.0f}) steps.push_back(std::ldexp(k + 0.5f, e - 23));
    return steps;
}

}  // namespace

TEST(OrbitonePhase, ManyStepsAtOnceEqualTheRuleStepByStep) {
    const std::vector<float> starts = {0.0f,     1e-30f,  0.1f,    0.37f,      1.0f,   100.0f,
                                       2047.99f, 2048.0f, 4000.0f, 4095.9998f, 4096.0f};
    for (float step : awkwardSteps()) {
        for (float start : starts) {
            for (int32_t n : {0, 1, 3, 4, 5, 64, 1000}) {
                const std::vector<float> steps(static_cast<size_t>(n), step);
                std::vector<float> expected;
                const float last = plainSteps(start, steps, expected);
                std::vector<float> out(steps.size() + 1, -1.0f);
                orbitone::PhaseRun run;
                ASSERT_EQ(bitsOf(orbitone::advancePhasesBy(start, step, out.data(), n, run)),
                          bitsOf(last))
                    << start << " by " << step << " x" << n;
                for (int32_t i = 0; i < n; ++i)
                    ASSERT_EQ(bitsOf(out[i]), bitsOf(expected[i]))
                        << start << " by " << step << " step " << i;
                orbitone::PhaseRun skipRun;
                ASSERT_EQ(bitsOf(orbitone::skipPhasesBy(start, step, n, skipRun)), bitsOf(last))
                    << start << " by " << step << " x" << n;
                ASSERT_EQ(bitsOf(orbitone::advancePhases(start, steps.data(), out.data(), n)),
                          bitsOf(last));
                for (int32_t i = 0; i < n; ++i) ASSERT_EQ(bitsOf(out[i]), bitsOf(expected[i]));
            }
        }
    }
}

TEST(OrbitonePhase, RunsCarriedAcrossCallsStayExact) {
    // A long LFO-like sequence cut into uneven pieces, the step changing now
    // and then and the phase restarted at 0 twice, with one run state.
    const std::vector<float> random = testing_support::noise(400, 9u);
    orbitone::PhaseRun run;
    float p = 0.0f, reference = 0.0f;
    float step = 0.0464399f;
    std::vector<float> out(300);
    for (size_t piece = 0; piece < random.size(); ++piece) {
        if (piece % 50 == 49) step = std::fabs(random[piece]) * 3.0f;
        if (piece == 120 || piece == 300) p = reference = 0.0f;  // restart (run kept on purpose)
        const int32_t n = 1 + static_cast<int32_t>(std::fabs(random[piece]) * 290.0f);
        const bool skip = piece % 3 == 0;
        p = skip ? orbitone::skipPhasesBy(p, step, n, run)
                 : orbitone::advancePhasesBy(p, step, out.data(), n, run);
        for (int32_t i = 0; i < n; ++i) {
            reference = advancePhase(reference, step);
            if (!skip) {
                ASSERT_EQ(bitsOf(out[i]), bitsOf(reference)) << piece << " " << i;
            }
        }
        ASSERT_EQ(bitsOf(p), bitsOf(reference)) << piece;
    }
}

TEST(OrbitonePhase, VaryingStepsEqualTheRule) {
    const std::vector<float> random = testing_support::noise(5000, 13u);
    for (float scale : {0.01f, 12.0f, 40.0f, 2000.0f, 9000.0f}) {
        std::vector<float> steps(random.size());
        for (size_t i = 0; i < steps.size(); ++i) steps[i] = random[i] * scale;
        steps[100] = std::numeric_limits<float>::infinity();
        steps[200] = std::numeric_limits<float>::quiet_NaN();
        std::vector<float> expected, out(steps.size());
        const float last = plainSteps(17.0f, steps, expected);
        EXPECT_EQ(bitsOf(orbitone::advancePhases(17.0f, steps.data(), out.data(),
                                                 static_cast<int32_t>(steps.size()))),
                  bitsOf(last));
        for (size_t i = 0; i < steps.size(); ++i)
            ASSERT_EQ(bitsOf(out[i]), bitsOf(expected[i])) << scale << " " << i;
    }
}
