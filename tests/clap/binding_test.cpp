// SPDX-License-Identifier: GPL-2.0-or-later
// The CLAP library of every built plug-in, driven by the tests' own CLAP host
// (loader/claploader.h) beside the VST 2 library driven through its record:
// parameter events at frames inside a block give the bits of the VST 2
// library with the same changes between processing calls at the same
// frames, however the run is cut into blocks; parameters with named choices
// are menus whose entries are the texts the VST 2 library shows; value
// texts are the VST 2 display texts and read back; state and presets
// restore the same sound; calls out of order or with bad values are refused
// or change nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "../e2e/plugins.h"
#include "testing.h"

namespace {

using testing_support::bitsOf;
using testing_support::xorshift;
using Channels = std::vector<std::vector<float>>;

constexpr float kRate = 44100.0f;
constexpr uint32_t kBlock = 1024;
constexpr uint32_t kFrames = 4 * kBlock;

struct Change {
    uint32_t frame;
    int32_t index;
    float value;
};

// The parameter whose setter reads the others (Bitgrind's Bitstream): a
// CLAP host's values are settings, so the CLAP library sets it after the
// others and again whenever another changed; the VST 2 reference renders
// below do the same through setParameter calls.
int32_t readerOf(const std::string& plugin) { return plugin == "bitgrind" ? 0 : -1; }

// The parameters with named choices, which a CLAP host shows as menus, and
// how many entries each has.
std::map<uint32_t, uint32_t> menusOf(const std::string& plugin) {
    if (plugin == "bitgrind") return {{3, 6}, {4, 2}, {5, 3}};    // Operator, 0-Correct, 1-Stream
    if (plugin == "sievenest") return {{3, 5}, {4, 4}};           // Type, Cutoff
    if (plugin == "orbitone") return {{0, 13}, {3, 3}, {4, 13}};  // waveforms, Freq Mode
    if (plugin == "smearfold") return {{0, 10}};                  // FFT size
    return {};
}

// A parameter that picks among named choices, and two of its values.
struct ChoiceSwitch {
    int32_t index;
    float from, to;
};
ChoiceSwitch choiceOf(const std::string& plugin) {
    if (plugin == "orbitone") return {0, 0.0f, 0.25f};  // modulator: Sine, Saw(up)
    if (plugin == "sievenest") return {3, 0.0f, 0.5f};  // filter type
    if (plugin == "smearfold") return {0, 0.0f, 0.2f};  // transform size
    if (plugin == "bitgrind") return {0, 0.0f, 0.2f};   // operator: XOR, AND
    return {-1, 0.0f, 0.0f};                            // no choices
}

std::vector<std::pair<int32_t, float>> activeSettings(const std::string& plugin) {
    const PluginExpectation* e = expectationFor(plugin);
    return e ? e->activeSettings : std::vector<std::pair<int32_t, float>>{};
}

Channels inputSignal(uint32_t channels) {
    Channels in;
    for (uint32_t c = 0; c < channels; ++c)
        in.push_back(testing_support::noise(kFrames, 77 + c, 0.8f));
    return in;
}

bool sameBits(const Channels& a, const Channels& b, std::string* where = nullptr) {
    if (a.size() != b.size()) return false;
    for (size_t c = 0; c < a.size(); ++c) {
        if (a[c].size() != b[c].size()) return false;
        for (size_t i = 0; i < a[c].size(); ++i)
            if (bitsOf(a[c][i]) != bitsOf(b[c][i])) {
                if (where)
                    *where = "channel " + std::to_string(c) + " frame " + std::to_string(i) + ": " +
                             std::to_string(a[c][i]) + " vs " + std::to_string(b[c][i]);
                return false;
            }
    }
    return true;
}

// The VST 2 library with the given start settings, then the changes between
// processing calls at their frames; the run is cut at every change and, when
// `extraCut` is not 0, also every extraCut frames.
Channels renderVst2(const std::string& plugin, const std::vector<Change>& changes,
                    uint32_t extraCut) {
    testing_support::LoadedPlugin p = testing_support::load(plugin);
    if (!p.plugin) return {};
    const int32_t reader = readerOf(plugin);
    float readerValue = reader >= 0 ? p->getParameter(reader) : 0.0f;
    // Values as a CLAP host holds them: the reader after the others.
    auto apply = [&](const std::vector<std::pair<int32_t, float>>& values) {
        bool others = false, readerSet = false;
        for (const auto& [index, value] : values) {
            if (index == reader) {
                readerValue = value;
                readerSet = true;
            } else {
                p->setParameter(index, value);
                others = true;
            }
        }
        if (reader >= 0 && (others || readerSet)) p->setParameter(reader, readerValue);
    };
    p->dispatch(effOpen);
    p->dispatch(effSetSampleRate, 0, 0, nullptr, kRate);
    p->dispatch(effSetBlockSize, 0, kBlock);
    apply(activeSettings(plugin));
    p->dispatch(effMainsChanged, 0, 1);
    Channels in = inputSignal(static_cast<uint32_t>(p->numInputs()));
    Channels out(static_cast<size_t>(p->numOutputs()), std::vector<float>(kFrames));
    size_t next = 0;
    uint32_t at = 0;
    while (at < kFrames) {
        std::vector<std::pair<int32_t, float>> now;
        while (next < changes.size() && changes[next].frame <= at) {
            now.push_back({changes[next].index, changes[next].value});
            ++next;
        }
        if (!now.empty()) apply(now);
        uint32_t end = kFrames;
        if (next < changes.size()) end = std::min(end, changes[next].frame);
        if (extraCut) end = std::min(end, at + extraCut);
        std::vector<float*> inPtr, outPtr;
        for (auto& c : in) inPtr.push_back(c.data() + at);
        for (auto& c : out) outPtr.push_back(c.data() + at);
        p->processReplacing(inPtr.data(), outPtr.data(), static_cast<int32_t>(end - at));
        at = end;
    }
    return out;
}

// The CLAP library: the start settings flushed before activation, then the
// run in blocks of kBlock frames with each change as an event at its frame;
// a value of a menu sent as the entry that shows the same text.
Channels renderClap(const std::string& plugin, const std::vector<Change>& changes) {
    testing_support::LoadedClap clap = testing_support::loadClap(plugin);
    const testing_support::LoadedPlugin texts = testing_support::load(plugin);
    if (!clap.plugin || !texts) return {};
    auto sent = [&](int32_t index, float value) {
        return testing_support::clapValue(clap, texts, index, value);
    };
    maruvane::ClapEvents start;
    for (const auto& [index, value] : activeSettings(plugin))
        start.add(0, static_cast<clap_id>(index), sent(index, value));
    clap->flush(start);
    if (!clap->activate(kRate, 1, kBlock) || !clap->startProcessing()) {
        ADD_FAILURE() << "activation failed";
        return {};
    }
    Channels in = inputSignal(clap->inputChannels());
    Channels out(clap->outputChannels(), std::vector<float>(kFrames));
    for (uint32_t at = 0; at < kFrames; at += kBlock) {
        maruvane::ClapEvents events;
        for (const Change& c : changes)
            if (c.frame >= at && c.frame < at + kBlock)
                events.add(c.frame - at, static_cast<clap_id>(c.index), sent(c.index, c.value));
        std::vector<float*> inPtr, outPtr;
        for (auto& c : in) inPtr.push_back(c.data() + at);
        for (auto& c : out) outPtr.push_back(c.data() + at);
        EXPECT_EQ(clap->process(inPtr.data(), outPtr.data(), kBlock, &events),
                  CLAP_PROCESS_CONTINUE);
    }
    return out;
}

struct EventCase {
    const char* name;
    std::vector<Change> changes;
};

// The table of event positions, over two parameters of the active settings
// and the plug-in's choice parameter.
std::vector<EventCase> eventCases(const std::string& plugin) {
    const auto active = activeSettings(plugin);
    const int32_t a = active.at(0).first;
    const int32_t b = active.size() > 1 ? active[1].first : a;
    std::vector<EventCase> cases = {
        {"one mid-block", {{1500, a, 0.9f}}},
        {"several in one block", {{1100, a, 0.1f}, {1101, b, 0.95f}, {1900, a, 0.6f}}},
        {"first and last frames", {{0, b, 0.2f}, {1024, a, 0.75f}, {2047, b, 0.5f}}},
        {"same frame, last wins", {{3000, a, 0.3f}, {3000, b, 0.35f}, {3000, a, 0.05f}}},
        {"every block", {{10, a, 0.2f}, {1030, a, 0.4f}, {2060, a, 0.6f}, {3090, a, 0.8f}}},
    };
    const ChoiceSwitch choice = choiceOf(plugin);
    if (choice.index >= 0)
        cases.push_back({"choice switches mid-block",
                         {{700, choice.index, choice.to}, {2900, choice.index, choice.from}}});
    return cases;
}

class ClapBinding : public ::testing::TestWithParam<std::string> {};

// Events at their frames equal the VST 2 library given the same changes
// between calls at the same frames; the VST 2 run cut into further blocks
// (of 1, 7 and 333 frames) gives the same bits too, so the effect's output
// does not depend on where a run is cut, changes at the cuts included.
TEST_P(ClapBinding, EventsAtFramesEqualVst2ChangesAtTheSameFrames) {
    for (const EventCase& c : eventCases(GetParam())) {
        SCOPED_TRACE(c.name);
        const Channels clap = renderClap(GetParam(), c.changes);
        const Channels vst = renderVst2(GetParam(), c.changes, 0);
        std::string where;
        EXPECT_TRUE(sameBits(clap, vst, &where)) << where;
        for (uint32_t cut : {1u, 7u, 333u}) {
            if (cut == 1 && GetParam() == "smearfold") continue;  // many minutes at one frame
            EXPECT_TRUE(sameBits(renderVst2(GetParam(), c.changes, cut), vst, &where))
                << "cut every " << cut << ": " << where;
        }
        // And the changes are heard: the run differs from one without them.
        EXPECT_FALSE(sameBits(clap, renderVst2(GetParam(), {}, 0)));
    }
}

// The texts a VST 2 host shows for parameter `index` over host values
// 0..1 (1001 of them), each once, in the order they first appear, with the
// unit: the entries a menu of that parameter lists.
std::vector<std::string> shownTexts(const testing_support::LoadedPlugin& vst, int32_t index) {
    const std::string unit = maruvane::clapText(vst->parameterLabel(index));
    std::vector<std::string> texts;
    for (int k = 0; k <= 1000; ++k) {
        vst->setParameter(index, static_cast<float>(k) / 1000.0f);
        std::string text = maruvane::clapText(vst->parameterDisplay(index));
        if (!unit.empty()) text += " " + unit;
        if (std::find(texts.begin(), texts.end(), text) == texts.end()) texts.push_back(text);
    }
    return texts;
}

struct TextRow {
    uint32_t param;
    double value;  // what the CLAP host asks about
    std::string want;
};

// Every parameter's texts: a menu's every entry with the text the VST 2
// library shows in that place (shownTexts), any other parameter at 41 host
// values from 0 to 1 with the VST 2 display text of each, the unit after it.
// Each parameter's texts come from a fresh VST 2 instance, as the CLAP
// plug-in's other settings are its defaults.
std::vector<TextRow> textTable(const std::string& plugin) {
    std::vector<TextRow> rows;
    const auto menus = menusOf(plugin);
    testing_support::LoadedPlugin probe = testing_support::load(plugin);
    for (int32_t index = 0; probe && index < probe->numParams(); ++index) {
        const testing_support::LoadedPlugin vst = testing_support::load(plugin);
        const auto param = static_cast<uint32_t>(index);
        if (menus.count(param)) {
            const std::vector<std::string> texts = shownTexts(vst, index);
            for (size_t entry = 0; entry < texts.size(); ++entry)
                rows.push_back({param, static_cast<double>(entry), texts[entry]});
            continue;
        }
        const std::string unit = maruvane::clapText(vst->parameterLabel(index));
        for (int k = 0; k <= 40; ++k) {
            const float value = static_cast<float>(k) / 40.0f;
            vst->setParameter(index, value);
            std::string want = maruvane::clapText(vst->parameterDisplay(index));
            if (!unit.empty()) want += " " + unit;
            rows.push_back({param, value, want});
        }
    }
    return rows;
}

// value_to_text gives the VST 2 library's text, and the text reads back:
// text_to_value of it gives a value whose text is the same again (a menu's
// text gives its entry itself). A text no value shows is refused.
TEST_P(ClapBinding, ValueTextsAreTheVst2TextsAndReadBack) {
    testing_support::LoadedClap clap = testing_support::loadClap(GetParam());
    ASSERT_TRUE(clap.plugin);
    const auto menus = menusOf(GetParam());
    const std::vector<TextRow> rows = textTable(GetParam());
    ASSERT_FALSE(rows.empty());
    for (const TextRow& row : rows) {
        SCOPED_TRACE("parameter " + std::to_string(row.param) + " at " + std::to_string(row.value));
        std::string text;
        ASSERT_TRUE(clap->valueText(row.param, row.value, text));
        EXPECT_EQ(text, row.want);
        double back = -1.0;
        EXPECT_TRUE(clap->textValue(row.param, text, back))
            << "[" << text << "] does not read back";
        std::string again;
        EXPECT_TRUE(clap->valueText(row.param, back, again));
        EXPECT_EQ(again, text) << "read back as " << back;
        if (menus.count(row.param)) {
            EXPECT_EQ(back, row.value);
        }
    }
    double ignored = 0.0;
    for (uint32_t i = 0; i < clap->paramCount(); ++i)
        EXPECT_FALSE(clap->textValue(i, "no such value", ignored)) << "parameter " << i;
}

// The host values the LV2 bundle lists for parameter `param`'s choices (its
// port's scale points), rising.
std::vector<float> listedValues(const std::string& plugin, uint32_t param) {
    std::vector<float> values;
    uint32_t parameter = 0;
    for (const maruvane::Lv2Port& port : testing_support::readLv2Ports(plugin)) {
        if (port.audio || !port.input) continue;
        if (parameter++ != param) continue;
        for (const auto& point : port.scalePoints) values.push_back(point.second);
    }
    std::sort(values.begin(), values.end());
    return values;
}

// The core's state bytes, after the CLAP header (8 bytes) or the VST 3
// header (16 bytes).
std::vector<uint8_t> coreState(const std::vector<uint8_t>& bytes, size_t header) {
    return bytes.size() < header ? std::vector<uint8_t>{}
                                 : std::vector<uint8_t>(bytes.begin() + header, bytes.end());
}

// A menu takes the nearest entry to any number a host sends, a number past
// either end as that end, and nothing for a number that is not one; get_value
// answers the entry, whose text is the one the VST 2 library shows there.
// Each entry passes on its choice's listed host value (the LV2 bundle's
// scale point), not one spread evenly: the CLAP plug-in's state is the
// VST 3 module's after that value.
TEST_P(ClapBinding, MenusTakeTheNearestEntryAndAnswerIt) {
    const double inf = std::numeric_limits<double>::infinity();
    for (const auto& [param, count] : menusOf(GetParam())) {
        SCOPED_TRACE("parameter " + std::to_string(param));
        const testing_support::LoadedPlugin vst = testing_support::load(GetParam());
        ASSERT_TRUE(vst);
        const std::vector<std::string> texts = shownTexts(vst, static_cast<int32_t>(param));
        ASSERT_EQ(texts.size(), count);
        const double last = count - 1;
        struct Row {
            double sent, entry;
        };
        // In order: each row's entry is what the plug-in holds after it (not
        // a number leaves the entry before it).
        std::vector<Row> rows = {
            {-2.0, 0.0}, {-inf, 0.0}, {last + 3.0, last}, {inf, last}, {last - 0.6, last - 1.0},
            {0.49, 0.0}, {0.5, 1.0},  {std::nan(""), 1.0}};
        for (double e = 0.0; e <= last; ++e) rows.push_back({e, e});
        testing_support::LoadedClap clap = testing_support::loadClap(GetParam());
        ASSERT_TRUE(clap.plugin);
        for (const Row& row : rows) {
            maruvane::ClapEvents change;
            change.add(0, param, row.sent);
            clap->flush(change);
            double held = -1.0;
            ASSERT_TRUE(clap->paramValue(param, held));
            EXPECT_EQ(held, row.entry) << "sent " << row.sent;
            std::string text;
            EXPECT_TRUE(clap->valueText(param, held, text));
            EXPECT_EQ(text, texts[static_cast<size_t>(row.entry)]) << "sent " << row.sent;
        }
        const std::vector<float> listed = listedValues(GetParam(), param);
        ASSERT_EQ(listed.size(), count);
        for (uint32_t entry = 0; entry < count; ++entry) {
            testing_support::LoadedClap fresh = testing_support::loadClap(GetParam());
            testing_support::LoadedVst3 vst3 = testing_support::loadVst3(GetParam());
            ASSERT_TRUE(fresh.plugin && vst3.plugin);
            maruvane::ClapEvents change;
            change.add(0, param, entry);
            fresh->flush(change);
            std::vector<uint8_t> state;
            ASSERT_TRUE(fresh->saveState(state));
            ASSERT_EQ(vst3->controller()->setParamNormalized(param, listed[entry]),
                      maruvane::vst3::kResultOk);
            EXPECT_EQ(coreState(state, 8), coreState(vst3->state(), 16)) << "entry " << entry;
        }
    }
}

// Channels of the CLAP plug-in's output for a fixed run after its setup.
Channels renderAfter(testing_support::LoadedClap& clap) {
    Channels in = inputSignal(clap->inputChannels());
    Channels out(clap->outputChannels(), std::vector<float>(kFrames));
    if (!clap->activate(kRate, 1, kBlock) || !clap->startProcessing()) return {};
    for (uint32_t at = 0; at < kFrames; at += kBlock) {
        std::vector<float*> inPtr, outPtr;
        for (auto& c : in) inPtr.push_back(c.data() + at);
        for (auto& c : out) outPtr.push_back(c.data() + at);
        clap->process(inPtr.data(), outPtr.data(), kBlock);
    }
    clap->deactivate();
    return out;
}

// Every parameter's value bits and text.
std::string settingsOf(const testing_support::LoadedClap& clap) {
    std::string all;
    for (uint32_t i = 0; i < clap->paramCount(); ++i) {
        double value = 0.0;
        std::string text;
        clap->paramValue(i, value);
        clap->valueText(i, value, text);
        all += std::to_string(bitsOf(static_cast<float>(value))) + " " + text + "\n";
    }
    return all;
}

// State saved from one instance and loaded into a fresh one (read back in
// small pieces) gives the same values, texts and output bits: for every
// program and for random settings.
TEST_P(ClapBinding, StateRestoresTheSameSound) {
    testing_support::LoadedClap probe = testing_support::loadClap(GetParam());
    ASSERT_TRUE(probe.plugin);
    const uint32_t count = probe->paramCount();
    testing_support::LoadedPlugin vst = testing_support::load(GetParam());
    ASSERT_TRUE(vst.plugin);
    const int32_t programs = vst->numPrograms();
    uint32_t seed = 4242;
    for (int32_t setup = 0; setup < programs + 3; ++setup) {
        SCOPED_TRACE("setup " + std::to_string(setup));
        testing_support::LoadedClap source = testing_support::loadClap(GetParam());
        ASSERT_TRUE(source.plugin);
        if (setup < programs) {
            ASSERT_TRUE(source->loadProgram(setup));
        } else {
            // Anywhere in each parameter's range.
            maruvane::ClapEvents random;
            for (uint32_t i = 0; i < count; ++i) {
                clap_param_info_t info{};
                ASSERT_TRUE(source->paramInfo(i, info));
                random.add(0, i,
                           info.min_value + (info.max_value - info.min_value) *
                                                static_cast<double>(xorshift(seed) % 1001u) /
                                                1000.0);
            }
            source->flush(random);
        }
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(source->saveState(bytes));
        testing_support::LoadedClap copy = testing_support::loadClap(GetParam());
        ASSERT_TRUE(copy.plugin);
        ASSERT_TRUE(copy->loadState(bytes, 5));
        EXPECT_EQ(copy->rescans(), 0) << "nothing is reported from inside the load";
        copy->idle();
        EXPECT_EQ(copy->rescans(), 1) << "the host is told the values changed, when idle";
        EXPECT_EQ(settingsOf(copy), settingsOf(source));
        std::vector<uint8_t> again;
        ASSERT_TRUE(copy->saveState(again));
        EXPECT_EQ(again, bytes);
        EXPECT_TRUE(sameBits(renderAfter(copy), renderAfter(source)));
    }
}

// Preset discovery lists every program of the VST 2 library under its
// name, for this plug-in, as factory content; each one's load key, given to
// preset-load, selects the VST 2 library's program: the same values (a
// menu's entry the one that shows the VST 2 library's text of the value).
TEST_P(ClapBinding, ProgramsAreDiscoveredAndLoadAsTheVst2Programs) {
    testing_support::LoadedPlugin probe = testing_support::load(GetParam());
    testing_support::LoadedClap lister = testing_support::loadClap(GetParam());
    ASSERT_TRUE(probe.plugin && lister.plugin);
    std::vector<maruvane::ClapPreset> presets;
    std::string error;
    ASSERT_TRUE(maruvane::listClapPresets(*lister.library, presets, error)) << error;
    ASSERT_EQ(presets.size(), static_cast<size_t>(probe->numPrograms()));
    for (int32_t program = 0; program < probe->numPrograms(); ++program) {
        const maruvane::ClapPreset& preset = presets[static_cast<size_t>(program)];
        testing_support::LoadedPlugin vst = testing_support::load(GetParam());
        vst->dispatch(effSetProgram, 0, program);
        EXPECT_EQ(preset.name, maruvane::clapText(vst->programName()));
        EXPECT_EQ(preset.pluginIds, std::vector<std::string>{"clap:maruvane." + GetParam()});
        EXPECT_EQ(preset.flags, static_cast<uint32_t>(CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT));
        testing_support::LoadedClap clap = testing_support::loadClap(GetParam());
        ASSERT_TRUE(clap.plugin && clap->presetLoad());
        ASSERT_TRUE(clap->presetLoad()->from_location(clap->plugin(),
                                                      CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN,
                                                      nullptr, preset.loadKey.c_str()));
        const testing_support::LoadedPlugin texts = testing_support::load(GetParam());
        for (uint32_t i = 0; i < clap->paramCount(); ++i) {
            const auto index = static_cast<int32_t>(i);
            double value = 0.0;
            ASSERT_TRUE(clap->paramValue(i, value));
            if (menusOf(GetParam()).count(i)) {
                EXPECT_EQ(value,
                          testing_support::clapValue(clap, texts, index, vst->getParameter(index)))
                    << "program " << program << " parameter " << i;
            } else {
                EXPECT_EQ(bitsOf(static_cast<float>(value)), bitsOf(vst->getParameter(index)))
                    << "program " << program << " parameter " << i;
            }
        }
    }
}

// What a host is told: the descriptor, the ports, the parameters' ranges,
// defaults and names. A menu's range counts its entries, and its default is
// the entry that shows the VST 2 library's text of its default.
TEST_P(ClapBinding, DescriptionMatchesTheVst2Library) {
    testing_support::LoadedClap clap = testing_support::loadClap(GetParam());
    testing_support::LoadedPlugin vst = testing_support::load(GetParam());
    ASSERT_TRUE(clap.plugin && vst.plugin);
    const clap_plugin_descriptor_t* d = clap->plugin()->desc;
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(std::string(d->id), "maruvane." + GetParam());
    EXPECT_STREQ(d->vendor, "Maruvane");
    ASSERT_NE(d->features, nullptr);
    EXPECT_STREQ(d->features[0], "audio-effect");
    EXPECT_EQ(clap->inputChannels(), static_cast<uint32_t>(vst->numInputs()));
    EXPECT_EQ(clap->outputChannels(), static_cast<uint32_t>(vst->numOutputs()));
    ASSERT_EQ(clap->paramCount(), static_cast<uint32_t>(vst->numParams()));
    const auto menus = menusOf(GetParam());
    const testing_support::LoadedPlugin texts = testing_support::load(GetParam());
    for (uint32_t i = 0; i < clap->paramCount(); ++i) {
        const auto index = static_cast<int32_t>(i);
        clap_param_info_t info;
        ASSERT_TRUE(clap->paramInfo(i, info));
        EXPECT_EQ(info.id, i);
        EXPECT_EQ(info.min_value, 0.0);
        EXPECT_EQ(std::string(info.name), maruvane::clapText(vst->parameterName(index)));
        EXPECT_NE(info.flags & CLAP_PARAM_IS_AUTOMATABLE, 0u);
        const uint32_t menu = CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_ENUM;
        if (menus.count(i)) {
            EXPECT_EQ(info.flags & menu, menu) << "parameter " << i;
            EXPECT_EQ(info.max_value, static_cast<double>(menus.at(i) - 1)) << "parameter " << i;
            EXPECT_EQ(info.default_value,
                      testing_support::clapValue(clap, texts, index, vst->getParameter(index)))
                << "parameter " << i;
        } else {
            EXPECT_EQ(info.flags & menu, 0u) << "parameter " << i;
            EXPECT_EQ(info.max_value, 1.0);
            EXPECT_EQ(static_cast<float>(info.default_value), vst->getParameter(index));
        }
    }
    clap_param_info_t info;
    EXPECT_FALSE(clap->paramInfo(clap->paramCount(), info));
}

// Only Smearfold lags: by its transform size, 2048 samples by default.
// When an event changes the size, the host is asked once to restart, from
// the main thread when it goes idle (not from the audio thread), and after
// the restart the new size is reported.
TEST_P(ClapBinding, LatencyFollowsTheTransformSize) {
    testing_support::LoadedClap clap = testing_support::loadClap(GetParam());
    ASSERT_TRUE(clap.plugin);
    ASSERT_TRUE(clap->activate(kRate, 1, kBlock));
    const bool lags = GetParam() == "smearfold";
    EXPECT_EQ(clap->latency(), lags ? 2048u : 0u);
    if (!lags) return;
    Channels in = inputSignal(clap->inputChannels());
    Channels out(clap->outputChannels(), std::vector<float>(kFrames));
    std::vector<float*> inPtr, outPtr;
    for (auto& c : in) inPtr.push_back(c.data());
    for (auto& c : out) outPtr.push_back(c.data());
    maruvane::ClapEvents events;
    events.add(3, 0, 0.0);  // the smallest transform size, 128
    ASSERT_TRUE(clap->startProcessing());
    clap->process(inPtr.data(), outPtr.data(), kBlock, &events);
    clap->process(inPtr.data(), outPtr.data(), kBlock);
    EXPECT_EQ(clap->restartRequests(), 0);
    clap->idle();
    clap->idle();
    EXPECT_EQ(clap->restartRequests(), 1);
    clap->deactivate();
    ASSERT_TRUE(clap->activate(kRate, 1, kBlock));
    EXPECT_EQ(clap->latency(), 128u);
}

// Every program loaded through preset-load, as a host's preset browser
// does, while another thread processes, on a strict host (a lock across each
// call into the plug-in, taken again by each reporting callback: the gate
// fails the test otherwise): nothing calls back from inside the load; the
// host hears of the new values on its main thread when it goes idle
// (on_main_thread, which the plug-in asked for), once per program, and reads
// then the values an instance that loaded the same programs holds.
TEST_P(ClapBinding, ProgramsLoadedWhileProcessingAreReportedOutsideTheHostsCalls) {
    testing_support::LoadedClap clap = testing_support::loadClap(GetParam());
    testing_support::LoadedClap reference = testing_support::loadClap(GetParam());
    testing_support::LoadedPlugin vst2 = testing_support::load(GetParam());
    ASSERT_TRUE(clap.plugin && reference.plugin && vst2.plugin);
    ASSERT_TRUE(clap->activate(kRate, 1, kBlock));
    ASSERT_TRUE(clap->startProcessing());
    std::atomic<bool> done{false};
    std::thread audio([&] {
        Channels in = inputSignal(clap->inputChannels());
        Channels out(clap->outputChannels(), std::vector<float>(kBlock));
        std::vector<float*> inPtr, outPtr;
        for (auto& c : in) inPtr.push_back(c.data());
        for (auto& c : out) outPtr.push_back(c.data());
        while (!done.load()) {
            clap->process(inPtr.data(), outPtr.data(), kBlock);
            std::this_thread::yield();
        }
    });
    for (int32_t p = 0; p < vst2->numPrograms(); ++p) {
        SCOPED_TRACE("program " + std::to_string(p));
        const int before = clap->rescans();
        ASSERT_TRUE(clap->loadProgram(p));
        ASSERT_TRUE(reference->loadProgram(p));
        EXPECT_EQ(clap->rescans(), before) << "reported from inside the host's call";
        clap->idle();
        EXPECT_EQ(clap->rescans(), before + 1);
        clap->idle();
        EXPECT_EQ(clap->rescans(), before + 1) << "reported once";
        EXPECT_EQ(settingsOf(clap), settingsOf(reference));
    }
    done.store(true);
    audio.join();
}

INSTANTIATE_TEST_SUITE_P(Built, ClapBinding, ::testing::ValuesIn(testing_support::builtPlugins()),
                         [](const auto& info) { return info.param; });

}  // namespace
