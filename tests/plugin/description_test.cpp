// SPDX-License-Identifier: GPL-2.0-or-later
// What every effect states of itself agrees with what it does, and its state
// restores it. Compiled into each plug-in's unit tests (tests/CMakeLists.txt),
// so createEffect is that plug-in's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bits.h"
#include "choices.h"
#include "effect.h"
#include "valuetext.h"

namespace {

using maruvane::bitsOf;
using maruvane::Effect;

std::unique_ptr<Effect> build() {
    std::unique_ptr<Effect> effect(maruvane::createEffect());
    EXPECT_TRUE(effect);
    return effect;
}

std::string trimmed(const std::string& s) {
    const size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

std::string display(Effect& e, int32_t index) {
    char text[64] = {};
    e.getParameterDisplay(index, text);
    return text;
}

std::string programName(Effect& e) {
    char text[64] = {};
    e.getProgramName(text);
    return text;
}

// Everything a host reads back: program, its name, every value's bits and text.
std::string snapshot(Effect& e) {
    std::string out = std::to_string(e.getProgram()) + " [" + programName(e) + "]";
    for (int32_t i = 0; i < e.numParameters(); ++i)
        out += " " + std::to_string(bitsOf(e.getParameter(i))) + " [" + display(e, i) + "]";
    return out;
}

// A short stereo (or mono) render of a fixed signal: the output bits.
std::vector<uint32_t> render(Effect& e) {
    constexpr int32_t kFrames = 4096;
    std::vector<float> in[2], out[2];
    uint32_t seed = 12345;
    for (int c = 0; c < 2; ++c) {
        in[c].resize(kFrames);
        out[c].assign(kFrames, 0.0f);
        for (float& x : in[c]) {
            seed = seed * 1664525u + 1013904223u;
            x = static_cast<float>(static_cast<int32_t>(seed >> 8) - (1 << 23)) * 0x1p-23f;
        }
    }
    float* inputs[] = {in[0].data(), in[1].data()};
    float* outputs[] = {out[0].data(), out[1].data()};
    e.setSampleRate(44100.0f);
    e.resume();
    for (int32_t done = 0; done < kFrames; done += 512) {
        float* i[] = {inputs[0] + done, inputs[1] + done};
        float* o[] = {outputs[0] + done, outputs[1] + done};
        e.processReplacing(i, o, 512);
    }
    std::vector<uint32_t> bits;
    for (int c = 0; c < e.info().outputs; ++c)
        for (float y : out[c]) bits.push_back(bitsOf(y));
    return bits;
}

TEST(Description, IdentityAndParametersAgreeWithTheEffect) {
    auto effect = build();
    const maruvane::EffectInfo& info = effect->info();
    EXPECT_EQ(&info, &maruvane::effectInfo());
    EXPECT_EQ(std::string(info.uri).rfind("urn:maruvane:", 0), 0u) << info.uri;
    EXPECT_GE(info.inputs, 1);
    EXPECT_LE(info.outputs, 2);
    std::set<std::string> symbols;
    for (int32_t i = 0; i < effect->numParameters(); ++i) {
        const maruvane::ParameterInfo& p = effect->parameterInfo(i);
        // A symbol is an LV2 symbol: a letter or underscore, then letters,
        // digits and underscores; unique in the plug-in.
        const std::string symbol = p.symbol;
        ASSERT_FALSE(symbol.empty());
        EXPECT_EQ(symbol.find_first_not_of("abcdefghijklmnopqrstuvwxyz_0123456789"),
                  std::string::npos)
            << symbol;
        EXPECT_FALSE(symbol[0] >= '0' && symbol[0] <= '9') << symbol;
        EXPECT_TRUE(symbols.insert(symbol).second) << symbol;
        // The default is what a fresh effect reads back.
        EXPECT_EQ(bitsOf(effect->getParameter(i)), bitsOf(p.defaultValue)) << symbol;
        char name[64] = {}, label[64] = {};
        effect->getParameterName(i, name);
        effect->getParameterLabel(i, label);
        EXPECT_STREQ(name, p.name) << symbol;
        EXPECT_STREQ(label, p.label) << symbol;
    }
}

// Each choice's value, set on a fresh effect, shows the choice's label (the
// display without its padding); the values rise and pick distinct texts;
// the default is one of them.
TEST(Description, ChoicesShowTheirLabels) {
    auto probe = build();
    for (int32_t i = 0; i < probe->numParameters(); ++i) {
        const maruvane::ParameterInfo& p = probe->parameterInfo(i);
        if (p.choiceCount > 0) {
            EXPECT_EQ(
                bitsOf(maruvane::choiceHostValue(p, maruvane::nearestChoice(p, p.defaultValue))),
                bitsOf(p.defaultValue))
                << p.symbol;
        }
        for (int32_t k = 0; k < p.choiceCount; ++k) {
            auto effect = build();
            effect->setParameter(i, p.choices[k].value);
            EXPECT_EQ(trimmed(display(*effect, i)), p.choices[k].label) << p.symbol << " " << k;
            EXPECT_EQ(bitsOf(effect->getParameter(i)), bitsOf(p.choices[k].value))
                << p.symbol << " " << k;
            if (k > 0) {
                EXPECT_LT(p.choices[k - 1].value, p.choices[k].value) << p.symbol;
            }
        }
    }
}

// A parameter with choices as a list (plugin/choices.h): a host's number
// names the nearest entry, clamped, and not a number names none; the entry
// the effect holds is the choice it shows, also for host values between the
// listed ones (from a VST 2 host or a saved state), where the nearest
// listed value may belong to another choice; a typed label names its entry,
// with or without blanks and unit.
TEST(Choices, EntriesNumbersAndLabels) {
    auto probe = build();
    const double inf = HUGE_VAL;
    for (int32_t i = 0; i < probe->numParameters(); ++i) {
        const maruvane::ParameterInfo& p = probe->parameterInfo(i);
        int32_t entry = -1;
        if (!maruvane::isChoiceList(p)) {
            EXPECT_FALSE(maruvane::choiceForNumber(p, 0.0, entry)) << p.symbol;
            EXPECT_EQ(maruvane::choiceNamed(*probe, i, "0"), -1) << p.symbol;
            continue;
        }
        const int32_t last = p.choiceCount - 1;
        const struct {
            double number;
            int32_t entry;
        } numbers[] = {{-1.0, 0},          {-inf, 0},          {0.49, 0},   {0.5, 1},
                       {last - 0.5, last}, {last + 0.4, last}, {inf, last}, {1e300, last}};
        for (const auto& row : numbers) {
            ASSERT_TRUE(maruvane::choiceForNumber(p, row.number, entry)) << p.symbol;
            EXPECT_EQ(entry, row.entry) << p.symbol << " " << row.number;
        }
        EXPECT_FALSE(maruvane::choiceForNumber(p, std::nan(""), entry)) << p.symbol;
        const std::string unit = maruvane::hostText(p.label);
        for (int32_t k = 0; k < p.choiceCount; ++k) {
            ASSERT_TRUE(maruvane::choiceForNumber(p, k, entry));
            EXPECT_EQ(entry, k) << p.symbol;
            auto effect = build();
            effect->setParameter(i, maruvane::choiceHostValue(p, k));
            EXPECT_EQ(maruvane::heldChoice(*effect, i), k) << p.symbol;
            const std::string label = p.choices[k].label;
            for (const std::string& typed : {label, "  " + label + " ", label + " " + unit})
                EXPECT_EQ(maruvane::choiceNamed(*effect, i, typed.c_str()), k)
                    << p.symbol << " [" << typed << "]";
        }
        for (const char* nonsense : {"", "  ", "Nonsense"})
            EXPECT_EQ(maruvane::choiceNamed(*probe, i, nonsense), -1) << p.symbol;
        EXPECT_EQ(maruvane::choiceNamed(*probe, i, nullptr), -1) << p.symbol;
    }
    // Host values inside a choice's range, not its listed value, and the
    // entry each effect's own mapping gives them. Where the effect reads such
    // a value back as it was sent, the listed value nearest it may belong to
    // another choice (said after the entry).
    const struct {
        const char* symbol;
        float value;
        int32_t entry;
    } between[] = {
        {"fft_size", 0.55f, 5},   // trunc(9.5 v) = 5: 4096 (nearest listed: 2048)
        {"cutoff", 0.4f, 1},      // 1 + trunc(0.5 + 3 v) = 2 stages: 24 (nearest: 36)
        {"freq_mode", 0.3f, 0},   // Fixed below 0.34 (nearest: LFO)
        {"modulator", 0.06f, 1},  // trunc(12 v + 0.49) = 1: Triangle (nearest: Sine)
        {"lfo_wave", 0.98f, 12},  // trunc(12 v + 0.49) = 12: Sine^3
        {"type", 0.13f, 1},       // trunc(0.5 + 4 v) = 1: HighPass
        {"operator", 0.19f, 0},   // trunc(5.2 v) = 0: XOR, read back as 0
        {"p1_stream", 0.41f, 0},  // trunc(2.4 v) = 0: Off, read back as 0
        {"p0_correct", 0.5f, 0},  // on above 0.5 only
    };
    for (const auto& row : between)
        for (int32_t i = 0; i < probe->numParameters(); ++i)
            if (std::string(probe->parameterInfo(i).symbol) == row.symbol) {
                auto effect = build();
                effect->setParameter(i, row.value);
                EXPECT_EQ(maruvane::heldChoice(*effect, i), row.entry)
                    << row.symbol << " " << row.value;
            }
}

// Saved from one effect and loaded into a fresh one, the state gives the
// same texts, values and sound: for every program as selected, renamed, with
// values changed in every program, and after random settings.
TEST(State, RestoresProgramsNamesAndSoundInAFreshEffect) {
    auto probe = build();
    const int32_t programs = probe->numPrograms(), params = probe->numParameters();
    struct Case {
        std::string what;
        std::function<void(Effect&)> set;
    };
    std::vector<Case> cases;
    for (int32_t p = 0; p < programs; ++p) {
        cases.push_back({"program " + std::to_string(p), [p](Effect& e) { e.setProgram(p); }});
        cases.push_back({"program " + std::to_string(p) + " renamed", [p](Effect& e) {
                             e.setProgram(p);
                             e.setProgramName("Renamed for the test");
                         }});
    }
    // Every program given its own values and name, ending on the last one.
    cases.push_back({"every program changed", [programs, params](Effect& e) {
                         for (int32_t p = 0; p < programs; ++p) {
                             e.setProgram(p);
                             for (int32_t i = 0; i < params; ++i)
                                 e.setParameter(i,
                                                static_cast<float>((p * 7 + i * 3) % 11) / 10.0f);
                             const std::string name = "Mine " + std::to_string(p);
                             e.setProgramName(name.c_str());
                         }
                     }});
    for (uint32_t seed : {1u, 2u, 3u})
        cases.push_back({"random settings " + std::to_string(seed), [seed, params](Effect& e) {
                             uint32_t x = seed * 2654435761u;
                             for (int32_t i = 0; i < params; ++i) {
                                 x ^= x << 13;
                                 x ^= x >> 17;
                                 x ^= x << 5;
                                 e.setParameter(i, static_cast<float>(x >> 8) * 0x1p-24f);
                             }
                         }});

    for (const Case& c : cases) {
        auto source = build();
        c.set(*source);
        const int32_t current = source->getProgram();
        const std::vector<uint8_t> state = source->saveState();
        auto restored = build();
        ASSERT_TRUE(restored->loadState(state.data(), state.size())) << c.what;
        EXPECT_EQ(snapshot(*restored), snapshot(*source)) << c.what;
        EXPECT_EQ(restored->saveState(), state) << c.what;
        // Every program, not only the current one, comes back.
        for (int32_t p = 0; p < programs; ++p) {
            source->setProgram(p);
            restored->setProgram(p);
            EXPECT_EQ(snapshot(*restored), snapshot(*source)) << c.what << ", program " << p;
        }
        source->setProgram(current);
        restored->setProgram(current);
        EXPECT_EQ(render(*restored), render(*source)) << c.what;
    }
}

// The text of any value, asked without touching the live effect: equal to
// what the effect shows once that value is set on it, and the way back from
// that text gives a value showing the same text. Asked after random settings,
// since some texts depend on other parameters.
TEST(ValueTexts, TextOfAnyValueAndBack) {
    maruvane::ValueTexts texts;
    ASSERT_TRUE(texts.valid());
    auto live = build();
    uint32_t x = 2463534242u;
    for (int32_t i = 0; i < live->numParameters(); ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        live->setParameter(i, static_cast<float>(x >> 8) * 0x1p-24f);
    }
    const std::vector<uint8_t> before = live->saveState();
    for (int32_t i = 0; i < live->numParameters(); ++i) {
        const maruvane::ParameterInfo& p = live->parameterInfo(i);
        for (int g = 0; g <= 20; ++g) {
            const float v = static_cast<float>(g) / 20.0f;
            std::string text;
            ASSERT_TRUE(texts.display(*live, i, v, text)) << p.symbol;
            // The same value set on a copy of the live effect.
            auto copy = build();
            ASSERT_TRUE(copy->loadState(before.data(), before.size()));
            copy->setParameter(i, v);
            EXPECT_EQ(text, maruvane::hostText(display(*copy, i).c_str())) << p.symbol << " " << v;

            for (const std::string& typed : {text, "  " + text + " ", text + " " + p.label}) {
                double back = -1.0;
                ASSERT_TRUE(texts.parse(*live, i, typed.c_str(), back))
                    << p.symbol << " [" << typed << "]";
                std::string again;
                ASSERT_TRUE(texts.display(*live, i, back, again));
                EXPECT_EQ(again, text) << p.symbol << " [" << typed << "] -> " << back;
            }
        }
        for (int32_t k = 0; k < p.choiceCount; ++k) {
            double back = -1.0;
            ASSERT_TRUE(texts.parse(*live, i, p.choices[k].label, back)) << p.symbol;
            EXPECT_EQ(bitsOf(static_cast<float>(back)), bitsOf(p.choices[k].value)) << p.symbol;
        }
        double unused = 0.0;
        std::string text;
        for (const char* nonsense : {"", "   ", "nonsense", "1e300", "0x", "--"})
            EXPECT_FALSE(texts.parse(*live, i, nonsense, unused))
                << p.symbol << " [" << nonsense << "]";
        EXPECT_FALSE(texts.parse(*live, i, nullptr, unused));
        EXPECT_FALSE(texts.display(*live, i, std::nan(""), text)) << p.symbol;
    }
    std::string text;
    double unused = 0.0;
    for (const int32_t bad : {-1, live->numParameters()}) {
        EXPECT_FALSE(texts.display(*live, bad, 0.5, text));
        EXPECT_FALSE(texts.parse(*live, bad, "1", unused));
        EXPECT_EQ(texts.label(*live, bad), "");
    }
    // Asking changed nothing.
    EXPECT_EQ(live->saveState(), before);
}

// Hosts take UTF-8 without padding; the effects write padded Latin-1.
TEST(ValueTexts, HostTextTrimsAndConvertsLatin1) {
    EXPECT_EQ(maruvane::hostText("   -\xB0   "), "-\xC2\xB0");
    EXPECT_EQ(maruvane::hostText("  -oo   "), "-oo");
    EXPECT_EQ(maruvane::hostText("0.500000"), "0.500000");
    EXPECT_EQ(maruvane::hostText("\xFF"), "\xC3\xBF");
    EXPECT_EQ(maruvane::hostText("        "), "");
}

}  // namespace
