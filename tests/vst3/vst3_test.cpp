// SPDX-License-Identifier: GPL-2.0-or-later
// The VST 3 modules through the tests' minimal VST 3 host, against the VST 2
// libraries of the same build: parameter changes at sample positions,
// texts, programs, state, bypass, latency, ids and the calls a careless host
// makes out of order or with bad values.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "testing.h"
#include "utf16.h"

namespace {

using namespace maruvane::vst3;
using testing_support::bitsOf;
using testing_support::xorshift;

// Bitgrind's Bitstream reads the other settings when set: a host that holds
// every value passes it after the others and again whenever another changed
// (Effect::readsOtherParameters), as the VST 3 wrapper does.
bool readsOthers(const std::string& plugin, int32_t index) {
    return plugin == "bitgrind" && index == 0;
}

std::string trim(const std::string& s) {
    const size_t first = s.find_first_not_of(' ');
    return first == std::string::npos ? std::string()
                                      : s.substr(first, s.find_last_not_of(' ') - first + 1);
}

std::string latin1ToUtf8(const std::string& s) {
    std::string out;
    for (const char c : s) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out += c;
        } else {
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

// A parameter change: at this frame, parameter id (VST 3 id) to value.
struct Change {
    int32_t frame;
    ParamID id;
    double value;
};

constexpr int32_t kFrames = 6000;

struct Io {
    std::vector<std::vector<float>> in, out;
    Io(int32_t inputs, int32_t outputs, int32_t frames) {
        for (int32_t c = 0; c < inputs; ++c)
            in.push_back(testing_support::noise(static_cast<size_t>(frames),
                                                static_cast<uint32_t>(7 + c), 0.8f));
        out.assign(static_cast<size_t>(outputs), std::vector<float>(static_cast<size_t>(frames)));
    }
    void pointers(int32_t at, std::vector<float*>& i, std::vector<float*>& o) {
        i.clear(), o.clear();
        for (auto& ch : in) i.push_back(ch.data() + at);
        for (auto& ch : out) o.push_back(ch.data() + at);
    }
    std::vector<float> samples() const {
        std::vector<float> all;
        for (const auto& ch : out) all.insert(all.end(), ch.begin(), ch.end());
        return all;
    }
};

// The VST 2 library processed in parts between the change frames, each
// change given with setParameter (the input itself while bypassed) as a host
// holding every value would.
std::vector<float> renderVst2(const std::string& plugin, std::vector<Change> changes,
                              int32_t block) {
    testing_support::LoadedPlugin p = testing_support::load(plugin);
    if (!p.plugin) return {};
    const AEffect* e = p->effect();
    const auto params = static_cast<ParamID>(e->numParams);
    p->dispatch(effOpen);
    p->dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
    p->dispatch(effSetBlockSize, 0, block);
    p->dispatch(effMainsChanged, 0, 1);
    Io io(e->numInputs, e->numOutputs, kFrames);
    std::stable_sort(changes.begin(), changes.end(),
                     [](const Change& a, const Change& b) { return a.frame < b.frame; });
    std::vector<float> held(params);
    for (ParamID i = 0; i < params; ++i) held[i] = p->getParameter(static_cast<int32_t>(i));
    bool bypassed = false;
    size_t next = 0;
    std::vector<float*> in, out;
    for (int32_t at = 0; at < kFrames;) {
        bool changed = false;
        for (; next < changes.size() && changes[next].frame <= at; ++next) {
            const Change& c = changes[next];
            changed = true;
            if (c.id < params) {
                held[c.id] = static_cast<float>(c.value);
                if (!readsOthers(plugin, static_cast<int32_t>(c.id)))
                    p->setParameter(static_cast<int32_t>(c.id), static_cast<float>(c.value));
            } else if (c.id == params) {
                bypassed = c.value >= 0.5;
            }
        }
        if (changed)
            for (ParamID i = 0; i < params; ++i)
                if (readsOthers(plugin, static_cast<int32_t>(i)))
                    p->setParameter(static_cast<int32_t>(i), held[i]);
        int32_t until = std::min(kFrames, (at / block + 1) * block);
        if (next < changes.size()) until = std::min(until, changes[next].frame);
        io.pointers(at, in, out);
        std::vector<float> keep;
        for (float* ch : in) keep.insert(keep.end(), ch, ch + (until - at));
        p->processReplacing(in.data(), out.data(), until - at);
        if (bypassed)
            for (size_t c = 0; c < out.size(); ++c) {
                const size_t from = (c < in.size() ? c : 0) * static_cast<size_t>(until - at);
                std::copy(keep.begin() + static_cast<std::ptrdiff_t>(from),
                          keep.begin() + static_cast<std::ptrdiff_t>(from) + (until - at), out[c]);
            }
        at = until;
    }
    return io.samples();
}

// The same through the VST 3 module: each change a point in its block's
// queue at its offset.
std::vector<float> renderVst3(const std::string& plugin, const std::vector<Change>& changes,
                              int32_t block) {
    testing_support::LoadedVst3 vst3 = testing_support::loadVst3(plugin);
    if (!vst3.plugin) return {};
    EXPECT_EQ(vst3->start(44100.0, block), kResultOk);
    Io io(vst3->inputChannels(), vst3->outputChannels(), kFrames);
    maruvane::ParameterChanges queue;
    std::vector<float*> in, out;
    for (int32_t at = 0; at < kFrames; at += block) {
        const int32_t n = std::min(block, kFrames - at);
        queue.clear();
        for (const Change& c : changes)
            if (c.frame >= at && c.frame < at + n) queue.add(c.id, c.frame - at, c.value);
        io.pointers(at, in, out);
        EXPECT_EQ(vst3->process(in.data(), out.data(), n, &queue), kResultOk);
    }
    return io.samples();
}

size_t differing(const std::vector<float>& a, const std::vector<float>& b) {
    size_t count = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) count += bitsOf(a[i]) != bitsOf(b[i]);
    return count + (a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
}

class Vst3 : public ::testing::TestWithParam<std::string> {
protected:
    int32_t numParams() {
        testing_support::LoadedPlugin p = testing_support::load(GetParam());
        return p.plugin ? p->numParams() : 0;
    }
};

// Changes inside blocks, at their sample positions, give the bits of the
// VST 2 library processed in parts with the same changes at the same frames.
TEST_P(Vst3, ChangesAtSamplePositionsEqualVst2) {
    const auto n = static_cast<ParamID>(numParams());
    ASSERT_GT(n, 0u);
    const ParamID bypass = n;
    struct Row {
        const char* name;
        int32_t block;
        std::vector<Change> changes;
    };
    std::vector<Change> every37, sweepAll;
    uint32_t state = 99;
    for (int32_t f = 0; f < kFrames; f += 37)
        every37.push_back({f, static_cast<ParamID>(xorshift(state) % n),
                           static_cast<double>(xorshift(state) % 1001u) / 1000.0});
    for (ParamID i = 0; i < n; ++i)
        sweepAll.push_back({1000 + static_cast<int32_t>(i) * 3, i, 1.0});
    const std::vector<Row> rows = {
        {"one change inside a block", 512, {{700, 0, 0.9}}},
        {"first and last frame of a block", 256, {{256, n - 1, 0.3}, {511, 0, 0.7}, {512, 0, 0.1}}},
        {"two parameters at one frame, one at another",
         1024,
         {{100, 0, 0.25}, {100, n - 1, 0.75}, {1500, 0, 0.5}}},
        {"every parameter, a few frames apart", 333, sweepAll},
        {"a change every 37 frames", 128, every37},
        {"bypass on and off inside blocks", 512, {{300, bypass, 1.0}, {2100, bypass, 0.0}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(GetParam() + ": " + row.name);
        const std::vector<Change>& changes = row.changes;
        const std::vector<float> vst2 = renderVst2(GetParam(), changes, row.block);
        const std::vector<float> vst3 = renderVst3(GetParam(), changes, row.block);
        ASSERT_EQ(vst3.size(), vst2.size());
        EXPECT_EQ(differing(vst2, vst3), 0u);
    }
}

// The text of the value getParamValueByString gives for `text`, or
// "(refused)".
std::string readBack(maruvane::Vst3Plugin& vst3, ParamID id, const std::string& text) {
    char16_t text16[128];
    toUtf16(text, text16, 128);
    double parsed = -1.0;
    if (vst3.controller()->getParamValueByString(id, text16, parsed) != kResultOk)
        return "(refused)";
    return vst3.text(id, parsed);
}

// Parameter descriptions and texts: titles and units are the VST 2 names
// and labels without padding; the text of every value on a grid (and of
// every choice) is the VST 2 display text of that value, trimmed; every text
// reads back, the bypass's and the program list's too: the value
// getParamValueByString gives shows the same text; asking changes nothing.
TEST_P(Vst3, TextsEqualVst2Display) {
    testing_support::LoadedVst3 vst3 = testing_support::loadVst3(GetParam());
    testing_support::LoadedPlugin vst2 = testing_support::load(GetParam());
    ASSERT_TRUE(vst3.plugin && vst2.plugin);
    IEditController* controller = vst3->controller();
    const int32_t n = vst2->numParams();
    ASSERT_EQ(controller->getParameterCount(), n + (vst2->numPrograms() > 1 ? 2 : 1));
    const std::vector<uint8_t> before = vst3->state();
    for (int32_t i = 0; i < n; ++i) {
        SCOPED_TRACE(GetParam() + " parameter " + std::to_string(i));
        ParameterInfo info{};
        ASSERT_EQ(controller->getParameterInfo(i, info), kResultOk);
        EXPECT_EQ(info.id, static_cast<ParamID>(i));
        EXPECT_EQ(toUtf8(info.title), latin1ToUtf8(trim(vst2->parameterName(i))));
        EXPECT_EQ(toUtf8(info.units), latin1ToUtf8(trim(vst2->parameterLabel(i))));
        EXPECT_EQ(info.defaultNormalizedValue, static_cast<double>(vst2->getParameter(i)));
        std::vector<double> grid;
        for (int k = 0; k <= 40; ++k) grid.push_back(k / 40.0);
        if (info.stepCount > 0)
            for (int k = 0; k <= info.stepCount; ++k)
                grid.push_back(static_cast<double>(k) / info.stepCount);
        // A host that moves a choice in steps reaches every choice.
        if (info.stepCount > 0 && vst2->effect()) {
            std::vector<std::string> stepTexts;
            for (int k = 0; k <= info.stepCount; ++k)
                stepTexts.push_back(
                    vst3->text(static_cast<ParamID>(i), static_cast<double>(k) / info.stepCount));
            std::vector<std::string> distinct = stepTexts;
            std::sort(distinct.begin(), distinct.end());
            distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
            EXPECT_EQ(distinct.size(), stepTexts.size()) << "steps show the same choice twice";
        }
        const float original = vst2->getParameter(i);
        for (const double v : grid) {
            vst2->setParameter(i, static_cast<float>(v));
            const std::string expected = latin1ToUtf8(trim(vst2->parameterDisplay(i)));
            vst2->setParameter(i, original);
            const std::string text = vst3->text(static_cast<ParamID>(i), v);
            EXPECT_EQ(text, expected) << "value " << v;
            EXPECT_EQ(readBack(*vst3.plugin, static_cast<ParamID>(i), text), text) << "value " << v;
        }
    }
    for (int32_t i = n; i < controller->getParameterCount(); ++i) {
        ParameterInfo info{};
        ASSERT_EQ(controller->getParameterInfo(i, info), kResultOk);
        for (int k = 0; k <= info.stepCount; ++k) {
            const std::string text = vst3->text(info.id, static_cast<double>(k) / info.stepCount);
            EXPECT_EQ(readBack(*vst3.plugin, info.id, text), text) << "parameter " << i;
        }
    }
    EXPECT_EQ(vst3->state(), before);
}

// Programs: the program list names every program as the VST 2 library does,
// and selecting one through the program parameter gives its settings.
TEST_P(Vst3, ProgramSelectionGivesTheProgramsSettings) {
    testing_support::LoadedVst3 vst3 = testing_support::loadVst3(GetParam());
    testing_support::LoadedPlugin vst2 = testing_support::load(GetParam());
    ASSERT_TRUE(vst3.plugin && vst2.plugin);
    const int32_t programs = vst2->numPrograms(), n = vst2->numParams();
    IEditController* controller = vst3->controller();
    ParameterInfo bypass{};
    ASSERT_EQ(controller->getParameterInfo(n, bypass), kResultOk);
    EXPECT_TRUE(bypass.flags & kIsBypass);
    EXPECT_EQ(bypass.stepCount, 1);
    if (programs < 2) {
        EXPECT_EQ(vst3->units()->getProgramListCount(), 0);
        return;
    }
    ParameterInfo info{};
    ASSERT_EQ(controller->getParameterInfo(n + 1, info), kResultOk);
    EXPECT_TRUE(info.flags & kIsProgramChange);
    EXPECT_EQ(info.stepCount, programs - 1);
    UnitInfo unit{};
    ASSERT_EQ(vst3->units()->getUnitInfo(0, unit), kResultOk);
    ProgramListInfo list{};
    ASSERT_EQ(vst3->units()->getProgramListInfo(0, list), kResultOk);
    EXPECT_EQ(unit.programListId, list.id);
    EXPECT_EQ(list.programCount, programs);
    for (int32_t p = 0; p < programs; ++p) {
        SCOPED_TRACE(GetParam() + " program " + std::to_string(p));
        vst2->dispatch(effSetProgram, 0, p);
        const double value = static_cast<double>(p) / info.stepCount;
        ASSERT_EQ(controller->setParamNormalized(info.id, value), kResultOk);
        EXPECT_EQ(controller->getParamNormalized(info.id), value);
        String128 name{};
        ASSERT_EQ(vst3->units()->getProgramName(list.id, p, name), kResultOk);
        EXPECT_EQ(toUtf8(name), latin1ToUtf8(trim(vst2->programName())));
        EXPECT_EQ(vst3->text(info.id, value), toUtf8(name));
        for (int32_t i = 0; i < n; ++i)
            EXPECT_EQ(
                bitsOf(static_cast<float>(controller->getParamNormalized(static_cast<ParamID>(i)))),
                bitsOf(vst2->getParameter(i)))
                << "parameter " << i;
    }
}

// Render a fixed signal after the given state, and the texts of every value.
struct Snapshot {
    std::vector<float> samples;
    std::vector<std::string> texts;
};
Snapshot snapshot(maruvane::Vst3Plugin& p) {
    Snapshot s;
    const int32_t count = p.controller()->getParameterCount();
    for (int32_t i = 0; i < count; ++i) {
        const double v = p.controller()->getParamNormalized(static_cast<ParamID>(i));
        s.texts.push_back(p.text(static_cast<ParamID>(i), v));
    }
    EXPECT_EQ(p.start(48000.0, 256), kResultOk);
    Io io(p.inputChannels(), p.outputChannels(), 4096);
    std::vector<float*> in, out;
    for (int32_t at = 0; at < 4096; at += 256) {
        io.pointers(at, in, out);
        EXPECT_EQ(p.process(in.data(), out.data(), 256), kResultOk);
    }
    p.stop();
    s.samples = io.samples();
    return s;
}

// State saved by one instance and given to a fresh one restores the same
// output bits, texts and state bytes, for every program and for random
// settings.
TEST_P(Vst3, StateRoundTrip) {
    testing_support::LoadedPlugin vst2 = testing_support::load(GetParam());
    ASSERT_TRUE(vst2.plugin);
    const int32_t programs = vst2->numPrograms(), n = vst2->numParams();
    uint32_t seed = 4242;
    for (int32_t k = 0; k < programs + 3; ++k) {
        SCOPED_TRACE(GetParam() + " setting " + std::to_string(k));
        testing_support::LoadedVst3 a = testing_support::loadVst3(GetParam());
        testing_support::LoadedVst3 b = testing_support::loadVst3(GetParam());
        ASSERT_TRUE(a.plugin && b.plugin);
        IEditController* controller = a->controller();
        if (k < programs) {
            if (programs > 1)
                controller->setParamNormalized(static_cast<ParamID>(n + 1),
                                               static_cast<double>(k) / (programs - 1));
        } else {
            for (int32_t i = 0; i < n; ++i)
                controller->setParamNormalized(static_cast<ParamID>(i),
                                               static_cast<double>(xorshift(seed) % 1000u) / 999.0);
            // The bypass is kept too.
            controller->setParamNormalized(static_cast<ParamID>(n), k % 2 ? 1.0 : 0.0);
        }
        const std::vector<uint8_t> bytes = a->state();
        ASSERT_FALSE(bytes.empty());
        ASSERT_EQ(b->setState(bytes), kResultOk);
        EXPECT_EQ(b->state(), bytes);
        const Snapshot sa = snapshot(*a.plugin), sb = snapshot(*b.plugin);
        EXPECT_EQ(sb.texts, sa.texts);
        EXPECT_EQ(differing(sa.samples, sb.samples), 0u);
    }
}

// Bypassed, the output is the input bit for bit (Sievenest's mono input on
// both outputs), also when the host processes in place.
TEST_P(Vst3, BypassPassesInputThrough) {
    testing_support::LoadedVst3 vst3 = testing_support::loadVst3(GetParam());
    ASSERT_TRUE(vst3.plugin);
    const auto bypassId = static_cast<ParamID>(numParams());
    ASSERT_EQ(vst3->controller()->setParamNormalized(bypassId, 1.0), kResultOk);
    ASSERT_EQ(vst3->start(44100.0, 500), kResultOk);
    Io io(vst3->inputChannels(), vst3->outputChannels(), 3000);
    const std::vector<std::vector<float>> input = io.in;
    std::vector<float*> in, out;
    for (int32_t at = 0; at < 1500; at += 500) {
        io.pointers(at, in, out);
        ASSERT_EQ(vst3->process(in.data(), out.data(), 500), kResultOk);
    }
    for (size_t c = 0; c < io.out.size(); ++c)
        for (size_t f = 0; f < 1500; ++f)
            ASSERT_EQ(bitsOf(io.out[c][f]), bitsOf(input[c < input.size() ? c : 0][f]))
                << "channel " << c << " frame " << f;
    if (io.in.size() == io.out.size()) {
        // In place: the output buffers are the input buffers.
        for (int32_t at = 1500; at < 3000; at += 500) {
            io.pointers(at, in, out);
            ASSERT_EQ(vst3->process(in.data(), in.data(), 500), kResultOk);
        }
        for (size_t c = 0; c < io.in.size(); ++c)
            for (size_t f = 1500; f < 3000; ++f)
                ASSERT_EQ(bitsOf(io.in[c][f]), bitsOf(input[c][f]));
    }
}

// A host calling out of order or with bad values gets a refusal, and the
// instance keeps working and keeps its state.
TEST_P(Vst3, BadInputIsRefused) {
    testing_support::LoadedVst3 vst3 = testing_support::loadVst3(GetParam());
    ASSERT_TRUE(vst3.plugin);
    IComponent* component = vst3->component();
    IAudioProcessor* processor = vst3->processor();
    IEditController* controller = vst3->controller();
    const int32_t count = controller->getParameterCount();
    Io io(vst3->inputChannels(), vst3->outputChannels(), 64);
    std::vector<float*> in, out;
    io.pointers(0, in, out);

    EXPECT_EQ(vst3->process(in.data(), out.data(), 64), kNotInitialized) << "before set-up";
    EXPECT_EQ(component->setActive(1), kNotInitialized) << "activated before set-up";
    ProcessSetup setup{kRealtime, kSample64, 64, 44100.0};
    EXPECT_EQ(processor->setupProcessing(setup), kInvalidArgument) << "64-bit samples";
    setup = {kRealtime, kSample32, 0, 44100.0};
    EXPECT_EQ(processor->setupProcessing(setup), kInvalidArgument) << "no block";
    setup = {kRealtime, kSample32, 64, std::nan("")};
    EXPECT_EQ(processor->setupProcessing(setup), kInvalidArgument) << "rate not a number";
    EXPECT_EQ(processor->canProcessSampleSize(kSample64), kResultFalse);
    ASSERT_EQ(vst3->setUp(44100.0, 64), kResultOk);
    EXPECT_EQ(vst3->process(in.data(), out.data(), 64), kNotInitialized) << "before activation";

    const SpeakerArrangement mono = kArrMono, stereo = kArrStereo, surround = 0x3F;
    SpeakerArrangement ins[2] = {vst3->inputChannels() == 1 ? stereo : mono, stereo};
    SpeakerArrangement outs[2] = {mono, stereo};
    EXPECT_EQ(processor->setBusArrangements(ins, 1, &outs[1], 1), kResultFalse) << "other input";
    ins[0] = vst3->inputChannels() == 1 ? mono : stereo;
    EXPECT_EQ(processor->setBusArrangements(ins, 1, &outs[0], 1), kResultFalse) << "mono output";
    EXPECT_EQ(processor->setBusArrangements(ins, 1, const_cast<SpeakerArrangement*>(&surround), 1),
              kResultFalse);
    EXPECT_EQ(processor->setBusArrangements(ins, 2, &outs[1], 1), kResultFalse) << "two inputs";
    EXPECT_EQ(processor->setBusArrangements(nullptr, 1, &outs[1], 1), kInvalidArgument);
    BusInfo bus{};
    EXPECT_EQ(component->getBusInfo(kAudio, kInput, 1, bus), kInvalidArgument);
    EXPECT_EQ(component->getBusInfo(kEvent, kInput, 0, bus), kInvalidArgument);

    ParameterInfo info{};
    EXPECT_EQ(controller->getParameterInfo(-1, info), kInvalidArgument);
    EXPECT_EQ(controller->getParameterInfo(count, info), kInvalidArgument);
    String128 text{};
    EXPECT_EQ(controller->getParamStringByValue(static_cast<ParamID>(count), 0.5, text),
              kInvalidArgument);
    EXPECT_EQ(controller->getParamStringByValue(0, std::nan(""), text), kInvalidArgument);
    const double before0 = controller->getParamNormalized(0);
    EXPECT_EQ(controller->setParamNormalized(0, std::nan("")), kInvalidArgument);
    EXPECT_EQ(controller->setParamNormalized(static_cast<ParamID>(count), 0.5), kInvalidArgument);
    EXPECT_EQ(controller->getParamNormalized(0), before0);
    char16_t garbage[] = u"no such value \u263A";
    double parsed = 0.0;
    EXPECT_EQ(controller->getParamValueByString(0, garbage, parsed), kResultFalse);
    EXPECT_EQ(controller->getParamValueByString(static_cast<ParamID>(count), garbage, parsed),
              kInvalidArgument);

    // State: short, long, corrupt or from another version.
    const std::vector<uint8_t> good = vst3->state();
    ASSERT_GT(good.size(), 16u);
    std::vector<uint8_t> longer = good, corrupt = good, version = good, settings = good,
                         core = good;
    longer.push_back(0);
    corrupt[0] ^= 0xFF;
    version[4] += 1;
    settings[9] = 1;
    for (size_t i = 16; i < core.size(); ++i) core[i] = 0xFF;
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> states = {
        {"empty", {}},
        {"short", std::vector<uint8_t>(good.begin(), good.begin() + 5)},
        {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 16)},
        {"cut", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"long", longer},
        {"not ours", corrupt},
        {"other version", version},
        {"unknown setting", settings},
        {"core bytes garbled", core},
    };
    controller->setParamNormalized(0, 1.0 - before0);
    const std::vector<uint8_t> current = vst3->state();
    for (const auto& [name, bytes] : states) {
        EXPECT_EQ(vst3->setState(bytes), kResultFalse) << name;
        EXPECT_EQ(vst3->state(), current) << name;
    }
    EXPECT_EQ(component->setState(nullptr), kInvalidArgument);
    EXPECT_EQ(component->getState(nullptr), kInvalidArgument);

    // Processing: wrong sample size, channel counts or buffers.
    ASSERT_EQ(vst3->activate(), kResultOk);
    AudioBusBuffers inBus{}, outBus{};
    inBus.numChannels = vst3->inputChannels();
    inBus.channelBuffers32 = in.data();
    outBus.numChannels = vst3->outputChannels();
    outBus.channelBuffers32 = out.data();
    ProcessData data{};
    data.symbolicSampleSize = kSample32;
    data.numSamples = 64;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
    auto refused = [&](const char* name, auto change) {
        ProcessData bad = data;
        AudioBusBuffers badIn = inBus, badOut = outBus;
        bad.inputs = &badIn;
        bad.outputs = &badOut;
        change(bad, badIn, badOut);
        EXPECT_EQ(processor->process(bad), kInvalidArgument) << name;
    };
    refused("64-bit samples",
            [](ProcessData& d, auto&, auto&) { d.symbolicSampleSize = kSample64; });
    refused("negative length", [](ProcessData& d, auto&, auto&) { d.numSamples = -1; });
    refused("one output channel",
            [](ProcessData&, auto&, AudioBusBuffers& o) { o.numChannels = 1; });
    refused("three input channels",
            [](ProcessData&, AudioBusBuffers& i, auto&) { i.numChannels = 3; });
    refused("no output buffers",
            [](ProcessData&, auto&, AudioBusBuffers& o) { o.channelBuffers32 = nullptr; });
    refused("no output bus", [](ProcessData& d, auto&, auto&) { d.outputs = nullptr; });
    std::vector<float*> holes(out.size(), nullptr);
    refused("null channel",
            [&](ProcessData&, auto&, AudioBusBuffers& o) { o.channelBuffers32 = holes.data(); });
    EXPECT_EQ(processor->process(data), kResultOk) << "still processes";
    for (const auto& ch : io.out)
        for (const float x : ch) EXPECT_TRUE(std::isfinite(x));
}

// Points a host should not send (not a number, ids that name nothing,
// positions outside the block) are passed over or kept inside the block:
// the output is that of the same run without them (or with them moved in).
TEST_P(Vst3, BadParameterPointsArePassedOver) {
    const auto n = static_cast<ParamID>(numParams());
    auto run = [&](bool withBad) {
        testing_support::LoadedVst3 vst3 = testing_support::loadVst3(GetParam());
        EXPECT_EQ(vst3->start(44100.0, 256), kResultOk);
        Io io(vst3->inputChannels(), vst3->outputChannels(), 1024);
        maruvane::ParameterChanges queue;
        std::vector<float*> in, out;
        for (int32_t at = 0; at < 1024; at += 256) {
            queue.clear();
            queue.add(0, at == 0 ? 0 : 100, at == 512 ? 0.2 : 0.8);
            if (withBad) {
                queue.add(0, 120, std::nan(""));
                queue.add(n + 5, 10, 0.5);
                queue.add(0xFFFFFFFFu, 0, 0.5);
            }
            // A point after the block's end is applied at its end, as one at
            // the start of the next block is.
            if (withBad && at < 768) queue.add(n > 1 ? 1 : 0, 5000, 0.6);
            if (!withBad && at > 0) queue.add(n > 1 ? 1 : 0, 0, 0.6);
            io.pointers(at, in, out);
            EXPECT_EQ(vst3->process(in.data(), out.data(), 256, &queue), kResultOk);
        }
        return io.samples();
    };
    EXPECT_EQ(differing(run(false), run(true)), 0u);
}

// Every program chosen through the program-change parameter, as a host's
// preset menu does, while another thread processes. On a strict host (a
// lock across each call into the plug-in, taken again by each callback: the
// gate fails the test otherwise) with a run loop, nothing calls back from
// inside the host's call; the host hears of the new values at its next idle
// turn, once per program, and reads the program's values then. A Linux host
// without a run loop hears of nothing from inside any of its calls (it may
// hold its lock across all of them) and reads the values when it reads them;
// a Windows host (which has no run loop to offer) hears of them at its next
// call that reads, after the call that chose the program has returned. A
// state loaded is reported the same way.
TEST_P(Vst3, ProgramsChosenWhileProcessingAreReportedOutsideTheHostsCalls) {
#ifdef _WIN32
    constexpr bool kReadsReport = true;
#else
    constexpr bool kReadsReport = false;
#endif
    for (const bool runLoop : {true, false}) {
        SCOPED_TRACE(runLoop ? "a strict host with a run loop" : "a host without a run loop");
        const bool strict = runLoop || !kReadsReport;
        testing_support::LoadedVst3 vst3 = testing_support::loadVst3(GetParam(), {strict, runLoop});
        testing_support::LoadedPlugin vst2 = testing_support::load(GetParam());
        ASSERT_TRUE(vst3.plugin && vst2.plugin);
        const int32_t programs = vst2->numPrograms(), n = vst2->numParams();
        IEditController* controller = vst3->controller();
        const std::vector<int32_t>& restarts = vst3->handler().restarts;
        // A main-thread call the host makes on its own (the run loop's
        // turn where it has one).
        auto hostTurn = [&] {
            if (runLoop)
                vst3->idle();
            else
                vst3->call("getParamNormalized", [&] { return controller->getParamNormalized(0); });
        };
        auto expectReported = [&](size_t before) {
            EXPECT_EQ(restarts.size(), before) << "reported from inside the host's call";
            hostTurn();
            const size_t reported = runLoop || kReadsReport ? 1 : 0;
            ASSERT_EQ(restarts.size(), before + reported);
            if (reported) {
                EXPECT_EQ(restarts.back(), kParamValuesChanged);
            }
            hostTurn();
            EXPECT_EQ(restarts.size(), before + reported) << "reported once";
        };
        ASSERT_EQ(vst3->start(44100.0, 256), kResultOk);
        std::atomic<bool> done{false};
        std::thread audio([&] {
            Io io(vst3->inputChannels(), vst3->outputChannels(), 256);
            std::vector<float*> in, out;
            io.pointers(0, in, out);
            while (!done.load()) {
                vst3->process(in.data(), out.data(), 256);
                std::this_thread::yield();
            }
        });
        for (int32_t p = 0; p < programs && programs > 1; ++p) {
            SCOPED_TRACE("program " + std::to_string(p));
            vst2->dispatch(effSetProgram, 0, p);
            const size_t before = restarts.size();
            const auto id = static_cast<ParamID>(n + 1);
            const double value = static_cast<double>(p) / (programs - 1);
            ASSERT_EQ(vst3->call("setParamNormalized",
                                 [&] { return controller->setParamNormalized(id, value); }),
                      kResultOk);
            expectReported(before);
            for (int32_t i = 0; i < n; ++i)
                EXPECT_EQ(
                    bitsOf(static_cast<float>(vst3->call(
                        "getParamNormalized",
                        [&] { return controller->getParamNormalized(static_cast<ParamID>(i)); }))),
                    bitsOf(vst2->getParameter(i)))
                    << "parameter " << i;
        }
        const std::vector<uint8_t> state = vst3->state();
        const size_t before = restarts.size();
        ASSERT_EQ(vst3->setState(state), kResultOk);
        expectReported(before);
        done.store(true);
        audio.join();
    }
}

// The output bus flags a channel silent when every sample of the block is
// +0.0, and only then: blocks of silence, of sound and of both, through
// every effect at its defaults.
TEST_P(Vst3, OutputIsFlaggedSilentExactlyWhenItIsSilent) {
    testing_support::LoadedVst3 vst3 = testing_support::loadVst3(GetParam());
    ASSERT_TRUE(vst3.plugin);
    constexpr int32_t kBlock = 128;
    ASSERT_EQ(vst3->start(44100.0, kBlock), kResultOk);
    Io io(vst3->inputChannels(), vst3->outputChannels(), kBlock);
    const std::vector<std::vector<float>> sound = io.in;
    std::vector<float*> in, out;
    int silentSeen = 0;
    for (int32_t block = 0; block < 200; ++block) {
        // Silence, then sound, then silence again; a block of both.
        for (size_t c = 0; c < io.in.size(); ++c)
            for (int32_t i = 0; i < kBlock; ++i)
                io.in[c][static_cast<size_t>(i)] =
                    (block >= 20 && block < 40) || (block == 60 && i < 5)
                        ? sound[c][static_cast<size_t>(i)]
                        : 0.0f;
        io.pointers(0, in, out);
        ASSERT_EQ(vst3->process(in.data(), out.data(), kBlock), kResultOk);
        for (size_t c = 0; c < io.out.size(); ++c) {
            const bool silent = std::all_of(io.out[c].begin(), io.out[c].end(),
                                            [](float x) { return bitsOf(x) == 0u; });
            silentSeen += silent;
            EXPECT_EQ((vst3->outputSilence() >> c) & 1u, silent ? 1u : 0u)
                << "block " << block << " channel " << c;
        }
        EXPECT_EQ(vst3->outputSilence() >> io.out.size(), 0u) << "no flags for absent channels";
    }
    EXPECT_GT(silentSeen, 0) << "silent input should give some silent blocks";
}

INSTANTIATE_TEST_SUITE_P(Built, Vst3, ::testing::ValuesIn(testing_support::builtPlugins()),
                         [](const auto& info) { return info.param; });

// Smearfold reports its transform size as its latency, and asks the host to
// restart (from the main thread) when a change of size reaches the audio.
TEST(Vst3Latency, SmearfoldReportsNewSizeAndAsksForRestart) {
    const auto plugins = testing_support::builtPlugins();
    if (std::find(plugins.begin(), plugins.end(), "smearfold") == plugins.end())
        GTEST_SKIP() << "Smearfold not built";
    testing_support::LoadedVst3 vst3 = testing_support::loadVst3("smearfold");
    ASSERT_TRUE(vst3.plugin);
    IEditController* controller = vst3->controller();
    ParamID size = 0;
    bool found = false;
    ParameterInfo info{};
    for (int32_t i = 0; controller->getParameterInfo(i, info) == kResultOk; ++i)
        if (toUtf8(info.title) == "FFT size") size = info.id, found = true;
    ASSERT_TRUE(found);
    ASSERT_EQ(vst3->start(44100.0, 512), kResultOk);
    const uint32_t first = vst3->processor()->getLatencySamples();
    EXPECT_EQ(std::to_string(first), vst3->text(size, controller->getParamNormalized(size)));
    Io io(vst3->inputChannels(), vst3->outputChannels(), 512);
    std::vector<float*> in, out;
    maruvane::ParameterChanges queue;
    const double other = controller->getParamNormalized(size) < 0.5 ? 1.0 : 0.0;
    queue.add(size, 100, other);
    io.pointers(0, in, out);
    ASSERT_EQ(vst3->process(in.data(), out.data(), 512, &queue), kResultOk);
    queue.clear();
    for (int k = 0; k < 4; ++k)
        ASSERT_EQ(vst3->process(in.data(), out.data(), 512, &queue), kResultOk);
    controller->getParamNormalized(size);
    EXPECT_TRUE(vst3->handler().restarts.empty()) << "not from inside a call";
    vst3->idle();  // the host's run loop: the restart request comes now
    const uint32_t now = vst3->processor()->getLatencySamples();
    EXPECT_NE(now, first);
    EXPECT_EQ(std::to_string(now), vst3->text(size, other));
    ASSERT_FALSE(vst3->handler().restarts.empty());
    EXPECT_TRUE(vst3->handler().restarts.back() & kLatencyChanged);
}

// The interface ids in memory: on Windows a GUID (first three fields
// little-endian), elsewhere the 16 bytes as the id is written.
TEST(Vst3Ids, InterfaceIdBytesFollowTheTargetsOrder) {
#ifdef _WIN32
    const unsigned char component[16] = {0x31, 0xFF, 0x31, 0xE8, 0xD5, 0xF2, 0x01, 0x43,
                                         0x92, 0x8E, 0xBB, 0xEE, 0x25, 0x69, 0x78, 0x02};
#else
    const unsigned char component[16] = {0xE8, 0x31, 0xFF, 0x31, 0xF2, 0xD5, 0x43, 0x01,
                                         0x92, 0x8E, 0xBB, 0xEE, 0x25, 0x69, 0x78, 0x02};
#endif
    EXPECT_EQ(std::memcmp(kComponentIid.bytes, component, 16), 0);
    uint32_t words[4];
    uidWords(kComponentIid.bytes, words);
    EXPECT_EQ(words[0], 0xE831FF31u);
    EXPECT_EQ(words[1], 0xF2D54301u);
    EXPECT_EQ(words[3], 0x25697802u);
}

}  // namespace
