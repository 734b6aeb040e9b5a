// SPDX-License-Identifier: GPL-2.0-or-later
// DescribedEffect answers from an effect's two tables: counts, texts and
// descriptions per index, the index checks, program selection and program
// names; and the core's state bytes restore an effect, or are refused.
#include "described.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "bits.h"

namespace {

using namespace maruvane;

class Sample : public DescribedEffect<Sample> {
public:
    static const EffectInfo kInfo;
    Sample();
    void processReplacing(float**, float**, int32_t) override {}

    std::atomic<float> gain{0.25f};
    std::atomic<float> hardness{0.0f};
    int32_t modeCalls = 0;  // how often the second parameter's mapping ran

private:
    static const Parameter<Sample> kParameters[];
    static const Program<Sample> kPrograms[];
};

const EffectInfo Sample::kInfo = {
    fourCharCode('T', 'e', 's', 't'), "urn:test", "Sample", "Us", 1, 2, 2, false, false};

constexpr Choice kModes[] = {{0.0f, "Soft"}, {1.0f, "Hard"}};

const Parameter<Sample> Sample::kParameters[] = {
    unitParameter<&Sample::gain, float2string>({"gain", "Gain", "lin", 0.25f}),
    {choiceInfo("mode", "Mode", "", 0.0f, kModes),
     [](Sample& effect, float value) {
         ++effect.modeCalls;
         effect.hardness.store(value, std::memory_order_relaxed);
     },
     described::load<&Sample::hardness>,
     [](const Sample& effect, char* text) {
         copyText(text, effect.hardness.load() < 0.5f ? "Soft" : "Hard", kTextMax);
     }},
};

// Program 0 only names the settings; program 1 is a recipe.
const Program<Sample> Sample::kPrograms[] = {
    {"Start"},
    {"Hard",
     [](Sample& effect) {
         effect.hardness.store(1.0f);
         effect.gain.store(1.0f);
     }},
};

// The tables' lengths are known from here on.
Sample::Sample() : DescribedEffect(kParameters, kPrograms) {}

// An effect that keeps an eight-byte name with each program.
class NamePerProgram : public Sample {
    NameBuffer currentProgramName() override { return {names[getProgram()], sizeof names[0]}; }
    char names[2][8] = {"one", "two"};  // program 1 is renamed when selected
};

enum Text { kName, kLabel, kDisplay, kProgramName };

// The text the effect writes over a buffer of sentinels; "<untouched>" when
// it writes nothing.
std::string text(Effect& e, Text which, int32_t index = 0) {
    char buffer[64];
    std::memset(buffer, '#', sizeof buffer);
    buffer[sizeof buffer - 1] = '\0';
    switch (which) {
        case kName:
            e.getParameterName(index, buffer);
            break;
        case kLabel:
            e.getParameterLabel(index, buffer);
            break;
        case kDisplay:
            e.getParameterDisplay(index, buffer);
            break;
        case kProgramName:
            e.getProgramName(buffer);
            break;
    }
    return buffer[0] == '#' ? "<untouched>" : std::string(buffer);
}

TEST(DescribedEffect, CountsAndTextsComeFromTheTables) {
    Sample effect;
    EXPECT_EQ(effect.numParameters(), 2);
    EXPECT_EQ(effect.numPrograms(), 2);
    EXPECT_STREQ(effect.parameterInfo(1).symbol, "mode");
    EXPECT_EQ(effect.parameterInfo(1).choices, kModes);
    EXPECT_EQ(text(effect, kName, 0), "Gain");
    EXPECT_EQ(text(effect, kLabel, 0), "lin");
    EXPECT_EQ(text(effect, kDisplay, 0), "0.250000");
    EXPECT_EQ(effect.parameterInfo(0).choiceCount, 0);
    EXPECT_EQ(text(effect, kName, 1), "Mode");
    EXPECT_EQ(text(effect, kLabel, 1), "");
    EXPECT_EQ(text(effect, kDisplay, 1), "Soft");
    EXPECT_EQ(effect.parameterInfo(1).choiceCount, 2);

    effect.setParameter(1, 0.75f);
    EXPECT_EQ(effect.modeCalls, 1);
    EXPECT_EQ(effect.getParameter(1), 0.75f);
    EXPECT_EQ(text(effect, kDisplay, 1), "Hard");
}

TEST(DescribedEffect, IndicesOutsideTheTableReachNoMapping) {
    Sample effect;
    for (int32_t index : {-1, 2, 1000, std::numeric_limits<int32_t>::min()}) {
        effect.setParameter(index, 0.9f);
        EXPECT_EQ(effect.getParameter(index), 0.0f) << index;
        EXPECT_EQ(text(effect, kName, index), "<untouched>") << index;
        EXPECT_EQ(text(effect, kLabel, index), "<untouched>") << index;
        EXPECT_EQ(text(effect, kDisplay, index), "<untouched>") << index;
    }
    EXPECT_EQ(effect.modeCalls, 0);
    EXPECT_EQ(effect.gain.load(), 0.25f);
}

TEST(DescribedEffect, UnitParameterClampsTheHostValue) {
    Sample effect;
    const struct {
        float value, stored;
        const char* text;
    } cases[] = {{0.5f, 0.5f, "0.500000"},
                 {7.0f, 1.0f, "1.000000"},
                 {-3.0f, 0.0f, "0.000000"},
                 {std::numeric_limits<float>::quiet_NaN(), 0.0f, "0.000000"},
                 {-std::numeric_limits<float>::infinity(), 0.0f, "0.000000"}};
    for (const auto& c : cases) {
        effect.setParameter(0, c.value);
        EXPECT_EQ(effect.gain.load(), c.stored) << c.value;
        EXPECT_EQ(effect.getParameter(0), c.stored) << c.value;
        EXPECT_EQ(text(effect, kDisplay, 0), c.text) << c.value;
    }
}

TEST(DescribedEffect, ARecipeAppliesItsSettingsAndItsName) {
    Sample effect;
    EXPECT_EQ(text(effect, kProgramName), "Start");
    char renamed[] = "Mine";
    effect.setProgramName(renamed);
    // Program 0 has no settings: selecting it keeps the name and the values.
    effect.setParameter(0, 0.5f);
    effect.setProgram(0);
    EXPECT_EQ(text(effect, kProgramName), "Mine");
    EXPECT_EQ(effect.gain.load(), 0.5f);

    effect.setProgram(1);
    EXPECT_EQ(effect.getProgram(), 1);
    EXPECT_EQ(text(effect, kProgramName), "Hard");
    EXPECT_EQ(effect.gain.load(), 1.0f);
    EXPECT_EQ(effect.hardness.load(), 1.0f);

    // A number the table does not hold is kept, and nothing else changes.
    effect.setParameter(0, 0.5f);
    effect.setProgram(2);
    EXPECT_EQ(effect.getProgram(), 2);
    EXPECT_EQ(effect.gain.load(), 0.5f);
    EXPECT_EQ(text(effect, kProgramName), "Hard");
}

TEST(DescribedEffect, ProgramNamesAreCutToTheLimitAndToTheirBuffer) {
    Sample effect;
    char longName[] = "A name of forty characters for the host";
    effect.setProgramName(longName);
    EXPECT_EQ(text(effect, kProgramName), std::string(longName, kTextMax));

    NamePerProgram perProgram;
    EXPECT_EQ(text(perProgram, kProgramName), "one");
    perProgram.setProgramName(longName);
    EXPECT_EQ(text(perProgram, kProgramName), std::string(longName, 7));
    // A recipe's name goes to its own program's buffer.
    perProgram.setProgram(1);
    EXPECT_EQ(text(perProgram, kProgramName), "Hard");
    perProgram.setProgram(0);
    EXPECT_EQ(text(perProgram, kProgramName), "A name ");
}

// What a host reads of an effect: every value's bits and text, the program
// and its name.
std::string snapshot(Effect& e) {
    std::string out = std::to_string(e.getProgram()) + " " + text(e, kProgramName);
    for (int32_t i = 0; i < e.numParameters(); ++i)
        out += " " + std::to_string(bitsOf(e.getParameter(i))) + " " + text(e, kDisplay, i);
    return out;
}

TEST(EffectState, RestoresTheProgramItsNameAndTheValuesInAFreshEffect) {
    Sample effect;
    effect.setProgram(1);
    effect.setProgramName("Renamed");
    effect.setParameter(0, 0.125f);
    const std::vector<uint8_t> state = effect.saveState();

    Sample fresh;
    ASSERT_NE(snapshot(fresh), snapshot(effect));
    ASSERT_TRUE(fresh.loadState(state.data(), state.size()));
    EXPECT_EQ(snapshot(fresh), snapshot(effect));
    EXPECT_EQ(fresh.saveState(), state);
}

// The FNV-1a hash the state ends with, so that cases below can change a
// field and still pass the hash check, to reach the check of that field.
void rehash(std::vector<uint8_t>& state) {
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i + 4 < state.size(); ++i) hash = (hash ^ state[i]) * 16777619u;
    for (int k = 0; k < 4; ++k) state[state.size() - 4 + k] = static_cast<uint8_t>(hash >> (8 * k));
}

TEST(EffectState, BrokenStateIsRefusedAndChangesNothing) {
    Sample source;
    source.setProgram(1);
    const std::vector<uint8_t> good = source.saveState();
    // Header words: magic, version, ID, parameters, programs, record size,
    // hidden size, current program; then the name (32 bytes) at 32.
    auto word = [](std::vector<uint8_t> s, size_t at, uint32_t value) {
        for (int k = 0; k < 4; ++k) s[at + k] = static_cast<uint8_t>(value >> (8 * k));
        rehash(s);
        return s;
    };
    std::vector<uint8_t> unterminated = good;
    for (size_t k = 32; k < 64; ++k) unterminated.at(k) = 'x';
    rehash(unterminated);
    std::vector<uint8_t> flipped = good;
    flipped[good.size() / 2] ^= 0x10;
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"truncated", std::vector<uint8_t>(good.begin(), good.end() - 5)},
        {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 32)},
        {"one byte more", longer},
        {"a flipped bit", flipped},
        {"another magic", word(good, 0, 0x12345678u)},
        {"a later version", word(good, 4, 2)},
        {"another effect", word(good, 8, 0x4D4B6E63u)},
        {"another parameter count", word(good, 12, 3)},
        {"a huge program count", word(good, 16, 0xFFFFFFFFu)},
        {"records the effect does not keep", word(good, 20, 2)},
        {"hidden settings the effect does not keep", word(good, 24, 1)},
        {"a program that does not exist", word(good, 28, 2)},
        {"a negative program", word(good, 28, 0xFFFFFFFFu)},
        {"a name without its end", unterminated},
    };
    for (const auto& c : cases) {
        Sample effect;
        effect.setParameter(0, 0.75f);
        effect.setProgramName("Kept");
        const std::string before = snapshot(effect);
        EXPECT_FALSE(effect.loadState(c.bytes.data(), c.bytes.size())) << c.what;
        EXPECT_EQ(snapshot(effect), before) << c.what;
    }
    Sample effect;
    EXPECT_FALSE(effect.loadState(nullptr, good.size()));
    EXPECT_TRUE(effect.loadState(good.data(), good.size()));
}

}  // namespace
