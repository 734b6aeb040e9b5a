// SPDX-License-Identifier: GPL-2.0-or-later
// The built Bitgrind library, reached through its exported main as a host
// reaches it: the record, the 2.0 extension answers, texts and programs
// through the dispatcher, and processing through the record's entry points.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "testing.h"

namespace {

using testing_support::bitsOf;
using testing_support::load;

class BitgrindLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        loaded = load("bitgrind");
        ASSERT_TRUE(loaded.plugin);
    }
    maruvane::Plugin& plugin() { return *loaded.plugin; }

    // Runs processReplacing on both channels (the same input) and returns
    // the left output after checking that the right one matches.
    std::vector<float> replacing(std::vector<float> input) {
        std::vector<float> right = input, outLeft(input.size(), 9.0f), outRight(input.size(), 9.0f);
        float* ins[] = {input.data(), right.data()};
        float* outs[] = {outLeft.data(), outRight.data()};
        plugin().processReplacing(ins, outs, static_cast<int32_t>(input.size()));
        for (size_t i = 0; i < outLeft.size(); ++i)
            EXPECT_EQ(bitsOf(outLeft[i]), bitsOf(outRight[i]));
        return outLeft;
    }

    testing_support::LoadedPlugin loaded;
};

TEST_F(BitgrindLibrary, Record) {
    const AEffect* e = plugin().effect();
    EXPECT_EQ(e->magic, fourCharCode('V', 's', 't', 'P'));
    EXPECT_EQ(e->uniqueID, fourCharCode('M', 'B', 'g', 'r'));
    EXPECT_EQ(e->numPrograms, 5);
    EXPECT_EQ(e->numParams, 7);
    EXPECT_EQ(e->numInputs, 2);
    EXPECT_EQ(e->numOutputs, 2);
    EXPECT_EQ(e->flags, effFlagsCanMono | effFlagsCanReplacing);
    EXPECT_EQ(e->initialDelay, 0);
    EXPECT_EQ(e->version, 1);
    EXPECT_EQ(e->ioRatio, 1.0f);
}

// The 2.0 extension queries get the base's answers: Bitgrind names no
// effect, vendor or product and answers canDo with "don't know".
TEST_F(BitgrindLibrary, ExtensionAnswers) {
    EXPECT_EQ(plugin().dispatch(effGetVstVersion), 2);
    EXPECT_EQ(plugin().dispatch(effGetNumProgramCategories), 1);
    EXPECT_EQ(plugin().dispatch(effKeysRequired), 1);
    EXPECT_EQ(plugin().dispatch(effConnectInput, 0, 1), 1);
    EXPECT_EQ(plugin().dispatch(effConnectOutput, 1, 1), 1);
    EXPECT_EQ(plugin().dispatch(effGetPlugCategory), 0);
    EXPECT_EQ(plugin().dispatch(effGetVendorVersion), 0);
    EXPECT_EQ(plugin().dispatch(59), 0);
    for (int32_t i = 0; i < 7; ++i) EXPECT_EQ(plugin().dispatch(effCanBeAutomated, i), 1) << i;
    for (int32_t opcode : {effGetEffectName, effGetVendorString, effGetProductString, effCanDo}) {
        char text[64];
        std::memset(text, '#', sizeof text);
        std::strcpy(text, opcode == effCanDo ? "bypass" : "#");
        const std::string before(text);
        EXPECT_EQ(plugin().dispatch(opcode, 0, 0, text), 0) << opcode;
        EXPECT_EQ(std::string(text), before) << opcode;
    }
    EXPECT_EQ(plugin().dispatch(effGetVu), 0);
}

TEST_F(BitgrindLibrary, TextsThroughTheDispatcher) {
    EXPECT_EQ(plugin().parameterName(0), " Bitstream");
    EXPECT_EQ(plugin().parameterName(4), " 0-Correct");
    EXPECT_EQ(plugin().parameterLabel(6), "   dB");
    EXPECT_EQ(plugin().parameterDisplay(0), "      0");
    EXPECT_EQ(plugin().parameterDisplay(2), "  -oo   ");
    EXPECT_EQ(plugin().parameterDisplay(4), "      On");
    plugin().setParameter(3, 0.7f);  // Shift Left
    plugin().setParameter(0, 1.0f);
    EXPECT_EQ(plugin().parameterName(0), " Distance");
    EXPECT_EQ(plugin().parameterDisplay(0), "      16");
    EXPECT_EQ(plugin().parameterDisplay(3), "  Shift Left");
    plugin().setParameter(3, 0.0f);
    EXPECT_EQ(plugin().parameterDisplay(0), "   FFFF");
}

TEST_F(BitgrindLibrary, ProgramsThroughTheDispatcher) {
    EXPECT_EQ(plugin().programName(), "Bitgrind");
    plugin().dispatch(effSetProgram, 0, 3);
    EXPECT_EQ(plugin().dispatch(effGetProgram), 3);
    EXPECT_EQ(plugin().programName(), "-ve Rectifier");
    EXPECT_EQ(plugin().parameterDisplay(0), "   8000");
    for (intptr_t outside : {5, -1, 1000}) {
        plugin().dispatch(effSetProgram, 0, outside);
        EXPECT_EQ(plugin().dispatch(effGetProgram), 3) << outside;
        EXPECT_EQ(plugin().programName(), "-ve Rectifier") << outside;
    }
    char name[] = "Rectifier with a rather long name";
    plugin().dispatch(effSetProgramName, 0, 0, name);
    EXPECT_EQ(plugin().programName(), std::string(name, 24));
    plugin().dispatch(effSetProgram, 0, 0);
    EXPECT_EQ(plugin().programName(), "Bitgrind");
}

TEST_F(BitgrindLibrary, ProcessesThroughTheRecord) {
    const std::vector<float> input = {0.5f, -3.0f / 32768.0f, 0.0f, -0.0f, 1.0f};
    // Program 0: dry only, the input passes; zero correction makes -0 into +0.
    const std::vector<float> passed = replacing(input);
    for (size_t i = 0; i < input.size(); ++i)
        EXPECT_EQ(bitsOf(passed[i]), bitsOf(input[i] == 0.0f ? 0.0f : input[i])) << i;

    plugin().dispatch(effSetProgram, 0, 4);  // -6 dB
    const std::vector<float> halved = replacing(input);
    const float expected[] = {0.25f, -2.0f / 32768.0f, 0.0f, 0.0f, -0.5f};
    for (size_t i = 0; i < input.size(); ++i)
        EXPECT_EQ(bitsOf(halved[i]), bitsOf(expected[i])) << i;

    // process adds to what the outputs hold; a corrected zero adds nothing.
    std::vector<float> left = input, right = input;
    std::vector<float> outLeft(input.size(), 1.0f), outRight(input.size(), -1.0f);
    float* ins[] = {left.data(), right.data()};
    float* outs[] = {outLeft.data(), outRight.data()};
    plugin().process(ins, outs, static_cast<int32_t>(input.size()));
    for (size_t i = 0; i < input.size(); ++i) {
        EXPECT_EQ(outLeft[i], 1.0f + expected[i]) << i;
        EXPECT_EQ(outRight[i], -1.0f + expected[i]) << i;
    }
}

// The transform keeps nothing between samples: suspend, resume and new
// sample rates or block sizes leave the output as it was.
TEST_F(BitgrindLibrary, HostStateChangesNothing) {
    plugin().setParameter(3, 1.0f);  // Roll Left
    plugin().setParameter(0, 0.3f);
    plugin().setParameter(2, 0.8f);
    const std::vector<float> input = testing_support::noise(512, 3);
    const std::vector<float> before = replacing(input);
    plugin().dispatch(effMainsChanged, 0, 0);
    plugin().dispatch(effSetSampleRate, 0, 0, nullptr, 96000.0f);
    plugin().dispatch(effSetBlockSize, 0, 64);
    plugin().dispatch(effSetBlockSizeAndSampleRate, 0, 32, nullptr, 22050.0f);
    plugin().dispatch(effMainsChanged, 0, 1);
    const std::vector<float> after = replacing(input);
    for (size_t i = 0; i < input.size(); ++i) EXPECT_EQ(bitsOf(before[i]), bitsOf(after[i])) << i;
}

}  // namespace
