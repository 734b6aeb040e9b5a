// SPDX-License-Identifier: GPL-2.0-or-later
// Orbitone's parameters, texts and program: through the built library where
// the host sees them, on the class where derived fields are checked.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "orbitone.h"
#include "testing.h"
#include "wavetables.h"

using testing_support::bitsOf;

namespace {

std::string display(OrbitoneEffect& effect, int32_t index) {
    char text[64];
    std::memset(text, 0, sizeof text);
    effect.getParameterDisplay(index, text);
    return text;
}

// The C library's "%5.2f" text (the tests run in the "C" locale).
std::string printed(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%5.2f", value);
    return text;
}

}  // namespace

TEST(OrbitoneParameters, RecordNamesLabelsAndStartTexts) {
    auto loaded = testing_support::load("orbitone");
    ASSERT_TRUE(loaded.plugin);
    const AEffect* e = loaded->effect();
    EXPECT_EQ(e->uniqueID, fourCharCode('M', 'O', 'r', 'b'));
    EXPECT_EQ(e->numPrograms, 1);
    EXPECT_EQ(e->numParams, 9);
    EXPECT_EQ(e->numInputs, 2);
    EXPECT_EQ(e->numOutputs, 2);
    EXPECT_EQ(e->flags, effFlagsCanMono | effFlagsCanReplacing);

    struct Row {
        const char* name;
        const char* label;
        float start;
        const char* text;
    };
    const Row rows[] = {
        {"Modulator", "Waveform", 0.0f, "Sine    "},
        {"Mod freq", "Hz", 0.5f, "128.00"},
        {"Mod depth", "%", 0.5f, "50.00"},
        {"Freq Mode", "", 0.0f, "Fixed"},
        {"LFO Wave", "Waveform", 0.0f, "Sine    "},
        {"LFO Freq", "Hz", 0.5f, " 0.50"},
        {"LFO2Freq", "%", 0.0f, " 0.00"},
        {"LFO2Depth", "%", 0.0f, " 0.00"},
        {"Thresh", "dB", 0.8f, "-1.93820"},
    };
    for (int32_t i = 0; i < 9; ++i) {
        EXPECT_EQ(loaded->parameterName(i), rows[i].name) << i;
        EXPECT_EQ(loaded->parameterLabel(i), rows[i].label) << i;
        EXPECT_EQ(bitsOf(loaded->getParameter(i)), bitsOf(rows[i].start)) << i;
        EXPECT_EQ(loaded->parameterDisplay(i), rows[i].text) << i;
    }
    // Indices that name no parameter leave the host's text untouched.
    for (int32_t i : {-1, 9, 1000}) {
        EXPECT_EQ(loaded->parameterName(i), "") << i;
        EXPECT_EQ(loaded->parameterLabel(i), "") << i;
        EXPECT_EQ(loaded->parameterDisplay(i), "") << i;
        EXPECT_EQ(loaded->getParameter(i), 0.0f) << i;
    }
    EXPECT_EQ(loaded->programName(), "Orbitone");
}

TEST(OrbitoneParameters, ValueTextsOfKnownSettings) {
    auto loaded = testing_support::load("orbitone");
    ASSERT_TRUE(loaded.plugin);
    struct Case {
        int32_t index;
        float value;
        const char* text;
    };
    const Case cases[] = {
        {0, 0.5f, "Exp(dwn)"}, {0, 1.0f, "Sine^3  "},    {0, 0.7f, "Noise   "},
        {4, 0.5f, "Exp(dwn)"}, {4, 0.13f, "Square  "},   {4, 1.0f, "Sine^3  "},
        {1, 0.0f, " 1.00"},    {1, 0.5f, "128.00"},      {1, 1.0f, "16384.00"},
        {5, 0.0f, " 0.02"},    {5, 0.5f, " 0.50"},       {5, 1.0f, "16.00"},
        {2, 0.0f, " 0.00"},    {2, 0.5f, "50.00"},       {2, 1.0f, "100.00"},
        {6, 0.0f, " 0.00"},    {6, 0.5f, "50.00"},       {6, 1.0f, "100.00"},
        {7, 0.0f, " 0.00"},    {7, 0.5f, "50.00"},       {7, 1.0f, "100.00"},
        {3, 0.0f, "Fixed"},    {3, 0.3399f, "Fixed"},    {3, 0.34f, "LFO"},
        {3, 0.5f, "LFO"},      {3, 0.6699f, "LFO"},      {3, 0.67f, "LEnv"},
        {3, 1.0f, "LEnv"},     {8, 0.0f, "   -\xB0   "}, {8, 1.0f, "0.000000"},
        {8, 0.5f, "-6.02059"},
    };
    for (const Case& c : cases) {
        loaded->setParameter(c.index, c.value);
        EXPECT_EQ(loaded->parameterDisplay(c.index), c.text) << c.index << " at " << c.value;
        EXPECT_EQ(bitsOf(loaded->getParameter(c.index)), bitsOf(c.value)) << c.index;
    }
}

TEST(OrbitoneParameters, NumberTextsAreTwoDecimalPrintfTexts) {
    // Values across 0..1, plus ones whose exact binary value lies on a tie
    // between two hundredths (0.03125 x 100 = 3.125): they round to even.
    OrbitoneEffect effect;
    std::vector<float> values = testing_support::noise(3000, 5u);
    for (float& v : values) v = std::fabs(v);
    for (float v : {0.03125f, 0.09375f, 0.00125f, 0.0f, 1.0f, 0.999999f, 0.5f}) values.push_back(v);
    for (float v : values) {
        for (int32_t index : {2, 6, 7}) {
            effect.setParameter(index, v);
            ASSERT_EQ(display(effect, index), printed(static_cast<double>(v) * 100.0)) << v;
        }
        effect.setParameter(1, v);
        ASSERT_EQ(display(effect, 1),
                  printed(static_cast<float>(std::exp2(14.0 * static_cast<double>(v)))))
            << v;
        effect.setParameter(5, v);
        ASSERT_EQ(display(effect, 5),
                  printed(static_cast<float>(std::exp2(10.0 * static_cast<double>(v))) / 64.0))
            << v;
    }
}

TEST(OrbitoneParameters, TextsIgnoreTheHostLocale) {
    // A host may switch the process to a locale with a decimal comma.
    bool comma = false;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
        if (std::setlocale(LC_NUMERIC, name) && std::localeconv()->decimal_point[0] == ',') {
            comma = true;
            break;
        }
    }
    if (!comma) GTEST_SKIP() << "no locale with a decimal comma is installed";
    OrbitoneEffect effect;
    const std::string freq = display(effect, 1);
    const std::string depth = display(effect, 2);
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(freq, "128.00");
    EXPECT_EQ(depth, "50.00");
}

TEST(OrbitoneParameters, DerivedFields) {
    OrbitoneEffect effect;
    // Start: 128 Hz and 0.5 Hz at 44100 Hz, Sine tables, Fixed mode.
    EXPECT_EQ(bitsOf(effect.currentModIncrement()),
              bitsOf(static_cast<float>(128.0 * 4096 / 44100)));
    EXPECT_NEAR(effect.currentModIncrement(), 11.8886f, 1e-4f);
    EXPECT_EQ(bitsOf(effect.currentLfoIncrement()), bitsOf(static_cast<float>(0.5 * 4096 / 44100)));
    EXPECT_NEAR(effect.currentLfoIncrement(), 0.046440f, 1e-6f);
    EXPECT_EQ(effect.currentModTable(), orbitone::waveTableFor(0));
    EXPECT_EQ(effect.currentLfoTable(), orbitone::waveTableFor(0));
    EXPECT_EQ(effect.currentFreqMode(), OrbitoneEffect::kFixed);
    EXPECT_EQ(effect.currentModPhase(), 0.0f);
    EXPECT_EQ(effect.currentLfoPhase(), 0.0f);

    effect.setParameter(1, 1.0f);
    EXPECT_EQ(bitsOf(effect.currentModIncrement()),
              bitsOf(static_cast<float>(16384.0 * 4096 / 44100)));
    EXPECT_NEAR(effect.currentModIncrement(), 1521.74f, 0.01f);
    effect.setParameter(1, 0.0f);
    EXPECT_EQ(bitsOf(effect.currentModIncrement()), bitsOf(static_cast<float>(4096.0 / 44100)));

    // A new sample rate derives both steps again from the frequencies set
    // (modulator at 1 Hz from above, LFO at 0.5 Hz from construction); setting
    // a frequency afterwards gives the same step.
    effect.setSampleRate(48000.0f);
    EXPECT_EQ(bitsOf(effect.currentModIncrement()), bitsOf(static_cast<float>(4096.0 / 48000)));
    EXPECT_EQ(bitsOf(effect.currentLfoIncrement()),
              bitsOf(static_cast<float>(32.0 * 4096 / (48000.0 * 64))));
    effect.setParameter(5, 0.5f);
    EXPECT_EQ(bitsOf(effect.currentLfoIncrement()),
              bitsOf(static_cast<float>(32.0 * 4096 / (48000.0 * 64))));
    EXPECT_NEAR(effect.currentLfoIncrement(), 0.0427f, 1e-4f);
    effect.setParameter(5, 1.0f);
    EXPECT_EQ(bitsOf(effect.currentLfoIncrement()),
              bitsOf(static_cast<float>(1024.0 * 4096 / (48000.0 * 64))));

    // Both waveform parameters select their table by the same rule.
    for (int k = 0; k < 13; ++k) {
        const float value = static_cast<float>(k) / 12.0f;
        effect.setParameter(0, value);
        effect.setParameter(4, 1.0f - value);
        EXPECT_EQ(effect.currentModTable(), orbitone::waveTableFor(k)) << k;
        EXPECT_EQ(effect.currentLfoTable(), orbitone::waveTableFor(12 - k)) << k;
    }
    effect.setParameter(0, 0.7f);
    EXPECT_EQ(effect.currentModTable(), orbitone::waveTableFor(8));

    const struct {
        float value;
        int32_t mode;
    } modes[] = {{0.3399f, OrbitoneEffect::kFixed}, {0.34f, OrbitoneEffect::kLfo},
                 {0.6699f, OrbitoneEffect::kLfo},   {0.67f, OrbitoneEffect::kLEnv},
                 {1.0f, OrbitoneEffect::kLEnv},     {0.0f, OrbitoneEffect::kFixed}};
    for (const auto& m : modes) {
        effect.setParameter(3, m.value);
        EXPECT_EQ(effect.currentFreqMode(), m.mode) << m.value;
    }
}

TEST(OrbitoneParameters, HostValuesOutsideTheRangeAreKeptAndMadeSafe) {
    OrbitoneEffect effect;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float* sine = orbitone::waveTableFor(0);
    for (float v : {-1.0f, -0.1f, 1.0425f, 1.5f, 1e30f, -1e30f, inf, -inf, nan}) {
        for (int32_t i = 0; i < 9; ++i) {
            effect.setParameter(i, v);
            EXPECT_EQ(bitsOf(effect.getParameter(i)), bitsOf(v)) << i << " " << v;
            const std::string text = display(effect, i);
            EXPECT_FALSE(text.empty()) << i << " " << v;
            EXPECT_LE(text.size(), 8u) << i << " " << v;
        }
        // No waveform: the tables fall back to Sine.
        EXPECT_EQ(effect.currentModTable(), sine) << v;
        EXPECT_EQ(effect.currentLfoTable(), sine) << v;
    }
    // The displayed waveform is the nearest end of the list.
    const struct {
        float value;
        const char* text;
    } names[] = {{-0.1f, "Sine    "},   {-1e30f, "Sine    "}, {-inf, "Sine    "}, {nan, "Sine    "},
                 {1.0425f, "Sine^3  "}, {1.5f, "Sine^3  "},   {inf, "Sine^3  "}};
    for (const auto& n : names) {
        effect.setParameter(0, n.value);
        effect.setParameter(4, n.value);
        EXPECT_EQ(display(effect, 0), n.text) << n.value;
        EXPECT_EQ(display(effect, 4), n.text) << n.value;
    }
    // Just below the upper limit the last waveform is still selected.
    effect.setParameter(0, 1.04f);
    EXPECT_EQ(effect.currentModTable(), orbitone::waveTableFor(12));
    // Frequencies beyond the range give huge or infinite steps, not a fault.
    effect.setParameter(1, 10.0f);
    EXPECT_TRUE(std::isinf(effect.currentModIncrement()));
    effect.setParameter(1, -100.0f);
    EXPECT_EQ(effect.currentModIncrement(), 0.0f);
    effect.setParameter(2, -0.0f);
    EXPECT_EQ(display(effect, 2), "-0.00");
    effect.setParameter(2, 20.0f);
    EXPECT_EQ(display(effect, 2), "2000.00");
}

TEST(OrbitoneParameters, ProgramNameIsCutToTheHostBuffer) {
    auto loaded = testing_support::load("orbitone");
    ASSERT_TRUE(loaded.plugin);
    char name[] = "A name far longer than any host buffer holds";
    loaded->dispatch(effSetProgramName, 0, 0, name);
    EXPECT_EQ(loaded->programName(), std::string(name).substr(0, kTextMax));
    char shortName[] = "Bells";
    loaded->dispatch(effSetProgramName, 0, 0, shortName);
    EXPECT_EQ(loaded->programName(), "Bells");
    // Selecting the one program keeps the settings and the name.
    loaded->setParameter(2, 0.25f);
    loaded->dispatch(effSetProgram, 0, 0);
    EXPECT_EQ(loaded->getParameter(2), 0.25f);
    EXPECT_EQ(loaded->programName(), "Bells");
    EXPECT_EQ(loaded->dispatch(effGetProgram), 0);
}
