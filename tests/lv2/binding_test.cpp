// SPDX-License-Identifier: GPL-2.0-or-later
// The LV2 binding of every built plug-in, driven by a minimal LV2 host
// (load, lv2_descriptor, instantiate, connect, activate, run) beside the
// VST 2 library driven through its record: the same settings give the same
// bits, whatever order a host connects, reconnects and changes things in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "../e2e/plugins.h"
#include "testing.h"

namespace {

using testing_support::bitsOf;
using testing_support::Lv2Port;
using Channels = std::vector<std::vector<float>>;

constexpr float kRate = 44100.0f;
constexpr uint32_t kBlock = 256;

// Input of block `block`: noise per channel, different for every block.
Channels inputBlock(size_t channels, int32_t block) {
    Channels in;
    for (size_t c = 0; c < channels; ++c)
        in.push_back(
            testing_support::noise(kBlock, static_cast<uint32_t>(1000 * block + 7 * c + 1), 0.9f));
    return in;
}

bool sameBits(const Channels& a, const Channels& b) {
    if (a.size() != b.size()) return false;
    for (size_t c = 0; c < a.size(); ++c) {
        if (a[c].size() != b[c].size()) return false;
        for (size_t i = 0; i < a[c].size(); ++i)
            if (bitsOf(a[c][i]) != bitsOf(b[c][i])) return false;
    }
    return true;
}

// One LV2 instance with every control port connected to a value of its own.
struct Lv2Side {
    testing_support::LoadedLv2 lv2;
    std::vector<Lv2Port> ports;
    std::vector<float> values;  // by port index, for the control ports
    std::vector<uint32_t> inputs, outputs, parameters;
    int64_t meterPort = -1, latencyPort = -1;

    Lv2Side(const std::string& name, bool connectControls = true)
        : lv2(testing_support::loadLv2(name, kRate)), ports(testing_support::readLv2Ports(name)) {
        values.assign(ports.size(), 0.0f);
        for (const Lv2Port& port : ports) {
            values[port.index] = port.defaultValue;
            if (port.audio)
                (port.input ? inputs : outputs).push_back(port.index);
            else if (port.input)
                parameters.push_back(port.index);
            else if (port.latency)
                latencyPort = port.index;
            else
                meterPort = port.index;
        }
        if (!lv2.plugin) return;
        if (connectControls) connectAllControls();
        lv2->activate();
    }
    void connectAllControls() {
        for (const Lv2Port& port : ports)
            if (!port.audio) lv2->connect(port.index, &values[port.index]);
    }
    void set(int32_t parameter, float value) {
        values[parameters.at(static_cast<size_t>(parameter))] = value;
    }
    Channels run(Channels in) {
        Channels out(outputs.size(), std::vector<float>(kBlock, 0.0f));
        for (size_t c = 0; c < inputs.size(); ++c) lv2->connect(inputs[c], in[c].data());
        for (size_t c = 0; c < outputs.size(); ++c) lv2->connect(outputs[c], out[c].data());
        lv2->run(kBlock);
        return out;
    }
};

// The VST 2 library, driven as a host drives it.
struct VstSide {
    testing_support::LoadedPlugin p;

    explicit VstSide(const std::string& name) : p(testing_support::load(name)) {
        if (!p.plugin) return;
        p->dispatch(effOpen);
        p->dispatch(effSetSampleRate, 0, 0, nullptr, kRate);
        p->dispatch(effMainsChanged, 0, 1);
    }
    void set(int32_t parameter, float value) { p->setParameter(parameter, value); }
    Channels run(Channels in) {
        Channels out(static_cast<size_t>(p->numOutputs()), std::vector<float>(kBlock, 0.0f));
        std::vector<float*> inPtr, outPtr;
        for (auto& c : in) inPtr.push_back(c.data());
        for (auto& c : out) outPtr.push_back(c.data());
        p->processReplacing(inPtr.data(), outPtr.data(), static_cast<int32_t>(kBlock));
        return out;
    }
};

// The active settings of the plug-in in the order the binding passes
// changed ports on: by parameter index.
std::vector<std::pair<int32_t, float>> activeSettings(const std::string& name) {
    const PluginExpectation* e = expectationFor(name);
    std::vector<std::pair<int32_t, float>> settings = e ? e->activeSettings : decltype(settings){};
    std::sort(settings.begin(), settings.end());
    return settings;
}

class Lv2Binding : public ::testing::TestWithParam<std::string> {};

// Settings changed between two runs reach the effect before the second,
// exactly as setParameter calls between two processReplacing calls do, and
// they change the sound.
TEST_P(Lv2Binding, ChangesBetweenRunsTakeEffectInTheNextRun) {
    Lv2Side lv2(GetParam()), unchanged(GetParam());
    VstSide vst(GetParam());
    ASSERT_TRUE(lv2.lv2.plugin && unchanged.lv2.plugin && vst.p.plugin);
    bool differs = false;
    for (int32_t block = 0; block < 24; ++block) {
        if (block == 8)
            for (const auto& [index, value] : activeSettings(GetParam())) {
                lv2.set(index, value);
                vst.set(index, value);
            }
        const Channels in = inputBlock(lv2.inputs.size(), block);
        const Channels got = lv2.run(in);
        EXPECT_TRUE(sameBits(got, vst.run(in))) << "block " << block;
        const Channels before = unchanged.run(in);
        if (block < 8) {
            EXPECT_TRUE(sameBits(got, before)) << "block " << block;
        }
        differs = differs || !sameBits(got, before);
    }
    EXPECT_TRUE(differs) << "the settings changed nothing";
}

// Values outside 0..1 and not-a-number values reach setParameter as given,
// so the LV2 build does with them exactly what the VST 2 build does.
TEST_P(Lv2Binding, OutOfRangeAndNanValuesReachTheEffectAsGiven) {
    const float inf = std::numeric_limits<float>::infinity();
    for (const float bad : {std::nanf(""), -std::nanf("7"), -1.0f, 2.5f, inf, -inf, 1e30f, -0.0f}) {
        SCOPED_TRACE(bad);
        Lv2Side lv2(GetParam());
        VstSide vst(GetParam());
        ASSERT_TRUE(lv2.lv2.plugin && vst.p.plugin);
        for (int32_t block = 0; block < 6; ++block) {
            if (block == 2)
                for (int32_t i = 0; i < static_cast<int32_t>(lv2.parameters.size()); ++i) {
                    lv2.set(i, bad);
                    vst.set(i, bad);
                }
            const Channels in = inputBlock(lv2.inputs.size(), block);
            EXPECT_TRUE(sameBits(lv2.run(in), vst.run(in))) << "block " << block;
        }
    }
}

// A host that connects the control ports only after a first run, and moves
// the audio buffers between runs: the first run touches no buffer, later runs
// write into the buffers connected last and leave earlier ones alone.
TEST_P(Lv2Binding, LateAndMovedPortsAreHonoured) {
    Lv2Side lv2(GetParam(), /*connectControls=*/false);
    VstSide vst(GetParam());
    ASSERT_TRUE(lv2.lv2.plugin && vst.p.plugin);
    lv2.lv2->run(kBlock);  // nothing connected at all
    lv2.lv2->run(0);
    for (const auto& [index, value] : activeSettings(GetParam())) {
        lv2.set(index, value);
        vst.set(index, value);
    }
    lv2.connectAllControls();
    Channels first = inputBlock(lv2.inputs.size(), 0);
    Channels firstOut(lv2.outputs.size(), std::vector<float>(kBlock, 0.0f));
    for (size_t c = 0; c < lv2.inputs.size(); ++c) lv2.lv2->connect(lv2.inputs[c], first[c].data());
    for (size_t c = 0; c < lv2.outputs.size(); ++c)
        lv2.lv2->connect(lv2.outputs[c], firstOut[c].data());
    lv2.lv2->run(kBlock);
    EXPECT_TRUE(sameBits(firstOut, vst.run(first)));
    const Channels kept = firstOut;
    for (int32_t block = 1; block < 12; ++block) {
        const Channels in = inputBlock(lv2.inputs.size(), block);
        EXPECT_TRUE(sameBits(lv2.run(in), vst.run(in))) << "block " << block;
    }
    EXPECT_TRUE(sameBits(firstOut, kept)) << "a run wrote into buffers no longer connected";
}

// Runs before every audio port is connected, and runs of 0 frames, write
// nothing beyond the frames asked for: connected outputs get silence for
// those frames; a port index the plug-in does not have is ignored.
TEST_P(Lv2Binding, UnconnectedAudioAndEmptyRunsStayInsideTheBuffers) {
    Lv2Side lv2(GetParam());
    ASSERT_TRUE(lv2.lv2.plugin);
    const float canary = 12345.0f;
    constexpr uint32_t kAsked = 100;
    Channels out(lv2.outputs.size(), std::vector<float>(kBlock, canary));
    Channels in = inputBlock(lv2.inputs.size(), 0);
    for (size_t c = 0; c < lv2.outputs.size(); ++c) lv2.lv2->connect(lv2.outputs[c], out[c].data());
    float stray = canary;
    lv2.lv2->connect(static_cast<uint32_t>(lv2.ports.size()) + 3, &stray);
    lv2.lv2->run(kAsked);  // inputs unconnected
    for (const auto& channel : out)
        for (uint32_t i = 0; i < kBlock; ++i)
            ASSERT_EQ(channel[i], i < kAsked ? 0.0f : canary) << i;
    EXPECT_EQ(stray, canary);

    for (auto& channel : out) std::fill(channel.begin(), channel.end(), canary);
    for (size_t c = 0; c < lv2.inputs.size(); ++c) lv2.lv2->connect(lv2.inputs[c], in[c].data());
    lv2.lv2->run(0);
    for (const auto& channel : out)
        for (const float sample : channel) ASSERT_EQ(sample, canary);
    lv2.lv2->run(kAsked);
    for (const auto& channel : out)
        for (uint32_t i = kAsked; i < kBlock; ++i) ASSERT_EQ(channel[i], canary) << i;
}

// Two instances of one bundle, loaded twice in one process, keep their own
// settings and state while their runs interleave.
TEST_P(Lv2Binding, TwoInstancesAreIndependent) {
    Lv2Side a(GetParam()), b(GetParam());
    VstSide vstA(GetParam()), vstB(GetParam());
    ASSERT_TRUE(a.lv2.plugin && b.lv2.plugin && vstA.p.plugin && vstB.p.plugin);
    for (const auto& [index, value] : activeSettings(GetParam())) {
        a.set(index, value);
        vstA.set(index, value);
    }
    for (int32_t block = 0; block < 12; ++block) {
        const Channels inA = inputBlock(a.inputs.size(), block);
        const Channels inB = inputBlock(b.inputs.size(), 100 + block);
        EXPECT_TRUE(sameBits(a.run(inA), vstA.run(inA))) << "block " << block;
        EXPECT_TRUE(sameBits(b.run(inB), vstB.run(inB))) << "block " << block;
    }
}

// The meter port carries what the effect's meter shows a VST 2 host after
// the same processing (which reads it as a fraction of 32767).
TEST_P(Lv2Binding, MeterPortShowsTheEffectsMeter) {
    Lv2Side lv2(GetParam());
    VstSide vst(GetParam());
    ASSERT_TRUE(lv2.lv2.plugin && vst.p.plugin);
    const bool hasVu = (vst.p->effect()->flags & effFlagsHasVu) != 0;
    ASSERT_EQ(lv2.meterPort >= 0, hasVu);
    if (!hasVu) return;  // and no meter port, as checked above
    for (const auto& [index, value] : activeSettings(GetParam())) {
        lv2.set(index, value);
        vst.set(index, value);
    }
    for (int32_t block = 0; block < 8; ++block) {
        const Channels in = inputBlock(lv2.inputs.size(), block);
        lv2.run(in);
        vst.run(in);
        const float meter = lv2.values[static_cast<size_t>(lv2.meterPort)];
        EXPECT_GT(meter, 0.0f);
        EXPECT_EQ(static_cast<intptr_t>(static_cast<int32_t>(static_cast<double>(meter) * 32767.0)),
                  vst.p->dispatch(effGetVu));
    }
}

// Each enumeration's scale points are labelled with the text the effect
// shows for that value (without the blanks around it), one per choice.
TEST_P(Lv2Binding, ScalePointsCarryTheEffectsTexts) {
    Lv2Side lv2(GetParam());
    VstSide vst(GetParam());
    ASSERT_TRUE(vst.p.plugin);
    for (size_t i = 0; i < lv2.parameters.size(); ++i) {
        const Lv2Port& port = lv2.ports[lv2.parameters[i]];
        std::vector<std::string> seen;
        for (const auto& [label, value] : port.scalePoints) {
            vst.set(static_cast<int32_t>(i), value);
            std::string text = vst.p->parameterDisplay(static_cast<int32_t>(i));
            text.erase(0, text.find_first_not_of(' '));
            text.erase(text.find_last_not_of(' ') + 1);
            EXPECT_EQ(label, text) << port.symbol << " at " << value;
            EXPECT_EQ(std::count(seen.begin(), seen.end(), text), 0)
                << port.symbol << ": " << text << " twice";
            seen.push_back(text);
        }
    }
}

// Every program is a preset with the program's name.
TEST_P(Lv2Binding, EveryProgramIsAPresetWithItsName) {
    VstSide vst(GetParam());
    ASSERT_TRUE(vst.p.plugin);
    const auto presets = testing_support::readLv2Presets(GetParam());
    ASSERT_EQ(static_cast<int32_t>(presets.size()), vst.p->numPrograms());
    for (int32_t p = 0; p < vst.p->numPrograms(); ++p) {
        vst.p->dispatch(effSetProgram, 0, p);
        std::string name = vst.p->programName();
        name.erase(0, name.find_first_not_of(' '));
        name.erase(name.find_last_not_of(' ') + 1);
        EXPECT_EQ(presets[static_cast<size_t>(p)].label, name);
        EXPECT_EQ(presets[static_cast<size_t>(p)].values.size(),
                  static_cast<size_t>(vst.p->numParams()));
    }
}

// A preset gives its program's sound whatever the instance held before: the
// ports first moved elsewhere (a run of no frames passes them on), then the
// preset's values, against the VST 2 library's program on a fresh instance.
// Bitgrind's pattern depends on the operator and stream mode it meets, so
// "Inverter" loaded over "From Right" must still give 0xFFFF. Sievenest's
// cutoff and resonance glide from wherever earlier settings left them, on
// purpose, so its sound after a preset depends on what came before.
TEST_P(Lv2Binding, PresetsGiveTheirProgramsSoundFromAnyState) {
    if (GetParam() == "sievenest") GTEST_SKIP() << "its filter glides from the earlier settings";
    const auto presets = testing_support::readLv2Presets(GetParam());
    for (size_t p = 0; p < presets.size(); ++p) {
        VstSide vst(GetParam());
        ASSERT_TRUE(vst.p.plugin);
        const Channels in = inputBlock(static_cast<size_t>(vst.p->numInputs()), 3);
        vst.p->dispatch(effSetProgram, 0, static_cast<intptr_t>(p));
        const Channels expected = vst.run(in);
        for (int disturbance = 0; disturbance < 3; ++disturbance) {
            Lv2Side lv2(GetParam());
            ASSERT_TRUE(lv2.lv2.plugin);
            for (size_t k = 0; k < lv2.parameters.size(); ++k) {
                const float spread[] = {1.0f, 0.0f,
                                        std::fmod(0.377f * static_cast<float>(k + 1), 1.0f)};
                lv2.set(static_cast<int32_t>(k), spread[disturbance]);
            }
            lv2.lv2->run(0);
            for (const auto& [symbol, value] : presets[p].values)
                for (const Lv2Port& port : lv2.ports)
                    if (port.symbol == symbol) lv2.values[port.index] = value;
            EXPECT_TRUE(sameBits(lv2.run(in), expected))
                << presets[p].label << " after disturbance " << disturbance;
        }
    }
}

// ---- State ----------------------------------------------------------------
//
// The state bytes' layout, as far as these tests edit them: little-endian
// words magic, version, ID, parameters, programs, record size, hidden size,
// current program; the current program's name (32 bytes); the values; the
// hidden words; per program (where records are kept) a name and its values;
// an FNV-1a hash of all before it.
constexpr size_t kCurrentProgramAt = 28, kNameAt = 32, kNameBytes = 32;

uint32_t wordAt(const std::vector<uint8_t>& s, size_t at) {
    uint32_t w = 0;
    for (int k = 0; k < 4; ++k) w |= static_cast<uint32_t>(s.at(at + k)) << (8 * k);
    return w;
}

void putWordAt(std::vector<uint8_t>& s, size_t at, uint32_t w) {
    for (int k = 0; k < 4; ++k) s.at(at + k) = static_cast<uint8_t>(w >> (8 * k));
}

void putNameAt(std::vector<uint8_t>& s, size_t at, const std::string& name) {
    for (size_t k = 0; k < kNameBytes; ++k) s.at(at + k) = k < name.size() ? name[k] : '\0';
}

void rehash(std::vector<uint8_t>& s) {
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i + 4 < s.size(); ++i) hash = (hash ^ s[i]) * 16777619u;
    putWordAt(s, s.size() - 4, hash);
}

// The one property our plug-ins store.
maruvane::Lv2StateValue saved(Lv2Side& side) {
    std::vector<maruvane::Lv2StateValue> values;
    EXPECT_EQ(side.lv2->saveState(values), LV2_STATE_SUCCESS);
    EXPECT_EQ(values.size(), 1u);
    return values.empty() ? maruvane::Lv2StateValue{} : values[0];
}

class Lv2State : public ::testing::TestWithParam<std::string> {};

// A session saved with ports moved, then reopened: a fresh instance given
// the same port values and the saved state sounds the same and saves the
// same bytes.
TEST_P(Lv2State, ASavedSessionReopensWithTheSameSound) {
    for (uint32_t seed : {0u, 1u, 2u}) {
        Lv2Side source(GetParam());
        ASSERT_TRUE(source.lv2.plugin);
        uint32_t x = seed * 2654435761u + 1u;
        for (size_t k = 0; seed > 0 && k < source.parameters.size(); ++k) {
            x = x * 1664525u + 1013904223u;
            source.set(static_cast<int32_t>(k), static_cast<float>(x >> 8) * 0x1p-24f);
        }
        const Channels in = inputBlock(source.inputs.size(), 5);
        const Channels first = source.run(in);
        const maruvane::Lv2StateValue state = saved(source);
        EXPECT_EQ(state.flags & (LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE),
                  LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);

        Lv2Side reopened(GetParam());
        ASSERT_TRUE(reopened.lv2.plugin);
        reopened.values = source.values;
        ASSERT_EQ(reopened.lv2->restoreState({state}), LV2_STATE_SUCCESS);
        EXPECT_TRUE(sameBits(reopened.run(in), first)) << seed;
        EXPECT_EQ(saved(reopened).bytes, state.bytes) << seed;
    }
}

// State carries what the ports cannot: which program is current, its name,
// and (Sievenest) each program's own settings. A state naming program p,
// renamed, gives the VST 2 library's sound with program p selected; its
// name comes back in the next save.
TEST_P(Lv2State, ProgramsAndNamesComeBackFromState) {
    VstSide probe(GetParam());
    ASSERT_TRUE(probe.p.plugin);
    const int32_t programs = probe.p->numPrograms(), params = probe.p->numParams();
    Lv2Side blank(GetParam());
    ASSERT_TRUE(blank.lv2.plugin);
    const maruvane::Lv2StateValue fresh = saved(blank);
    const bool records = wordAt(fresh.bytes, 20) != 0;
    for (int32_t p = 0; p < programs; ++p) {
        VstSide vst(GetParam());
        vst.p->dispatch(effSetProgram, 0, p);
        // Sievenest's records: program p gets settings of its own.
        std::vector<float> own(static_cast<size_t>(params));
        for (int32_t i = 0; i < params; ++i) {
            own[static_cast<size_t>(i)] = static_cast<float>((p * 5 + i * 3) % 8) / 8.0f;
            if (records) vst.set(i, own[static_cast<size_t>(i)]);
        }
        const std::string name = "Mine " + std::to_string(p);
        char text[32];
        std::snprintf(text, sizeof text, "%s", name.c_str());
        vst.p->dispatch(effSetProgramName, 0, 0, text);

        maruvane::Lv2StateValue state = fresh;
        putWordAt(state.bytes, kCurrentProgramAt, static_cast<uint32_t>(p));
        putNameAt(state.bytes, kNameAt, name);
        const size_t valuesAt = kNameAt + kNameBytes;
        for (int32_t i = 0; i < params; ++i)
            putWordAt(state.bytes, valuesAt + 4 * static_cast<size_t>(i),
                      bitsOf(vst.p->getParameter(i)));
        if (records) {
            const size_t recordAt = valuesAt + 4 * static_cast<size_t>(params) +
                                    4 * wordAt(fresh.bytes, 24) +
                                    static_cast<size_t>(p) * (kNameBytes + 4 * params);
            putNameAt(state.bytes, recordAt, name);
            for (int32_t i = 0; i < params; ++i)
                putWordAt(state.bytes, recordAt + kNameBytes + 4 * static_cast<size_t>(i),
                          bitsOf(own[static_cast<size_t>(i)]));
        }
        rehash(state.bytes);

        Lv2Side reopened(GetParam());
        for (int32_t i = 0; i < params; ++i) reopened.set(i, vst.p->getParameter(i));
        ASSERT_EQ(reopened.lv2->restoreState({state}), LV2_STATE_SUCCESS) << p;
        const Channels in = inputBlock(reopened.inputs.size(), 7);
        EXPECT_TRUE(sameBits(reopened.run(in), vst.run(in))) << "program " << p;
        // The program, its name and the records come back as given (the
        // values may read back through settings the state left hidden).
        const std::vector<uint8_t> back = saved(reopened).bytes;
        ASSERT_EQ(back.size(), state.bytes.size());
        const size_t recordsAt =
            valuesAt + 4 * static_cast<size_t>(params) + 4 * wordAt(fresh.bytes, 24);
        EXPECT_TRUE(std::equal(back.begin() + kCurrentProgramAt, back.begin() + valuesAt,
                               state.bytes.begin() + kCurrentProgramAt))
            << "program " << p;
        EXPECT_TRUE(std::equal(back.begin() + static_cast<std::ptrdiff_t>(recordsAt),
                               back.end() - 4,
                               state.bytes.begin() + static_cast<std::ptrdiff_t>(recordsAt)))
            << "program " << p;
    }
}

// State from elsewhere is refused whole, and the instance plays on as it
// was; a host resetting the plug-in with no state gets a fresh one's.
TEST_P(Lv2State, BrokenStateIsRefusedAndNoStateResets) {
    Lv2Side source(GetParam());
    ASSERT_TRUE(source.lv2.plugin);
    const maruvane::Lv2StateValue good = saved(source);
    auto with = [&](auto change) {
        maruvane::Lv2StateValue v = good;
        change(v);
        return v;
    };
    const struct {
        const char* what;
        maruvane::Lv2StateValue value;
        LV2_State_Status status;
    } cases[] = {
        {"truncated", with([](auto& v) { v.bytes.resize(v.bytes.size() / 2); }),
         LV2_STATE_ERR_UNKNOWN},
        {"one byte more", with([](auto& v) { v.bytes.push_back(0); }), LV2_STATE_ERR_UNKNOWN},
        {"a flipped bit", with([](auto& v) { v.bytes[v.bytes.size() / 2] ^= 4; }),
         LV2_STATE_ERR_UNKNOWN},
        {"a later version", with([](auto& v) {
             putWordAt(v.bytes, 4, 2);
             rehash(v.bytes);
         }),
         LV2_STATE_ERR_UNKNOWN},
        {"another plug-in's", with([](auto& v) {
             putWordAt(v.bytes, 8, wordAt(v.bytes, 8) ^ 1u);
             rehash(v.bytes);
         }),
         LV2_STATE_ERR_UNKNOWN},
        {"not a chunk", with([](auto& v) { v.type += 1000; }), LV2_STATE_ERR_BAD_TYPE},
    };
    const Channels in = inputBlock(source.inputs.size(), 2);
    for (const auto& c : cases) {
        Lv2Side moved(GetParam()), untouched(GetParam());
        for (size_t k = 0; k < moved.parameters.size(); ++k) {
            moved.set(static_cast<int32_t>(k), 0.3f);
            untouched.set(static_cast<int32_t>(k), 0.3f);
        }
        moved.run(in);
        untouched.run(in);
        EXPECT_EQ(moved.lv2->restoreState({c.value}), c.status) << c.what;
        EXPECT_TRUE(sameBits(moved.run(in), untouched.run(in))) << c.what;
    }

    // No state: the settings of a freshly built instance (the ports, left at
    // their defaults, then change nothing).
    Lv2Side reset(GetParam()), fresh(GetParam());
    for (size_t k = 0; k < reset.parameters.size(); ++k) reset.set(static_cast<int32_t>(k), 0.7f);
    reset.run(in);
    reset.values = fresh.values;
    EXPECT_EQ(reset.lv2->restoreState({}), LV2_STATE_SUCCESS);
    EXPECT_EQ(saved(reset).bytes, saved(fresh).bytes);
}

INSTANTIATE_TEST_SUITE_P(Built, Lv2State, ::testing::ValuesIn(testing_support::builtPlugins()),
                         [](const auto& info) { return info.param; });

INSTANTIATE_TEST_SUITE_P(Built, Lv2Binding, ::testing::ValuesIn(testing_support::builtPlugins()),
                         [](const auto& info) { return info.param; });

// Smearfold's latency port: its transform size, 128 * 2^trunc(9.5 v) for the
// host value v of "FFT size", after the run that takes the new size.
TEST(Lv2Latency, SmearfoldReportsItsTransformSize) {
    const auto built = testing_support::builtPlugins();
    if (std::find(built.begin(), built.end(), "smearfold") == built.end()) GTEST_SKIP();
    Lv2Side lv2("smearfold");
    ASSERT_TRUE(lv2.lv2.plugin);
    ASSERT_GE(lv2.latencyPort, 0);
    float& latency = lv2.values[static_cast<size_t>(lv2.latencyPort)];
    lv2.run(inputBlock(lv2.inputs.size(), 0));
    EXPECT_EQ(latency, 2048.0f);  // the start value 0.5: trunc(4.75) = 4
    for (const float v : {0.0f, 0.1f, 0.42f, 0.95f, 1.0f, 0.5f}) {
        lv2.set(0, v);
        lv2.run(inputBlock(lv2.inputs.size(), 1));
        const int shift = std::min(9, static_cast<int>(static_cast<double>(v) * 9.5));
        EXPECT_EQ(latency, static_cast<float>(128 << shift)) << v;
    }
    // A host that asks with a run of 0 frames gets the new size at once.
    lv2.set(0, 0.0f);
    lv2.lv2->run(0);
    EXPECT_EQ(latency, 128.0f);
}

}  // namespace
