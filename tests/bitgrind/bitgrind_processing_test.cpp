// SPDX-License-Identifier: GPL-2.0-or-later
// BitgrindEffect's audio path, on the class itself. Expected values come
// from worked examples and from references written independently
// of the plug-in: the word rule through 64-bit integers, the operators one
// bit at a time or by integer arithmetic.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bitgrind.h"

#include "bits.h"

namespace {

using maruvane::kTextMax;

using Op = BitgrindEffect::Operator;

using maruvane::bitsOf;
float floatOf(uint32_t bits) { return maruvane::fromBits(bits); }

// Equal bits, or both not a number (NaN payloads are not part of the rule).
::testing::AssertionResult sameSample(float expected, float actual) {
    if (bitsOf(expected) == bitsOf(actual) || (std::isnan(expected) && std::isnan(actual)))
        return ::testing::AssertionSuccess();
    char text[128];
    std::snprintf(text, sizeof text, "expected %.9g (0x%08X), got %.9g (0x%08X)",
                  static_cast<double>(expected), bitsOf(expected), static_cast<double>(actual),
                  bitsOf(actual));
    return ::testing::AssertionFailure() << text;
}

// The signed word of a 16-bit value.
int32_t toSigned(int64_t word) {
    const int64_t low = ((word % 65536) + 65536) % 65536;
    return static_cast<int32_t>(low >= 32768 ? low - 65536 : low);
}

// The word rule through a 64-bit integer: truncate x * 32768 (0 when not a
// number or outside the 64-bit range), keep 16 bits, read them as signed.
int32_t referenceWord(float x) {
    const double product = static_cast<double>(x) * 32768.0;
    if (!(product >= -9223372036854775808.0 && product < 9223372036854775808.0)) return 0;
    const int64_t whole = static_cast<int64_t>(product);
    return toSigned(static_cast<int64_t>(static_cast<uint64_t>(whole) & 0xFFFFu));
}

int bit(int32_t word, int position) {
    return static_cast<int>((static_cast<uint32_t>(word) >> position) & 1u);
}

int32_t fromBitsFn(int (*rule)(int32_t, int, int32_t), int32_t word, int32_t arg) {
    int64_t result = 0;
    for (int b = 0; b < 16; ++b) result |= static_cast<int64_t>(rule(word, b, arg)) << b;
    return toSigned(result);
}

// Independent references of the six operators on a signed word.
int32_t referenceOperator(int op, int32_t w, int32_t pattern, int32_t d) {
    switch (op) {
        case Op::kXor:
            return fromBitsFn(
                [](int32_t x, int b, int32_t p) { return bit(x, b) != bit(p, b) ? 1 : 0; }, w,
                pattern);
        case Op::kAnd:
            return fromBitsFn([](int32_t x, int b, int32_t p) { return bit(x, b) & bit(p, b); }, w,
                              pattern);
        case Op::kOr:
            return fromBitsFn([](int32_t x, int b, int32_t p) { return bit(x, b) | bit(p, b); }, w,
                              pattern);
        case Op::kShiftLeft:
            return toSigned(static_cast<int64_t>(w) * (int64_t{1} << d));
        case Op::kShiftRight:
            return static_cast<int32_t>(std::floor(static_cast<double>(w) / std::ldexp(1.0, d)));
        default:  // roll left: bit b moves to bit (b + d) mod 16
            return fromBitsFn(
                [](int32_t x, int b, int32_t dist) { return bit(x, ((b - dist) % 16 + 16) % 16); },
                w, d);
    }
}

// The mix, written out in its order: ((r / 32768) * wet + dry * x) * master.
double referenceMix(int32_t r, float x, float wet, float dry, float master) {
    const double processed = static_cast<double>(r) / 32768.0;
    return (processed * static_cast<double>(wet) +
            static_cast<double>(dry) * static_cast<double>(x)) *
           static_cast<double>(master);
}

// The host value of parameter 0 that makes a free pattern (stream off, XOR,
// AND or OR); positive patterns are raised by 2 when set, so aim 2 lower.
float patternValue(uint16_t pattern) {
    int32_t s = toSigned(pattern);
    if (s > 0) s -= 2;
    return 0.5f + static_cast<float>(s) / 65536.0f;
}

class Processing : public ::testing::Test {
protected:
    BitgrindEffect effect;

    // Wet word only: the output is the processed word / 32768.
    void wetOnly(bool zeroCorrect = false) {
        effect.setParameter(1, 0.0f);
        effect.setParameter(2, 1.0f);
        effect.setParameter(6, 1.0f);
        effect.setParameter(4, zeroCorrect ? 1.0f : 0.0f);
    }
    void selectOperator(int32_t op) { effect.setParameter(3, static_cast<float>(op) / 5.0f); }
    void setDistance(int32_t d) { effect.setParameter(0, static_cast<float>(d) / 16.0f); }

    // Both channels through processReplacing (the right channel reversed, so
    // both carry every sample but not in the same place); returns the left.
    std::vector<float> replacing(const std::vector<float>& input) {
        std::vector<float> left = input;
        std::vector<float> right(input.rbegin(), input.rend());
        std::vector<float> outLeft(input.size(), 7.0f), outRight(input.size(), 7.0f);
        float* ins[] = {left.data(), right.data()};
        float* outs[] = {outLeft.data(), outRight.data()};
        effect.processReplacing(ins, outs, static_cast<int32_t>(input.size()));
        for (size_t i = 0; i < input.size(); ++i)
            EXPECT_TRUE(sameSample(outLeft[i], outRight[input.size() - 1 - i])) << i;
        return outLeft;
    }
};

// A signal with every special case mixed in.
std::vector<float> testingNoise() {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> uniform(-1.2f, 1.2f);
    std::vector<float> samples(9000);
    for (float& s : samples) s = uniform(random);
    const float specials[] = {0.0f,
                              -0.0f,
                              1.0f,
                              -1.0f,
                              1.5f,
                              2.0f,
                              65536.5f,
                              std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(),
                              1e-40f};
    for (size_t i = 0; i < samples.size(); i += 37) samples[i] = specials[(i / 37) % 10];
    return samples;
}

// Every word -32768..32767 as its exact sample w / 32768.
std::vector<float> allWords() {
    std::vector<float> samples;
    samples.reserve(65536);
    for (int32_t w = -32768; w <= 32767; ++w) samples.push_back(static_cast<float>(w) / 32768.0f);
    return samples;
}

void expectOperator(const std::vector<float>& output, int op, int32_t pattern, int32_t d,
                    const std::string& what) {
    int failures = 0;
    for (int32_t w = -32768; w <= 32767 && failures < 5; ++w) {
        const float expected = static_cast<float>(referenceOperator(op, w, pattern, d)) / 32768.0f;
        const float actual = output[static_cast<size_t>(w + 32768)];
        if (!sameSample(expected, actual)) {
            ADD_FAILURE() << what << ", word " << w << ": "
                          << sameSample(expected, actual).message();
            ++failures;
        }
    }
}

TEST_F(Processing, PatternOperatorsOverEveryWord) {
    wetOnly();
    const std::vector<float> input = allWords();
    const uint16_t patterns[] = {0x0000, 0xFFFF, 0x7FFF, 0x8000, 0x1234,
                                 0xA5A5, 0x00FF, 0xF00F, 0x8001, 0x0003};
    for (int op : {Op::kXor, Op::kAnd, Op::kOr}) {
        for (uint16_t pattern : patterns) {
            selectOperator(op);
            effect.setParameter(0, patternValue(pattern));
            expectOperator(
                replacing(input), op, pattern, 0,
                "operator " + std::to_string(op) + " pattern " + std::to_string(pattern));
        }
    }
}

TEST_F(Processing, DistanceOperatorsOverEveryWord) {
    wetOnly();
    const std::vector<float> input = allWords();
    for (int op : {Op::kShiftLeft, Op::kShiftRight, Op::kRollLeft}) {
        for (int32_t d = 0; d <= 16; ++d) {
            selectOperator(op);
            setDistance(d);
            expectOperator(replacing(input), op, 0, d,
                           "operator " + std::to_string(op) + " distance " + std::to_string(d));
        }
    }
}

TEST_F(Processing, StreamPatternsFeedTheOperators) {
    wetOnly();
    const std::vector<float> input = allWords();
    selectOperator(Op::kAnd);
    effect.setParameter(5, 0.5f);  // From Left: 5 bits give 0xF800
    setDistance(5);
    expectOperator(replacing(input), Op::kAnd, 0xF800, 0, "from left");
    effect.setParameter(5, 1.0f);  // From Right: 0x001F
    setDistance(5);
    expectOperator(replacing(input), Op::kAnd, 0x001F, 0, "from right");
}

// The word rule across the whole float range, NaN, infinities and
// subnormals included, against the 64-bit reference.
TEST_F(Processing, WordRuleOverTheWholeFloatRange) {
    wetOnly();
    std::mt19937 random(12345);
    std::vector<float> input;
    for (int i = 0; i < 200000; ++i) input.push_back(floatOf(static_cast<uint32_t>(random())));
    // Magnitudes from 1e-6 to 1e20, where the wrap and the 64-bit limit lie.
    for (int i = 0; i < 200000; ++i) {
        const double magnitude =
            std::pow(10.0, -6.0 + 26.0 * (static_cast<double>(random()) / 4294967296.0));
        input.push_back(static_cast<float>((i % 2 ? -1.0 : 1.0) * magnitude));
    }
    for (double edge : {65536.0, 8388608.0, 16777216.0, 274877906944.0, 281474976710656.0,
                        9223372036854775808.0 / 32768.0}) {
        for (float e : {static_cast<float>(edge), static_cast<float>(-edge)}) {
            float below = e, above = e;
            for (int k = 0; k < 40; ++k) {
                input.push_back(below);
                input.push_back(above);
                below = std::nextafter(below, 0.0f);
                above = std::nextafter(above, e * 2.0f);
            }
        }
    }
    const std::vector<float> output = replacing(input);
    int failures = 0;
    for (size_t i = 0; i < input.size() && failures < 5; ++i) {
        const float x = input[i];
        const float expected =
            static_cast<float>(referenceMix(referenceWord(x), x, 1.0f, 0.0f, 1.0f));
        if (!sameSample(expected, output[i])) {
            ADD_FAILURE() << "input " << x << " (0x" << std::hex << bitsOf(x) << std::dec
                          << "): " << sameSample(expected, output[i]).message();
            ++failures;
        }
    }
}

// Worked examples, one row each: settings, input, exact output.
TEST_F(Processing, Examples) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Example {
        const char* what;
        int program;  // -1: wet only, zero correction off, XOR 0
        int op;       // -1: as the program left it
        int32_t distanceOrPattern;
        float input;
        float expected;
    };
    const Example examples[] = {
        {"+1.0 wraps to -32768", -1, Op::kXor, 0, 1.0f, -1.0f},
        {"0.999 truncates", -1, Op::kXor, 0, 0.999f, 32735.0f / 32768.0f},
        {"-1.0", -1, Op::kXor, 0, -1.0f, -1.0f},
        {"1.5 gives 0xC000", -1, Op::kXor, 0, 1.5f, -0.5f},
        {"2.0 gives 0", -1, Op::kXor, 0, 2.0f, 0.0f},
        {"-0.99999 truncates toward zero", -1, Op::kXor, 0, -32767.5f / 32768.0f,
         -32767.0f / 32768.0f},
        {"65536.5 keeps the low bits above 2^31", -1, Op::kXor, 0, 65536.5f, 0.5f},
        {"-65536.25", -1, Op::kXor, 0, -65536.25f, -0.25f},
        {"2^23 + 1 gives 0x8000", -1, Op::kXor, 0, 8388609.0f, -1.0f},
        {"1e20 lies outside 64 bits", -1, Op::kXor, 0, 1e20f, 0.0f},
        {"XOR 0xFFFF on 0.0 without zero correction", -1, Op::kXor, 0xFFFF, 0.0f, -1.0f / 32768.0f},
        {"XOR 0xFFFF on -0.0 without zero correction", -1, Op::kXor, 0xFFFF, -0.0f,
         -1.0f / 32768.0f},
        {"infinity times dry 0 is not a number", -1, Op::kXor, 0, inf, nan},
        {"NaN without zero correction", -1, Op::kXor, 0, nan, nan},
        {"Roll Left 4: 0x1234 -> 0x2341", -1, Op::kRollLeft, 4, 0x1234 / 32768.0f,
         0x2341 / 32768.0f},
        {"Roll Left 12: 0x1234 -> 0x4123", -1, Op::kRollLeft, 12, 0x1234 / 32768.0f,
         0x4123 / 32768.0f},
        {"Roll Left 0 keeps the word", -1, Op::kRollLeft, 0, 0.3f, 9830.0f / 32768.0f},
        {"Roll Left 16 keeps the word", -1, Op::kRollLeft, 16, -0.3f, -9830.0f / 32768.0f},
        {"Shift Left 16 gives 0", -1, Op::kShiftLeft, 16, 0.3f, 0.0f},
        {"Shift Right 16 of a negative word", -1, Op::kShiftRight, 16, -0.3f, -1.0f / 32768.0f},
        {"program 0 passes the input", 0, -1, 0, 0.123456789f, 0.123456789f},
        {"program 0 turns -0.0 into +0.0", 0, -1, 0, -0.0f, 0.0f},
        {"Inverter", 1, -1, 0, 0.5f, -16385.0f / 32768.0f},
        {"Inverter on 0.0 with zero correction", 1, -1, 0, 0.0f, 0.0f},
        {"Inverter on NaN with zero correction", 1, -1, 0, nan, 0.0f},
        {"+ve Rectifier on a negative word", 2, -1, 0, -0.5f, 0.5f},
        {"+ve Rectifier on a positive word", 2, -1, 0, 0.25f, 0.25f},
        {"-ve Rectifier on a positive word", 3, -1, 0, 0.25f, -0.75f},
        {"-ve Rectifier on a negative word", 3, -1, 0, -0.25f, -0.25f},
        {"-6 dB halves 0.5", 4, -1, 0, 0.5f, 0.25f},
        {"-6 dB turns -3 into -2", 4, -1, 0, -3.0f / 32768.0f, -2.0f / 32768.0f},
        {"-6 dB turns 3 into 1", 4, -1, 0, 3.0f / 32768.0f, 1.0f / 32768.0f},
    };
    for (const Example& e : examples) {
        BitgrindEffect fresh;
        if (e.program >= 0) {
            fresh.setProgram(e.program);
        } else {
            fresh.setParameter(1, 0.0f);
            fresh.setParameter(2, 1.0f);
            fresh.setParameter(4, 0.0f);
            fresh.setParameter(3, static_cast<float>(e.op) / 5.0f);
            if (e.op <= Op::kOr)
                fresh.setParameter(0, patternValue(static_cast<uint16_t>(e.distanceOrPattern)));
            else
                fresh.setParameter(0, static_cast<float>(e.distanceOrPattern) / 16.0f);
        }
        float input[2] = {e.input, e.input};
        float output[2] = {99.0f, 99.0f};
        float* ins[] = {&input[0], &input[1]};
        float* outs[] = {&output[0], &output[1]};
        fresh.processReplacing(ins, outs, 1);
        EXPECT_TRUE(sameSample(e.expected, output[0])) << e.what;
        EXPECT_TRUE(sameSample(e.expected, output[1])) << e.what;
    }
}

// Shift Left by 16 leaves only the dry part.
TEST_F(Processing, ShiftedOutWordLeavesTheDryPart) {
    effect.setParameter(1, 0.5f);
    effect.setParameter(2, 1.0f);
    selectOperator(Op::kShiftLeft);
    setDistance(16);
    const std::vector<float> input = {0.3f, -0.7f, 1.0f, 1e-3f};
    const std::vector<float> output = replacing(input);
    for (size_t i = 0; i < input.size(); ++i)
        EXPECT_TRUE(sameSample(static_cast<float>(0.5 * static_cast<double>(input[i])), output[i]));
}

// Zero correction in both entry points: replacing writes +0.0, accumulating
// leaves the output alone; inputs that are not a number count as zero.
TEST_F(Processing, ZeroCorrectionInBothEntryPoints) {
    effect.setProgram(1);  // XOR 0xFFFF: a zero that got through would show
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> input = {0.0f, -0.0f, nan, -nan, 0.5f};
    const std::vector<float> replaced = replacing(input);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(bitsOf(replaced[i]), 0u) << i;
    EXPECT_TRUE(sameSample(-16385.0f / 32768.0f, replaced[4]));

    std::vector<float> left = input, right = input;
    std::vector<float> outLeft = {0.25f, -3.0f, 1e-30f, -0.0f, 0.125f};
    std::vector<float> outRight = outLeft;
    float* ins[] = {left.data(), right.data()};
    float* outs[] = {outLeft.data(), outRight.data()};
    effect.process(ins, outs, 5);
    const float before[] = {0.25f, -3.0f, 1e-30f, -0.0f};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(bitsOf(outLeft[i]), bitsOf(before[i])) << i;
        EXPECT_EQ(bitsOf(outRight[i]), bitsOf(before[i])) << i;
    }
    EXPECT_TRUE(sameSample(static_cast<float>(0.125 - 16385.0 / 32768.0), outLeft[4]));

    // Without zero correction both zeros become the inverted word 0xFFFF.
    effect.setParameter(4, 0.0f);
    const std::vector<float> plain = replacing({0.0f, -0.0f});
    EXPECT_TRUE(sameSample(-1.0f / 32768.0f, plain[0]));
    EXPECT_TRUE(sameSample(-1.0f / 32768.0f, plain[1]));
}

// The mix in its order, rounded once to float, for gains of every kind,
// and the accumulating sum formed before that rounding.
TEST_F(Processing, MixInDoublePrecision) {
    const std::vector<float> input = testingNoise();
    std::mt19937 random(99);
    auto gain = [&random]() { return static_cast<float>(random() % 100001) / 100000.0f; };
    for (int trial = 0; trial < 20; ++trial) {
        const float dry = gain(), wet = gain(), master = gain();
        const int op = static_cast<int>(random() % 6);
        const int32_t d = static_cast<int32_t>(random() % 17);
        effect.setParameter(1, dry);
        effect.setParameter(2, wet);
        effect.setParameter(6, master);
        effect.setParameter(4, 0.0f);
        effect.setParameter(5, 1.0f);  // From Right: the pattern is the lowest d bits
        selectOperator(op);
        setDistance(d);
        const int32_t pattern = static_cast<int32_t>((1u << d) - 1u);

        std::vector<float> previous(input.size());
        for (size_t i = 0; i < previous.size(); ++i)
            previous[i] = 0.001f * static_cast<float>(i % 7);
        std::vector<float> left = input, right = input;
        std::vector<float> outLeft = previous, outRight(input.size(), 0.0f);
        float* ins[] = {left.data(), right.data()};
        float* outs[] = {outLeft.data(), outRight.data()};
        effect.process(ins, outs, static_cast<int32_t>(input.size()));
        const std::vector<float> replaced = replacing(input);
        int failures = 0;
        for (size_t i = 0; i < input.size() && failures < 3; ++i) {
            const float x = input[i];
            const double y = referenceMix(referenceOperator(op, referenceWord(x), pattern, d), x,
                                          wet, dry, master);
            const bool ok =
                sameSample(static_cast<float>(y), replaced[i]) &&
                sameSample(static_cast<float>(y + static_cast<double>(previous[i])), outLeft[i]) &&
                sameSample(static_cast<float>(y + 0.0), outRight[i]);
            if (!ok) {
                ADD_FAILURE() << "trial " << trial << " sample " << i;
                ++failures;
            }
        }
    }
}

// Where wet and dry parts nearly cancel, the grouping of the mix shows in
// the float result. These rows were found by searching with the formulas
// alone: grouping ((word * wet + dry * x) * master) and distributing master
// over both parts round to different floats.
TEST_F(Processing, MixKeepsItsGrouping) {
    struct Row {
        int32_t word;  // the processed word, made from x by XOR
        float x, wet, dry, master;
    };
    const Row rows[] = {
        {6690, 0x1.6b477p-1f, 0x1.961a36p-2f, 0x1.de2802p-1f, 0x1.6790fcp-1f},
        {-28205, 0x1.008584p-1f, 0x1.501a36p-2f, 0x1.20b63p-1f, 0x1.61628cp-1f},
        {3830, -0x1.1f78d8p-2f, 0x1.006d1cp-1f, 0x1.ab0c02p-3f, 0x1.59e14cp-1f},
        {-14614, 0x1.feda98p-2f, 0x1.e62d1cp-1f, 0x1.b2a13p-1f, 0x1.b49b62p-3f},
    };
    for (const Row& row : rows) {
        const double wordPart = static_cast<double>(row.word) / 32768.0 * row.wet;
        const double dryPart = static_cast<double>(row.dry) * static_cast<double>(row.x);
        const double distributed =
            wordPart * static_cast<double>(row.master) + dryPart * static_cast<double>(row.master);
        const float expected =
            static_cast<float>(referenceMix(row.word, row.x, row.wet, row.dry, row.master));
        ASSERT_NE(expected, static_cast<float>(distributed));  // the row still tells them apart

        const uint16_t pattern = static_cast<uint16_t>((referenceWord(row.x) ^ row.word) & 0xFFFF);
        ASSERT_GT(pattern, 2);  // patterns 1 and 2 cannot be set
        selectOperator(Op::kXor);
        effect.setParameter(0, patternValue(pattern));
        effect.setParameter(1, row.dry);
        effect.setParameter(2, row.wet);
        effect.setParameter(6, row.master);
        EXPECT_TRUE(sameSample(expected, replacing({row.x})[0])) << row.word;
    }
}

TEST_F(Processing, CountOfZeroOrLessTouchesNothing) {
    effect.setProgram(1);
    float input[2][4] = {{0.5f, 0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f}};
    float output[2][4] = {{1.0f, 2.0f, 3.0f, 4.0f}, {5.0f, 6.0f, 7.0f, 8.0f}};
    float* ins[] = {input[0], input[1]};
    float* outs[] = {output[0], output[1]};
    for (int32_t count : {0, -1, -4096}) {
        effect.processReplacing(ins, outs, count);
        effect.process(ins, outs, count);
    }
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 4; ++i) EXPECT_EQ(output[c][i], static_cast<float>(c * 4 + i + 1));
}

// Blocks of any size give the same bits as one block, in place or not, in
// both entry points.
TEST_F(Processing, BlockSizesAndInPlace) {
    const std::vector<float> input = testingNoise();
    const int32_t frames = static_cast<int32_t>(input.size());
    for (int op = 0; op < 6; ++op) {
        selectOperator(op);
        setDistance(5);
        effect.setParameter(1, 0.3f);
        effect.setParameter(2, 0.7f);
        effect.setParameter(6, 0.9f);
        for (bool accumulate : {false, true}) {
            // One block, separate arrays.
            std::vector<float> l = input, r = input, outL(input.size(), 0.5f),
                               outR(input.size(), 0.5f);
            float* ins[] = {l.data(), r.data()};
            float* outs[] = {outL.data(), outR.data()};
            if (accumulate)
                effect.process(ins, outs, frames);
            else
                effect.processReplacing(ins, outs, frames);
            for (int32_t block : {1, 7, 4096}) {
                for (bool inPlace : {false, true}) {
                    std::vector<float> bl = input, br = input;
                    std::vector<float> bOutL(input.size(), 0.5f), bOutR(input.size(), 0.5f);
                    if (inPlace && accumulate)
                        continue;  // in place, process would add to its input
                    for (int32_t start = 0; start < frames; start += block) {
                        const int32_t n = std::min(block, frames - start);
                        float* bIns[] = {bl.data() + start, br.data() + start};
                        float* bOuts[] = {inPlace ? bl.data() + start : bOutL.data() + start,
                                          inPlace ? br.data() + start : bOutR.data() + start};
                        if (accumulate)
                            effect.process(bIns, bOuts, n);
                        else
                            effect.processReplacing(bIns, bOuts, n);
                    }
                    const std::vector<float>& gotL = inPlace ? bl : bOutL;
                    const std::vector<float>& gotR = inPlace ? br : bOutR;
                    int failures = 0;
                    for (size_t i = 0; i < input.size() && failures < 3; ++i) {
                        if (!sameSample(outL[i], gotL[i]) || !sameSample(outR[i], gotR[i])) {
                            ADD_FAILURE() << "op " << op << " block " << block << " in place "
                                          << inPlace << " accumulate " << accumulate << " at " << i;
                            ++failures;
                        }
                    }
                }
            }
        }
    }
}

// In place with process: the input is read before its output is written.
TEST_F(Processing, ProcessInPlaceAddsToTheInput) {
    effect.setProgram(4);          // -6 dB
    effect.setParameter(1, 1.0f);  // dry 1: y = x + word/2
    const std::vector<float> input = {0.5f, -0.25f, 0.75f};
    std::vector<float> l = input, r = input;
    float* chans[] = {l.data(), r.data()};
    effect.process(chans, chans, 3);
    for (size_t i = 0; i < input.size(); ++i) {
        const double x = input[i];
        const float expected = static_cast<float>((x / 2.0 + x) + x);
        EXPECT_TRUE(sameSample(expected, l[i])) << i;
        EXPECT_TRUE(sameSample(expected, r[i])) << i;
    }
}

// process adds: twice on the same outputs adds the processed content twice.
TEST_F(Processing, ProcessAddsEachTime) {
    effect.setProgram(1);
    const std::vector<float> input = {0.5f, -0.5f, 0.25f, 0.0f};
    std::vector<float> l = input, r = input;
    std::vector<float> outL(4, 0.0f), outR(4, 1.0f);
    float* ins[] = {l.data(), r.data()};
    float* outs[] = {outL.data(), outR.data()};
    effect.process(ins, outs, 4);
    effect.process(ins, outs, 4);
    const float once[] = {-16385.0f / 32768.0f, 16383.0f / 32768.0f, -8193.0f / 32768.0f};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(outL[i], 2.0f * once[i]) << i;
        EXPECT_EQ(outR[i], static_cast<float>(1.0 + 2.0 * static_cast<double>(once[i]))) << i;
    }
    EXPECT_EQ(outL[3], 0.0f);  // zero input, zero correction: untouched
    EXPECT_EQ(outR[3], 1.0f);
}

// The channel operations are reached through the object's virtual table.
TEST_F(Processing, BlockOperationsCallTheChannelOperations) {
    struct Counting : BitgrindEffect {
        Counting() : BitgrindEffect() {}
        std::vector<std::string> calls;
        void processChannelReplacing(const float* in, float* out, int32_t n) override {
            calls.push_back("replacing " + std::to_string(n) + (in == out ? " same" : ""));
            BitgrindEffect::processChannelReplacing(in, out, n);
        }
        void processChannel(const float* in, float* out, int32_t n) override {
            calls.push_back("adding " + std::to_string(n) + (in == out ? " same" : ""));
            BitgrindEffect::processChannel(in, out, n);
        }
    } counting;
    float a[3] = {}, b[3] = {};
    float* chans[] = {a, b};
    counting.processReplacing(chans, chans, 3);
    counting.process(chans, chans, 0);
    const std::vector<std::string> expected = {"replacing 3 same", "replacing 3 same",
                                               "adding 0 same", "adding 0 same"};
    EXPECT_EQ(counting.calls, expected);
}

}  // namespace

namespace {

// The host may change parameters and programs on one thread while another
// processes; under ThreadSanitizer this must show no race, and every output
// must come from one of the settings in play (here: finite and in range).
TEST(ProcessingThreads, ParameterChangesWhileProcessing) {
    BitgrindEffect effect;
    std::atomic<bool> done{false};
    std::thread host([&] {
        for (int i = 0; !done.load(); ++i) {
            effect.setParameter(i % 7, static_cast<float>(i % 11) / 10.0f);
            if (i % 13 == 0) effect.setProgram(i % 5);
            char text[64];
            effect.getParameterDisplay(i % 7, text);
        }
    });
    std::vector<float> input(256), left(256), right(256);
    for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<float>(i) / 256.0f - 0.5f;
    float* ins[] = {input.data(), input.data()};
    float* outs[] = {left.data(), right.data()};
    for (int block = 0; block < 300; ++block) {
        effect.processReplacing(ins, outs, 256);
        for (float y : left) ASSERT_TRUE(y >= -2.0f && y <= 2.0f);
    }
    done.store(true);
    host.join();
}

}  // namespace
