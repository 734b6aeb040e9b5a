// SPDX-License-Identifier: GPL-2.0-or-later
#include "kneecrush.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "testing.h"

namespace {

using testing_support::bitsOf;

struct Settings {
    float boost = 0.0f;  // host values
    float knee = 0.5f;
    float hardness = 0.0f;
};

std::unique_ptr<KneecrushEffect> make(const Settings& s) {
    auto effect = std::make_unique<KneecrushEffect>();
    effect->setParameter(0, s.boost);
    effect->setParameter(1, s.knee);
    effect->setParameter(2, s.hardness);
    return effect;
}

// Runs one sample on both channels through processReplacing.
float shape(KneecrushEffect& effect, float x) {
    float left[1] = {x}, right[1] = {x};
    float outLeft[1] = {123.0f}, outRight[1] = {456.0f};
    float* in[2] = {left, right};
    float* out[2] = {outLeft, outRight};
    effect.processReplacing(in, out, 1);
    EXPECT_EQ(bitsOf(outLeft[0]), bitsOf(outRight[0]));
    return outLeft[0];
}

TEST(KneecrushCurve, WorkedExamples) {
    const struct {
        Settings settings;
        float input;
        float expected;
    } exact[] = {
        {{}, 0.4f, 0.4f},
        {{}, 0.5f, 0.5f},
        {{}, 0.8f, 0.6875f},
        {{}, 1.0f, 0.75f},
        {{}, -1.0f, -0.75f},
        {{}, 2.0f, 0.875f},
        {{0.0f, 0.0f, 0.0f}, 1.0f, 0.5f},
        {{0.0f, 1.0f, 0.5f}, 1.5f, 1.0f},
        {{0.0f, 1.0f, 1.0f}, 1.5f, 1.0f},
        {{0.0f, 1.0f, 1.0f}, -1.5f, -1.0f},
        {{0.0f, 0.5f, 1.0f}, 0.9f, 0.5f},
        {{0.0f, 0.5f, 1.0f}, -3.0f, -0.5f},
        {{}, 0.0f, 0.0f},
    };
    for (const auto& c : exact) {
        auto effect = make(c.settings);
        EXPECT_EQ(shape(*effect, c.input), c.expected) << "input " << c.input;
    }
    // Examples given to float precision.
    EXPECT_FLOAT_EQ(shape(*make({1.0f, 0.5f, 0.0f}), 0.1f), static_cast<float>(1.0 - 0.25 / 1.1));
    EXPECT_FLOAT_EQ(shape(*make({0.2f, 0.5f, 0.5f}), 0.3f), static_cast<float>(1.0 - 0.25 / 0.7));
    EXPECT_FLOAT_EQ(shape(*make({0.0f, 0.0f, 0.0f}), 0.5f), 1.0f / 3.0f);
}

// The curve evaluated another way, (den - w^2) / den in long double, agrees
// to within one float step everywhere; shape facts hold exactly.
TEST(KneecrushCurve, MatchesAnIndependentEvaluationAndKeepsItsShape) {
    const float knees[] = {0.0f, 0.1f, 0.5f, 0.9f, 1.0f};
    const float hards[] = {0.0f, 0.3f, 0.75f, 1.0f};
    const std::vector<float> inputs = testing_support::noise(400, 7, 3.0f);
    for (float k : knees)
        for (float h : hards) {
            auto effect = make({0.3f, k, h});
            const float boost = static_cast<float>(0.3 * 10.0 + 1.0);
            for (float x : inputs) {
                const float y = shape(*effect, x);
                EXPECT_EQ(bitsOf(shape(*effect, -x)), bitsOf(-y)) << "odd symmetry";
                EXPECT_LE(std::fabs(y), 1.0f);
                const float a = x * boost;
                const float m = std::fabs(a);
                if (m <= k) {
                    EXPECT_EQ(bitsOf(y), bitsOf(a));
                    continue;
                }
                const long double w = 1.0L - k, s = 1.0L - h, d = m - k;
                const long double den = w + s * d;
                const long double ref = den == 0 ? 1.0L : (den - w * w) / den;
                const float expected = static_cast<float>(a > 0 ? ref : -ref);
                EXPECT_NEAR(y, expected, std::ldexp(1.0f, -23))
                    << "x " << x << " k " << k << " h " << h;
                if (h == 1.0f) {
                    EXPECT_NEAR(std::fabs(y), k, std::ldexp(1.0f, -24)) << "hard clip at the knee";
                }
            }
        }
}

TEST(KneecrushCurve, MonotonicAboveTheKnee) {
    auto effect = make({0.0f, 0.3f, 0.2f});
    float previous = 0.0f;
    for (float x = 0.0f; x < 50.0f; x += 0.01f) {
        const float y = shape(*effect, x);
        EXPECT_GE(y, previous) << x;
        previous = y;
    }
}

TEST(KneecrushCurve, NonFiniteInputs) {
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(shape(*make({}), inf), 1.0f);
    EXPECT_EQ(shape(*make({}), -inf), -1.0f);
    EXPECT_EQ(shape(*make({0.0f, 0.5f, 1.0f}), inf), 0.5f);  // hard clip holds
    EXPECT_EQ(shape(*make({0.0f, 1.0f, 1.0f}), -inf), -1.0f);
    EXPECT_EQ(shape(*make({1.0f, 0.5f, 0.0f}), 3.0e38f), 1.0f);  // boost overflows to inf
    EXPECT_TRUE(std::isnan(shape(*make({}), std::numeric_limits<float>::quiet_NaN())));
}

TEST(KneecrushParameters, MappingTextsAndClamping) {
    KneecrushEffect effect;
    char text[32];
    const char* names[] = {"Boost", "Knee", "Hardness"};
    const char* labels[] = {"Soyuz", "Zorvik", "Proton"};
    const char* displays[] = {"1.000000", "0.500000", "0.000000"};
    const float values[] = {0.0f, 0.5f, 0.0f};
    for (int i = 0; i < 3; ++i) {
        effect.getParameterName(i, text);
        EXPECT_STREQ(text, names[i]);
        effect.getParameterLabel(i, text);
        EXPECT_STREQ(text, labels[i]);
        effect.getParameterDisplay(i, text);
        EXPECT_STREQ(text, displays[i]);
        EXPECT_EQ(effect.getParameter(i), values[i]);
    }
    effect.setParameter(0, 1.0f);
    effect.getParameterDisplay(0, text);
    EXPECT_STREQ(text, "11.00000");
    EXPECT_EQ(effect.getParameter(0), 1.0f);
    effect.setParameter(0, 0.5f);
    effect.getParameterDisplay(0, text);
    EXPECT_STREQ(text, "6.000000");
    EXPECT_EQ(effect.getParameter(0), 0.5f);

    // Out-of-range host values are clamped into 0..1 (NaN gives 0).
    effect.setParameter(0, 7.0f);
    EXPECT_EQ(effect.getParameter(0), 1.0f);
    effect.setParameter(1, -3.0f);
    EXPECT_EQ(effect.getParameter(1), 0.0f);
    effect.setParameter(2, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(effect.getParameter(2), 0.0f);
    effect.setParameter(1, 2.0f);
    effect.setParameter(2, 2.0f);
    EXPECT_EQ(shape(effect, 5.0f), 1.0f);  // knee 1, hardness 1: no 0/0

    // Unknown indices: ignored, 0.0, texts untouched.
    for (int32_t index : {-1, 3, 1000}) {
        effect.setParameter(index, 0.3f);
        EXPECT_EQ(effect.getParameter(index), 0.0f);
        std::strcpy(text, "keep");
        effect.getParameterName(index, text);
        effect.getParameterLabel(index, text);
        effect.getParameterDisplay(index, text);
        EXPECT_STREQ(text, "keep");
    }
}

TEST(KneecrushProgram, NameIsKeptAndCut) {
    KneecrushEffect effect;
    char name[64];
    effect.getProgramName(name);
    EXPECT_STREQ(name, "Maruvane Kneecrush");
    char renamed[] = "Warm drive";
    effect.setProgramName(renamed);
    effect.setProgram(0);
    effect.getProgramName(name);
    EXPECT_STREQ(name, "Warm drive");
    char longName[] = "A program name far longer than any host buffer";
    effect.setProgramName(longName);
    std::memset(name, '#', sizeof name);
    effect.getProgramName(name);
    EXPECT_EQ(std::string(name), std::string(longName).substr(0, 24));
    EXPECT_EQ(name[25], '#');
}

TEST(KneecrushProcess, AddsToTheOutput) {
    KneecrushEffect effect;
    float left[2] = {1.0f, 0.4f}, right[2] = {-1.0f, 0.0f};
    float outLeft[2] = {0.25f, 0.25f}, outRight[2] = {0.25f, 0.25f};
    float* in[2] = {left, right};
    float* out[2] = {outLeft, outRight};
    effect.process(in, out, 2);
    EXPECT_EQ(outLeft[0], 1.0f);
    EXPECT_EQ(outLeft[1], 0.25f + 0.4f);
    EXPECT_EQ(outRight[0], -0.5f);
    EXPECT_EQ(outRight[1], 0.25f);
}

TEST(KneecrushProcess, NothingHappensForEmptyBlocksOrMissingArrays) {
    KneecrushEffect effect;
    float left[1] = {1.0f}, right[1] = {1.0f};
    float outLeft[1] = {9.0f}, outRight[1] = {9.0f};
    float* in[2] = {left, right};
    float* out[2] = {outLeft, outRight};
    effect.processReplacing(in, out, 0);
    effect.processReplacing(in, out, -5);
    effect.process(in, out, 0);
    effect.processReplacing(nullptr, out, 1);
    effect.processReplacing(in, nullptr, 1);
    EXPECT_EQ(outLeft[0], 9.0f);
    EXPECT_EQ(outRight[0], 9.0f);
}

}  // namespace
