// SPDX-License-Identifier: GPL-2.0-or-later
// BitgrindEffect's parameters, texts and programs, on the class itself.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "bitgrind.h"

namespace {

using maruvane::kTextMax;

class Bitgrind : public ::testing::Test {
protected:
    BitgrindEffect effect;

    std::string name(int32_t index) { return textOf(&BitgrindEffect::getParameterName, index); }
    std::string label(int32_t index) { return textOf(&BitgrindEffect::getParameterLabel, index); }
    std::string display(int32_t index) {
        return textOf(&BitgrindEffect::getParameterDisplay, index);
    }
    std::string programName() {
        char text[64];
        std::memset(text, 'x', sizeof text);
        effect.getProgramName(text);
        return text;
    }
    // The operator by its parameter value k / 5 (a value the host reads back).
    void selectOperator(int32_t k) { effect.setParameter(3, static_cast<float>(k) / 5.0f); }

private:
    // Reads a text written over a buffer of sentinels; "<untouched>" when
    // nothing was written.
    std::string textOf(void (BitgrindEffect::*get)(int32_t, char*), int32_t index) {
        char text[64];
        std::memset(text, '#', sizeof text);
        text[sizeof text - 1] = '\0';
        (effect.*get)(index, text);
        if (text[0] == '#') return "<untouched>";
        return text;
    }
};

TEST_F(Bitgrind, StartsAsProgramZeroWithDistanceZero) {
    EXPECT_EQ(effect.getProgram(), 0);
    EXPECT_EQ(programName(), "Bitgrind");
    EXPECT_EQ(display(0), "      0");  // pattern 0
    EXPECT_EQ(effect.getParameter(0), 0.5f);
    EXPECT_EQ(effect.getParameter(1), 1.0f);  // dry
    EXPECT_EQ(effect.getParameter(2), 0.0f);  // wet
    EXPECT_EQ(effect.getParameter(3), 0.0f);  // XOR
    EXPECT_EQ(effect.getParameter(4), 1.0f);  // zero correction on
    EXPECT_EQ(effect.getParameter(5), 0.0f);  // stream off
    EXPECT_EQ(effect.getParameter(6), 1.0f);  // master
    selectOperator(BitgrindEffect::kShiftLeft);
    EXPECT_EQ(display(0), "      0");  // distance 0
    EXPECT_EQ(effect.getParameter(0), 0.0f);
}

TEST_F(Bitgrind, NamesAndLabels) {
    const char* const names[] = {" Bitstream", "  Dry Mix", "  Wet Mix", " Operator",
                                 " 0-Correct", " 1-Stream", "  Master"};
    const char* const labels[] = {"", "   dB", "   dB", "", "", "", "   dB"};
    for (int32_t i = 0; i < 7; ++i) {
        EXPECT_EQ(name(i), names[i]) << i;
        EXPECT_EQ(label(i), labels[i]) << i;
    }
    // Outside the table: names and displays untouched, the label empty.
    for (int32_t i : {7, 100, -1}) {
        EXPECT_EQ(name(i), "<untouched>") << i;
        EXPECT_EQ(display(i), "<untouched>") << i;
        EXPECT_EQ(label(i), "") << i;
        EXPECT_EQ(effect.getParameter(i), 0.0f) << i;
    }
}

TEST_F(Bitgrind, IgnoresParametersOutsideTheTable) {
    effect.setParameter(7, 0.3f);
    effect.setParameter(-1, 0.3f);
    for (int32_t i = 0; i < 7; ++i) {
        BitgrindEffect fresh;
        EXPECT_EQ(effect.getParameter(i), fresh.getParameter(i)) << i;
    }
}

TEST_F(Bitgrind, ParameterZeroFollowsTheOperatorKind) {
    effect.setParameter(0, 0.75f);  // pattern 0x4000 + 2
    const char* const kinds[] = {" Bitstream", " Bitstream", " Bitstream",
                                 " Distance",  " Distance",  " Distance"};
    for (int32_t k = 0; k < 6; ++k) {
        selectOperator(k);
        EXPECT_EQ(name(0), kinds[k]) << k;
        // Switching the operator changes neither the pattern nor the distance.
        EXPECT_EQ(display(0), k <= 2 ? "   4002" : "      12") << k;
    }
}

TEST_F(Bitgrind, OperatorAndStreamTexts) {
    const char* const operators[] = {"      XOR",    "      AND",     "      OR",
                                     "  Shift Left", "  Shift Right", "  Roll Left"};
    for (int32_t k = 0; k < 6; ++k) {
        selectOperator(k);
        EXPECT_EQ(display(3), operators[k]) << k;
    }
    const char* const streams[] = {"      Off", "  From Left", "  From Right"};
    for (int32_t k = 0; k < 3; ++k) {
        effect.setParameter(5, static_cast<float>(k) * 0.5f);
        EXPECT_EQ(display(5), streams[k]) << k;
    }
    effect.setParameter(4, 0.0f);
    EXPECT_EQ(display(4), "      Off");
    effect.setParameter(4, 1.0f);
    EXPECT_EQ(display(4), "      On");
}

TEST_F(Bitgrind, GainTexts) {
    EXPECT_EQ(display(1), "0.000000");  // dry 1.0
    EXPECT_EQ(display(2), "  -oo   ");  // wet 0.0
    effect.setParameter(2, 0.5f);
    EXPECT_EQ(display(2), "-6.02059");
    effect.setParameter(6, 0.001f);
    EXPECT_EQ(display(6), "-60.0000");
    effect.setParameter(1, 0.0f);
    EXPECT_EQ(display(1), "  -oo   ");
}

TEST_F(Bitgrind, OperatorAndStreamThresholds) {
    struct Case {
        float value;
        int32_t op;
    };
    // trunc(v * 5.2f): the step to Roll Left lies at 1 / 5.2 = 0.9615.
    for (const Case& c :
         {Case{0.0f, 0}, Case{0.19f, 0}, Case{0.193f, 1}, Case{0.5f, 2}, Case{0.58f, 3},
          Case{0.7f, 3}, Case{0.96f, 4}, Case{0.962f, 5}, Case{1.0f, 5}}) {
        effect.setParameter(3, c.value);
        EXPECT_EQ(effect.getParameter(3), static_cast<float>(static_cast<double>(c.op) * 0.2f))
            << c.value;
    }
    struct StreamCase {
        float value;
        const char* text;
    };
    for (const StreamCase& c :
         {StreamCase{0.4166f, "      Off"}, StreamCase{0.4167f, "  From Left"},
          StreamCase{0.8333f, "  From Left"}, StreamCase{0.8334f, "  From Right"},
          StreamCase{1.0f, "  From Right"}}) {
        effect.setParameter(5, c.value);
        EXPECT_EQ(display(5), c.text) << c.value;
    }
    effect.setParameter(4, 0.5f);
    EXPECT_EQ(effect.getParameter(4), 0.0f);
    effect.setParameter(4, std::nextafter(0.5f, 1.0f));
    EXPECT_EQ(effect.getParameter(4), 1.0f);
}

// What a host reads back and writes again selects the same setting.
TEST_F(Bitgrind, ReadBackAndWriteBackKeepEverySetting) {
    for (int32_t k = 0; k < 6; ++k) {
        selectOperator(k);
        const float back = effect.getParameter(3);
        EXPECT_EQ(back, static_cast<float>(static_cast<double>(k) * 0.2f));
        effect.setParameter(3, back);
        EXPECT_EQ(effect.getParameter(3), back) << k;
        EXPECT_EQ(static_cast<int32_t>(static_cast<double>(back) * 5.2f), k);
    }
    for (int32_t k = 0; k < 3; ++k) {
        effect.setParameter(5, static_cast<float>(k) / 2.0f);
        const float back = effect.getParameter(5);
        EXPECT_EQ(back, static_cast<float>(k) * 0.5f);
        effect.setParameter(5, back);
        EXPECT_EQ(effect.getParameter(5), back) << k;
    }
    // Distances: d * 0.0629 read back, written again, gives d (16 reads
    // back above 1 and is clamped to 1, which is 16 again).
    selectOperator(BitgrindEffect::kRollLeft);
    for (int32_t d = 0; d <= 16; ++d) {
        effect.setParameter(0, static_cast<float>(d) / 16.0f);
        ASSERT_EQ(display(0), "      " + std::to_string(d));
        const float back = effect.getParameter(0);
        EXPECT_EQ(back, static_cast<float>(static_cast<double>(d) * 0.0629f)) << d;
        effect.setParameter(0, back);
        EXPECT_EQ(display(0), "      " + std::to_string(d)) << d;
    }
    for (float v : {0.0f, 0.25f, 0.7f, 1.0f}) {
        for (int32_t index : {1, 2, 6}) {
            effect.setParameter(index, v);
            EXPECT_EQ(effect.getParameter(index), v) << index;
        }
    }
    for (float v : {0.0f, 1.0f}) {
        effect.setParameter(4, v);
        effect.setParameter(4, effect.getParameter(4));
        EXPECT_EQ(effect.getParameter(4), v);
    }
}

// With the stream off and a pattern operator, parameter 0 is a free pattern:
// trunc((v - 0.5) * 65536), positive words raised by 2.
TEST_F(Bitgrind, FreePatternMapping) {
    struct Case {
        float value;
        const char* text;
    };
    for (const Case& c :
         {Case{0.0f, "   8000"}, Case{1.0f, "   8000"}, Case{0.5f, "      0"},
          Case{0.75f, "   4002"}, Case{0.25f, "   C000"}, Case{0.5f + 100.0f / 65536.0f, "     66"},
          Case{0.5f + 32765.0f / 65536.0f, "   7FFF"}, Case{0.5f + 32766.0f / 65536.0f, "   8000"},
          Case{0.5f - 1.0f / 65536.0f, "   FFFF"}}) {
        effect.setParameter(0, c.value);
        EXPECT_EQ(display(0), c.text) << c.value;
    }
}

// A free pattern read back and written again is the same pattern, for
// every word a value sets: k = trunc((v - 0.5) * 65536) for -32768..32765,
// the positive ones raised by 2. The value read back stays put too, so a
// host that saves and reopens a project any number of times keeps it.
TEST_F(Bitgrind, FreePatternReadBackSetsTheSamePattern) {
    auto pattern = [&] {
        const std::string text = display(0);
        return std::stoul(text, nullptr, 16);
    };
    for (int32_t k = -32768; k <= 32765; ++k) {
        const unsigned word = static_cast<unsigned>(k > 0 ? k + 2 : k) & 0xFFFFu;
        effect.setParameter(0, 0.5f + static_cast<float>(k) / 65536.0f);
        ASSERT_EQ(pattern(), word) << k;
        const float back = effect.getParameter(0);
        BitgrindEffect reopened;
        reopened.setParameter(0, back);
        ASSERT_EQ(reopened.getParameter(0), back) << k;
        effect.setParameter(0, back);
        ASSERT_EQ(pattern(), word) << k;
    }
    // "+ve Rectifier" (0x7FFF) read back and written again on a fresh
    // instance: AND with 0x7FFF again, not 0x8001.
    effect.setProgram(2);
    BitgrindEffect reopened;
    for (int32_t i = 0; i < 7; ++i) reopened.setParameter(i, effect.getParameter(i));
    EXPECT_EQ(effect.getParameter(0), 0.5f + 32765.0f / 65536.0f);
    char text[32];
    reopened.getParameterDisplay(0, text);
    EXPECT_STREQ(text, "   7FFF");
    reopened.getParameterDisplay(3, text);
    EXPECT_STREQ(text, "      AND");
    // Word 1 comes only from a stream mode switched off afterwards; no value
    // sets it (nor 2), and it reads back as the value that sets 3.
    effect.setProgram(0);
    effect.setParameter(5, 1.0f);          // From Right: the lowest bits
    effect.setParameter(0, 1.0f / 16.0f);  // one of them
    effect.setParameter(5, 0.0f);
    EXPECT_EQ(pattern(), 1u);
    effect.setParameter(0, effect.getParameter(0));
    EXPECT_EQ(pattern(), 3u);
}

// Stream patterns and distances, against the pattern built one bit at a time.
TEST_F(Bitgrind, StreamPatternsAndDistances) {
    auto lowestBits = [](int d) {
        unsigned p = 0;
        for (int i = 0; i < d; ++i) p = ((p << 1) | 1u) & 0xFFFFu;
        return p;
    };
    auto highestBits = [](int d) {
        unsigned p = 0;
        for (int i = 0; i < d; ++i) p = (p >> 1) | 0x8000u;
        return p;
    };
    auto hex = [](unsigned p) {
        char text[16];
        std::snprintf(text, sizeof text, "   %4X", p);
        return std::string(text);
    };
    for (int d = 0; d <= 16; ++d) {
        const float v = static_cast<float>(d) / 16.0f;
        effect.setParameter(3, 0.0f);  // XOR: the display shows the pattern
        effect.setParameter(5, 0.5f);  // From Left
        effect.setParameter(0, v);
        EXPECT_EQ(display(0), hex(highestBits(d))) << d;
        EXPECT_EQ(effect.getParameter(0), static_cast<float>(static_cast<double>(d) * 0.0629f))
            << d;
        effect.setParameter(5, 1.0f);  // From Right
        effect.setParameter(0, v);
        EXPECT_EQ(display(0), hex(lowestBits(d))) << d;
        // A shift or the roll also rewrites the pattern as the lowest bits.
        effect.setParameter(5, 0.0f);
        effect.setParameter(0, 0.5f);
        selectOperator(BitgrindEffect::kShiftRight);
        effect.setParameter(0, v);
        selectOperator(BitgrindEffect::kXor);
        EXPECT_EQ(display(0), hex(lowestBits(d))) << d;
    }
    EXPECT_EQ(highestBits(3), 0xE000u);
    // A value just below 1 is distance 15; only 1.0 gives 16.
    selectOperator(BitgrindEffect::kShiftLeft);
    effect.setParameter(0, 0.9999f);
    EXPECT_EQ(display(0), "      15");
}

TEST_F(Bitgrind, HostValuesOutsideTheRangeAreClamped) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    effect.setParameter(3, 7.0f);
    EXPECT_EQ(display(3), "  Roll Left");
    effect.setParameter(3, nan);
    EXPECT_EQ(display(3), "      XOR");
    effect.setParameter(3, -3.0f);
    EXPECT_EQ(display(3), "      XOR");
    effect.setParameter(5, 1e30f);
    EXPECT_EQ(display(5), "  From Right");
    effect.setParameter(5, nan);
    EXPECT_EQ(display(5), "      Off");
    selectOperator(BitgrindEffect::kShiftLeft);
    effect.setParameter(0, 2.0f);
    EXPECT_EQ(display(0), "      16");
    effect.setParameter(0, -std::numeric_limits<float>::infinity());
    EXPECT_EQ(display(0), "      0");
    selectOperator(BitgrindEffect::kXor);
    effect.setParameter(0, 1.5f);
    EXPECT_EQ(display(0), "   8000");
    effect.setParameter(4, nan);
    EXPECT_EQ(effect.getParameter(4), 0.0f);
    effect.setParameter(1, 1.5f);
    EXPECT_EQ(effect.getParameter(1), 1.0f);
    effect.setParameter(2, nan);
    EXPECT_EQ(effect.getParameter(2), 0.0f);
    effect.setParameter(6, -0.5f);
    EXPECT_EQ(effect.getParameter(6), 0.0f);
}

TEST_F(Bitgrind, ProgramsSetTheirFields) {
    struct Program {
        const char* name;
        const char* op;
        const char* word;  // display of parameter 0
        float dry, wet;
    };
    const Program programs[] = {
        {"Bitgrind", "      XOR", "      0", 1.0f, 0.0f},
        {"Inverter", "      XOR", "   FFFF", 0.0f, 1.0f},
        {"+ve Rectifier", "      AND", "   7FFF", 0.0f, 1.0f},
        {"-ve Rectifier", "      OR", "   8000", 0.0f, 1.0f},
        {"-6 dB", "  Shift Right", "      1", 0.0f, 1.0f},
    };
    for (int32_t p = 0; p < 5; ++p) {
        effect.setParameter(6, 0.3f);
        effect.setProgram(p);
        EXPECT_EQ(effect.getProgram(), p);
        EXPECT_EQ(programName(), programs[p].name);
        EXPECT_EQ(display(3), programs[p].op) << p;
        EXPECT_EQ(display(0), programs[p].word) << p;
        EXPECT_EQ(effect.getParameter(1), programs[p].dry) << p;
        EXPECT_EQ(effect.getParameter(2), programs[p].wet) << p;
        EXPECT_EQ(effect.getParameter(6), 1.0f) << p;
    }
}

TEST_F(Bitgrind, ProgramsLeaveTheFieldsTheyDoNotName) {
    effect.setProgram(1);
    effect.setParameter(4, 0.0f);  // zero correction off
    effect.setParameter(5, 0.5f);  // From Left
    effect.setProgram(4);
    EXPECT_EQ(effect.getParameter(4), 0.0f);
    EXPECT_EQ(display(5), "  From Left");
    selectOperator(BitgrindEffect::kXor);
    EXPECT_EQ(display(0), "   FFFF");  // program 1's pattern survives program 4

    effect.setParameter(5, 1.0f);  // From Right
    effect.setProgram(2);          // names neither zero correction nor the stream
    EXPECT_EQ(effect.getParameter(4), 0.0f);
    EXPECT_EQ(display(5), "  From Right");
    effect.setProgram(3);  // sets the stream off, not zero correction
    EXPECT_EQ(display(5), "      Off");
    EXPECT_EQ(effect.getParameter(4), 0.0f);
    effect.setProgram(1);
    EXPECT_EQ(effect.getParameter(4), 1.0f);

    // The distance survives every program but 4.
    effect.setProgram(4);
    effect.setProgram(0);
    selectOperator(BitgrindEffect::kRollLeft);
    EXPECT_EQ(display(0), "      1");
}

TEST_F(Bitgrind, OneProgramNameBuffer) {
    effect.setProgram(2);
    char name[] = "My sound";
    effect.setProgramName(name);
    EXPECT_EQ(programName(), "My sound");
    effect.setProgram(2);  // selecting a program again restores its name
    EXPECT_EQ(programName(), "+ve Rectifier");
    char longName[] = "A name of thirty-two characters.";
    effect.setProgramName(longName);
    EXPECT_EQ(programName(), std::string(longName, kTextMax));
    // Program numbers without a recipe change nothing but the number.
    effect.setProgram(5);
    EXPECT_EQ(effect.getProgram(), 5);
    EXPECT_EQ(programName(), std::string(longName, kTextMax));
    EXPECT_EQ(display(3), "      AND");
}

}  // namespace
