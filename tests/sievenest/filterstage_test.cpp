// SPDX-License-Identifier: GPL-2.0-or-later
// One filter stage on its own: settling, limiter, thru, glide timing with
// shared counters, type changes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "filterstage.h"
#include "testing.h"

namespace {

using sievenest::FilterStage;
using sievenest::GlideCounters;
using testing_support::bitsOf;

// A frequency setting that targets grid row k.
float rowSetting(int k) { return (static_cast<float>(k) + 0.5f) / 79.0f; }

// The limiter written out pass by pass as plainly as possible.
float referenceLimit(float o) {
    double a = std::fabs(static_cast<double>(o));
    double t = 0.5;
    for (int pass = 0; pass < 5; ++pass) {
        const double d = static_cast<float>(a - t);
        if (d > 0) a = static_cast<float>(a - t * d);
        t = t + (1 - t) / 2;
        if (!(d > 0.00001)) break;
    }
    if (a > 1.0) a = 1.0;
    return static_cast<float>(o < 0 ? -a : a);
}

// A stage of type Resonant without resonator: the output is the limiter of
// the input times the output gain.
struct LimiterStage {
    FilterStage stage;
    GlideCounters counters;
    LimiterStage() { stage.setType(sievenest::kResonant); }
    float operator()(float x) { return stage.process(x, counters); }
};

}  // namespace

TEST(FilterStage, LowPassSettlesAtTheRowsGainAtZeroFrequency) {
    // Every low-pass row has unit gain at zero frequency, up to the rounding
    // of its coefficients to floats: the output settles at the input times
    // that gain (through the limiter for 1.0, which maps 1.0 to 0.75), up to
    // the rounding of the states, which the recursion amplifies by
    // 1 / (1 + a1 + a2).
    for (int k = 0; k < 80; k += 3) {
        SCOPED_TRACE(k);
        const auto& row = sievenest::coefficientTables().lowPassTable[k];
        const double gain = (double{row.b0} + row.b1 + row.b2) / (1.0 + row.a1 + row.a2);
        ASSERT_NEAR(gain, 1.0, 1e-4);
        for (const float input : {0.25f, 1.0f}) {
            FilterStage stage;
            GlideCounters counters;
            stage.setTargetsNow(rowSetting(k), 0.0f);
            float y = 0.0f;
            for (int i = 0; i < 60000; ++i) y = stage.process(input, counters);
            ASSERT_EQ(stage.frequencyRow(), k);
            const double settled = input * gain;
            const double expected = settled <= 0.5 ? settled : 0.5 * settled + 0.25;
            const double tolerance = 1.2e-7 * input / (1.0 + row.a1 + row.a2) + 1e-7;
            EXPECT_NEAR(y, expected, tolerance) << "input " << input;
        }
    }
}

TEST(FilterStage, ThruIsGainOnlyAndNeverLimited) {
    FilterStage stage;
    GlideCounters counters;
    stage.setType(sievenest::kThru);
    stage.setOutputGain(2.0f);
    EXPECT_EQ(bitsOf(stage.process(0.8f, counters)), bitsOf(1.6f));
    EXPECT_EQ(bitsOf(stage.process(-3.0f, counters)), bitsOf(-6.0f));
    // No glide either: a new target is never reached.
    stage.setTargets(1.0f, 1.0f);
    for (int i = 0; i < 1000; ++i) stage.process(0.1f, counters);
    EXPECT_EQ(stage.frequencyRow(), 19);
    EXPECT_EQ(counters.frequency, 0);
}

TEST(FilterStage, LimiterValues) {
    LimiterStage limit;
    const struct {
        float in, out;
    } table[] = {{0.0f, 0.0f},      {0.3f, 0.3f},         {0.5f, 0.5f},
                 {0.6f, 0.55f},     {0.75f, 0.625f},      {0.9f, 0.7f},
                 {1.0f, 0.75f},     {1.5f, 0.8125f},      {2.0f, 0.875f},
                 {3.0f, 0.890625f}, {10.0f, 0.94140625f}, {100.0f, 0.97064208984375f},
                 {2000.0f, 1.0f}};
    for (const auto& row : table) {
        EXPECT_EQ(bitsOf(limit(row.in)), bitsOf(row.out)) << row.in;
        EXPECT_EQ(bitsOf(limit(-row.in)), bitsOf(row.in == 0.0f ? 0.0f : -row.out)) << -row.in;
    }
    // The final limit of 1.0 is reached only from about 1062 up.
    EXPECT_LT(limit(1000.0f), 1.0f);
}

TEST(FilterStage, LimiterMatchesThePassByPassRule) {
    LimiterStage limit;
    std::vector<float> inputs = {std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity(),
                                 std::numeric_limits<float>::max(),
                                 std::numeric_limits<float>::denorm_min(),
                                 0.50001f,
                                 0.500011f,
                                 0.5000099f,
                                 1.00002f,
                                 1061.0f,
                                 1063.0f};
    for (float v = 0.4f; v < 1.2f; v = std::nextafter(v, 2.0f) + 1e-6f) inputs.push_back(v);
    for (float v = 1.0f; v < 1e6f; v *= 1.0137f) inputs.push_back(v);
    for (const float v : testing_support::noise(20000, 7, 4.0f)) inputs.push_back(v);
    for (const float v : inputs) {
        for (const float x : {v, -v}) {
            const float expected = referenceLimit(x);
            const float got = limit(x);
            if (std::isnan(expected))
                EXPECT_TRUE(std::isnan(got)) << x;
            else
                ASSERT_EQ(bitsOf(got), bitsOf(expected)) << x;
        }
    }
}

TEST(FilterStage, GlideOfTwentyRowsTakesTwentyPeriods) {
    // Built at row 19; a target 20 rows up. The first step comes at the very
    // next sample (the counter reads 0), the others 400 samples apart.
    FilterStage stage;
    GlideCounters counters;
    stage.setTargets(rowSetting(39), 0.0f);
    for (int n = 0; n < 9000; ++n) {
        stage.process(0.1f, counters);
        const int expected = 19 + std::min(20, n / 400 + 1);
        ASSERT_EQ(stage.frequencyRow(), expected) << "after sample " << n;
    }
    // The last step came at sample 7600; the counter, 1 after it, keeps
    // that value once the glide is over.
    EXPECT_EQ(counters.frequency, 1);
}

TEST(FilterStage, ResonanceGlidesFromNoResonatorToTheTopStep) {
    FilterStage stage;
    GlideCounters counters;
    stage.setSmoothingPeriod(10);
    stage.setTargets(0.25f, 1.0f);
    EXPECT_EQ(stage.resonanceStep(), -1);
    for (int n = 0; n < 300; ++n) {
        stage.process(0.1f, counters);
        ASSERT_EQ(stage.resonanceStep(), -1 + std::min(20, n / 10 + 1)) << "after sample " << n;
    }
    EXPECT_EQ(stage.frequencyRow(), 19);
}

TEST(FilterStage, StagesGlidingTogetherShareTheCounters) {
    // Two stages in cascade order (a, then b), both 20 rows from their
    // target, period 400. Both advance the counter every sample, so it
    // wraps every 200 samples, always in b: every step falls to a, at
    // samples 0, 200, ..., 3800. From then on only b counts: the counter
    // (2 after sample 3800) reaches 400 after sample 4198, and b steps at
    // 4199 and every 400 samples after.
    FilterStage a, b;
    GlideCounters counters;
    a.setTargets(rowSetting(39), 0.0f);
    b.setTargets(rowSetting(39), 0.0f);
    for (int n = 0; n < 12500; ++n) {
        b.process(a.process(0.2f, counters), counters);
        const int rowA = 19 + std::min(20, n / 200 + 1);
        const int rowB = n < 4199 ? 19 : 19 + std::min(20, (n - 4199) / 400 + 1);
        ASSERT_EQ(a.frequencyRow(), rowA) << "after sample " << n;
        ASSERT_EQ(b.frequencyRow(), rowB) << "after sample " << n;
    }
}

TEST(FilterStage, PeriodZeroOrOneStepsEverySample) {
    for (const int period : {0, 1}) {
        FilterStage stage;
        GlideCounters counters;
        stage.setSmoothingPeriod(period);
        stage.setTargets(0.0f, 0.0f);
        for (int n = 0; n < 19; ++n) {
            stage.process(0.1f, counters);
            ASSERT_EQ(stage.frequencyRow(), 18 - n) << "period " << period << " sample " << n;
        }
    }
}

TEST(FilterStage, NewTypeClearsTheStatesAndJumpsSameTypeDoesNot) {
    FilterStage stage;
    GlideCounters counters;
    const std::vector<float> signal = testing_support::noise(500, 3, 0.8f);
    for (const float x : signal) stage.process(x, counters);
    stage.setTargets(rowSetting(60), 0.5f);  // far away: a glide would take long

    // The same type again: nothing happens, the filter rings on and glides.
    stage.setType(sievenest::kLowPass);
    EXPECT_NE(stage.process(0.0f, counters), 0.0f);
    EXPECT_LT(stage.frequencyRow(), 60);

    // Another type: silent states, and the rows in use are the targets.
    stage.setType(sievenest::kBandPass);
    EXPECT_EQ(bitsOf(stage.process(0.0f, counters)), bitsOf(0.0f));
    EXPECT_EQ(stage.frequencyRow(), 60);
    EXPECT_EQ(stage.resonanceStep(), 9);
    // The first sample after the change is the band-pass row's b0 times the
    // input, through the main gain with step 9 and the resonator's b0 times
    // that, scaled by the resonator gain (everything else is zero).
    const auto& tables = sievenest::coefficientTables();
    const float x = 0.25f;
    const float y = static_cast<float>(double{tables.bandPassTable[60].b0} * x);
    const float mainGain = static_cast<float>(1.0 - 0.6 * 0.45);
    const float m = static_cast<float>(double{mainGain} * y);
    const float z = static_cast<float>(double{tables.resonatorTable[60 * 20 + 9].b0} * m);
    const float r = static_cast<float>(double{static_cast<float>(40.0 * 0.45)} * z);
    const float o = static_cast<float>(double{r} + double{m});
    stage.reset();
    EXPECT_EQ(bitsOf(stage.process(x, counters)), bitsOf(referenceLimit(o)));
}

TEST(FilterStage, ResetClearsOnlyTheStates) {
    FilterStage stage;
    GlideCounters counters;
    stage.setSmoothingPeriod(5);
    stage.setTargets(rowSetting(30), 0.0f);
    for (const float x : testing_support::noise(20, 9, 0.5f)) stage.process(x, counters);
    const int row = stage.frequencyRow();
    const GlideCounters before = counters;
    stage.reset();
    EXPECT_EQ(bitsOf(stage.process(0.0f, counters)), bitsOf(0.0f));
    EXPECT_EQ(stage.frequencyRow(), row + (before.frequency == 0 ? 1 : 0));
}

TEST(FilterStage, TargetsStayInTheTables) {
    FilterStage stage;
    const struct {
        float frequency, resonance;
        int row, step;
    } cases[] = {
        {0.0f, 0.0f, 0, -1},
        {1.0f, 1.0f, 79, 19},
        {0.5f, 0.5f, 39, 9},
        {0.99f, 0.99f, 78, 18},
        {-3.0f, -3.0f, 0, -1},
        {7.0f, 7.0f, 79, 19},
        {std::nanf(""), std::nanf(""), 0, -1},
        {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), 79, -1}};
    for (const auto& c : cases) {
        stage.setTargets(c.frequency, c.resonance);
        EXPECT_EQ(stage.targetFrequencyRow(), c.row) << c.frequency;
        EXPECT_EQ(stage.targetResonanceStep(), c.step) << c.resonance;
    }
}

TEST(FilterStage, TextsAndDisplayFrequency) {
    FilterStage stage;
    const char* const names[] = {"LowPass", "HighPass", "BandPass", "Resonant", "Thru", "-"};
    for (int type = 0; type <= 5; ++type) {
        stage.setType(type);
        EXPECT_STREQ(stage.typeName(), names[type]);
    }
    stage.setType(-3);
    EXPECT_STREQ(stage.typeName(), "-");
    stage.setTargets(0.5f, 0.0f);
    const double expected = sievenest::coefficientTables().frequencyGrid[39] * 48000.0;
    EXPECT_EQ(stage.displayFrequency(48000.0f), static_cast<float>(expected));
}
