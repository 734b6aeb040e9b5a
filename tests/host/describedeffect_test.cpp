// SPDX-License-Identifier: GPL-2.0-or-later
// DescribedEffect answers the host from an effect's two tables: the record's
// counts, texts and choices per index, the index checks, program selection
// and program names, through the dispatcher as a host calls them.
#include "describedeffect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

class Sample : public DescribedEffect<Sample> {
public:
    Sample();
    void process(float**, float**, int32_t) override {}

    std::atomic<float> gain{0.25f};
    std::atomic<float> hardness{0.0f};
    int32_t modeCalls = 0;  // how often the second parameter's mapping ran

private:
    static const Parameter<Sample> kParameters[];
    static const Program<Sample> kPrograms[];
};

const Parameter<Sample> Sample::kParameters[] = {
    unitParameter<&Sample::gain, float2string>("Gain", "lin"),
    {"Mode", "",
     [](Sample& effect, float value) {
         ++effect.modeCalls;
         effect.hardness.store(value, relaxed);
     },
     described::load<&Sample::hardness>,
     [](Sample& effect, char* text) {
         copyText(text, effect.hardness.load(relaxed) < 0.5f ? "Soft" : "Hard", kTextMax);
     },
     2},
};

// Program 0 only names the settings; program 1 is a recipe.
const Program<Sample> Sample::kPrograms[] = {
    {"Start"},
    {"Hard",
     [](Sample& effect) {
         effect.hardness.store(1.0f, relaxed);
         effect.gain.store(1.0f, relaxed);
     }},
};

// The tables' lengths are known from here on.
Sample::Sample() : DescribedEffect(nullptr, kParameters, kPrograms) {}

// An effect that keeps an eight-byte name with each program.
class NamePerProgram : public Sample {
    NameBuffer currentProgramName() override { return {names[getProgram()], sizeof names[0]}; }
    char names[2][8] = {"one", "two"};  // program 1 is renamed when selected
};

intptr_t call(AudioEffect& e, int32_t opcode, int32_t index = 0, intptr_t value = 0,
              void* ptr = nullptr) {
    AEffect* record = e.getAeffect();
    return record->dispatcher(record, opcode, index, value, ptr, 0.0f);
}

// The text an opcode writes over a buffer of sentinels; "<untouched>" when
// it writes nothing.
std::string text(AudioEffect& e, int32_t opcode, int32_t index = 0) {
    char buffer[64];
    std::memset(buffer, '#', sizeof buffer);
    buffer[sizeof buffer - 1] = '\0';
    call(e, opcode, index, 0, buffer);
    return buffer[0] == '#' ? "<untouched>" : std::string(buffer);
}

float getParameter(AudioEffect& e, int32_t index) {
    return e.getAeffect()->getParameter(e.getAeffect(), index);
}

void setParameter(AudioEffect& e, int32_t index, float value) {
    e.getAeffect()->setParameter(e.getAeffect(), index, value);
}

TEST(DescribedEffect, CountsAndTextsComeFromTheTables) {
    Sample effect;
    EXPECT_EQ(effect.getAeffect()->numParams, 2);
    EXPECT_EQ(effect.getAeffect()->numPrograms, 2);
    EXPECT_EQ(text(effect, effGetParamName, 0), "Gain");
    EXPECT_EQ(text(effect, effGetParamLabel, 0), "lin");
    EXPECT_EQ(text(effect, effGetParamDisplay, 0), "0.250000");
    EXPECT_EQ(effect.getParameterChoices(0), 0);
    EXPECT_EQ(text(effect, effGetParamName, 1), "Mode");
    EXPECT_EQ(text(effect, effGetParamLabel, 1), "");
    EXPECT_EQ(text(effect, effGetParamDisplay, 1), "Soft");
    EXPECT_EQ(effect.getParameterChoices(1), 2);

    setParameter(effect, 1, 0.75f);
    EXPECT_EQ(effect.modeCalls, 1);
    EXPECT_EQ(getParameter(effect, 1), 0.75f);
    EXPECT_EQ(text(effect, effGetParamDisplay, 1), "Hard");
}

TEST(DescribedEffect, IndicesOutsideTheTableReachNoMapping) {
    Sample effect;
    for (int32_t index : {-1, 2, 1000, std::numeric_limits<int32_t>::min()}) {
        setParameter(effect, index, 0.9f);
        EXPECT_EQ(getParameter(effect, index), 0.0f) << index;
        EXPECT_EQ(text(effect, effGetParamName, index), "<untouched>") << index;
        EXPECT_EQ(text(effect, effGetParamLabel, index), "<untouched>") << index;
        EXPECT_EQ(text(effect, effGetParamDisplay, index), "<untouched>") << index;
        EXPECT_EQ(effect.getParameterChoices(index), 0) << index;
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
        setParameter(effect, 0, c.value);
        EXPECT_EQ(effect.gain.load(), c.stored) << c.value;
        EXPECT_EQ(getParameter(effect, 0), c.stored) << c.value;
        EXPECT_EQ(text(effect, effGetParamDisplay, 0), c.text) << c.value;
    }
}

TEST(DescribedEffect, ARecipeAppliesItsSettingsAndItsName) {
    Sample effect;
    EXPECT_EQ(text(effect, effGetProgramName), "Start");
    char renamed[] = "Mine";
    call(effect, effSetProgramName, 0, 0, renamed);
    // Program 0 has no settings: selecting it keeps the name and the values.
    setParameter(effect, 0, 0.5f);
    call(effect, effSetProgram, 0, 0);
    EXPECT_EQ(text(effect, effGetProgramName), "Mine");
    EXPECT_EQ(effect.gain.load(), 0.5f);

    call(effect, effSetProgram, 0, 1);
    EXPECT_EQ(call(effect, effGetProgram), 1);
    EXPECT_EQ(text(effect, effGetProgramName), "Hard");
    EXPECT_EQ(effect.gain.load(), 1.0f);
    EXPECT_EQ(effect.hardness.load(), 1.0f);

    // A number the table does not hold is kept, and nothing else changes.
    effect.setParameter(0, 0.5f);
    effect.setProgram(2);
    EXPECT_EQ(effect.getProgram(), 2);
    EXPECT_EQ(effect.gain.load(), 0.5f);
    EXPECT_EQ(text(effect, effGetProgramName), "Hard");
}

TEST(DescribedEffect, ProgramNamesAreCutToTheLimitAndToTheirBuffer) {
    Sample effect;
    char longName[] = "A name of forty characters for the host";
    call(effect, effSetProgramName, 0, 0, longName);
    EXPECT_EQ(text(effect, effGetProgramName), std::string(longName, kTextMax));

    NamePerProgram perProgram;
    EXPECT_EQ(text(perProgram, effGetProgramName), "one");
    call(perProgram, effSetProgramName, 0, 0, longName);
    EXPECT_EQ(text(perProgram, effGetProgramName), std::string(longName, 7));
    // A recipe's name goes to its own program's buffer.
    call(perProgram, effSetProgram, 0, 1);
    EXPECT_EQ(text(perProgram, effGetProgramName), "Hard");
    call(perProgram, effSetProgram, 0, 0);
    EXPECT_EQ(text(perProgram, effGetProgramName), "A name ");
}

}  // namespace
