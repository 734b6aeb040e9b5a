// SPDX-License-Identifier: GPL-2.0-or-later
// The same output on every target. Every built plug-in renders a fixed set
// of signals under fixed settings (defaults, every program, the end-to-end
// settings, the extremes and seeded random settings, at several sample rates
// and block sizes) through its exported main, as a host would drive it, and
// through its LV2 binary, as an LV2 host would, and through its CLAP library,
// as a CLAP host would, with the same bits.
//
// The Linux x86-64 build writes what it renders into the reference folder;
// the builds for the other targets render the same cases and compare: the
// output bits exactly, and the parameter texts exactly, except where a
// plug-in's row below allows a tolerance (Smearfold's transforms may round
// differently per target). scripts/test.sh runs the x86-64 build first, so
// the other targets compare with the reference of the same run.
//
// Nothing here may depend on the target's maths library: the signals are
// made with + - * / only, which SSE2 rounds the same way everywhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "../e2e/plugins.h"
#include "testing.h"

namespace {

using testing_support::bitsOf;
using testing_support::xorshift;

// Largest difference from the reference a plug-in may show, in full-scale
// units; 0 means the same bits.
[[maybe_unused]] double toleranceFor(const std::string& plugin) {
    return plugin == "smearfold" ? 1e-6 : 0.0;
}

// Frames rendered per case: enough for Smearfold's largest transform frame
// (65536 samples, output one frame late) to reach the output.
int32_t framesFor(const std::string& plugin) { return plugin == "smearfold" ? 150000 : 20000; }

// ---- signals -------------------------------------------------------------------

// A sine by rotating a phasor; the rotation by the angle 2 atan(t) is built
// from t with rational operations, so every target computes the same samples.
struct Phasor {
    double c = 1.0, s = 0.0, rc, rs;
    explicit Phasor(double t) : rc((1.0 - t * t) / (1.0 + t * t)), rs(2.0 * t / (1.0 + t * t)) {}
    double next() {
        const double value = s;
        const double nc = c * rc - s * rs;
        s = c * rs + s * rc;
        c = nc;
        return value;
    }
};

enum class Signal { Music, Noise, Hot, QuietThenSilence, Clicks };
const char* const kSignalNames[] = {"music", "noise", "hot", "quiet", "clicks"};

std::vector<float> makeSignal(Signal signal, int32_t channel, int32_t frames) {
    std::vector<float> out(static_cast<size_t>(frames));
    uint32_t state = 0x9E3779B9u + static_cast<uint32_t>(channel) * 7919u;
    auto unit = [&] { return static_cast<double>(xorshift(state) >> 8) / 8388608.0 - 1.0; };
    Phasor a(0.0157 + 0.002 * channel), b(0.0471), c(0.1210 - 0.01 * channel);
    for (size_t i = 0; i < out.size(); ++i) {
        double x = 0.0;
        switch (signal) {
            case Signal::Music:
                x = 0.4 * a.next() + 0.3 * b.next() + 0.15 * c.next() + 0.05 * unit();
                break;
            case Signal::Noise:
                x = unit();
                break;
            case Signal::Hot:
                x = 1.7 * a.next() + 0.2 * c.next();
                break;
            case Signal::QuietThenSilence:
                x = i < out.size() / 3 ? 1e-3 * unit() + 1e-4 * b.next() : 0.0;
                break;
            case Signal::Clicks:
                x = i % 1637 == 0 ? (i % 2 ? -0.95 : 0.95) : 1e-6 * unit();
                break;
        }
        out[i] = static_cast<float>(x);
    }
    return out;
}

// ---- cases ---------------------------------------------------------------------

struct Case {
    std::string name;
    int32_t program = -1;  // -1: keep the start program
    std::vector<std::pair<int32_t, float>> settings;
    Signal signal = Signal::Music;
    float sampleRate = 44100.0f;
    int32_t block = 512;
};

std::vector<Case> casesFor(const std::string& plugin, int32_t numPrograms, int32_t numParams) {
    std::vector<Case> cases;
    cases.push_back({"defaults-music", -1, {}, Signal::Music, 44100.0f, 512});
    cases.push_back({"defaults-clicks", -1, {}, Signal::Clicks, 48000.0f, 1000});
    for (int32_t p = 0; p < numPrograms; ++p) {
        cases.push_back(
            {"program" + std::to_string(p) + "-music", p, {}, Signal::Music, 44100.0f, 256});
        cases.push_back(
            {"program" + std::to_string(p) + "-hot", p, {}, Signal::Hot, 96000.0f, 4096});
    }
    if (const PluginExpectation* e = expectationFor(plugin)) {
        cases.push_back({"active-noise", -1, e->activeSettings, Signal::Noise, 44100.0f, 64});
        cases.push_back(
            {"active-quiet", -1, e->activeSettings, Signal::QuietThenSilence, 44100.0f, 333});
    }
    for (float v : {0.0f, 1.0f}) {
        std::vector<std::pair<int32_t, float>> all;
        for (int32_t i = 0; i < numParams; ++i) all.push_back({i, v});
        const std::string name = v == 0.0f ? "all0" : "all1";
        cases.push_back({name + "-music", -1, all, Signal::Music, 44100.0f, 512});
        cases.push_back({name + "-hot", -1, all, Signal::Hot, 22050.0f, 128});
    }
    // Seeded random settings: each parameter 0, 1 or a value in between.
    uint32_t state = 12345u;
    const Signal signals[] = {Signal::Music, Signal::Noise, Signal::Hot, Signal::QuietThenSilence,
                              Signal::Clicks};
    const float rates[] = {44100.0f, 48000.0f, 32000.0f, 88200.0f};
    const int32_t blocks[] = {512, 17, 2048, 100, 1024};
    for (int32_t k = 0; k < 10; ++k) {
        Case c;
        c.signal = signals[k % 5];
        c.name = "random" + std::to_string(k) + "-" + kSignalNames[k % 5];
        c.sampleRate = rates[k % 4];
        c.block = blocks[k % 5];
        if (numPrograms > 1 && k % 3 == 0)
            c.program = static_cast<int32_t>(xorshift(state) % static_cast<uint32_t>(numPrograms));
        for (int32_t i = 0; i < numParams; ++i) {
            const uint32_t r = xorshift(state) % 1000u;
            const float v = r < 100 ? 0.0f : r >= 900 ? 1.0f : static_cast<float>(r - 100) / 800.0f;
            c.settings.push_back({i, v});
        }
        cases.push_back(c);
    }
    return cases;
}

// ---- rendering -----------------------------------------------------------------

struct Rendered {
    std::vector<float> samples;  // channel after channel
    std::string texts;           // one line per parameter text and the program name
};

Rendered render(const std::string& plugin, const Case& c) {
    Rendered r;
    testing_support::LoadedPlugin p = testing_support::load(plugin);
    if (!p.plugin) return r;
    const AEffect* e = p->effect();
    p->dispatch(effOpen);
    p->dispatch(effSetSampleRate, 0, 0, nullptr, c.sampleRate);
    p->dispatch(effSetBlockSize, 0, c.block);
    if (c.program >= 0) p->dispatch(effSetProgram, 0, c.program);
    for (const auto& [index, value] : c.settings) p->setParameter(index, value);
    std::ostringstream texts;
    for (int32_t i = 0; i < e->numParams; ++i)
        texts << i << " [" << p->parameterName(i) << "] [" << p->parameterLabel(i) << "] ["
              << p->parameterDisplay(i) << "] " << bitsOf(p->getParameter(i)) << "\n";
    texts << "program " << p->dispatch(effGetProgram) << " [" << p->programName() << "]\n";
    r.texts = texts.str();

    const int32_t frames = framesFor(plugin);
    std::vector<std::vector<float>> in, out;
    for (int32_t ch = 0; ch < e->numInputs; ++ch) in.push_back(makeSignal(c.signal, ch, frames));
    out.assign(static_cast<size_t>(e->numOutputs), std::vector<float>(static_cast<size_t>(frames)));
    p->dispatch(effMainsChanged, 0, 1);
    for (int32_t at = 0; at < frames; at += c.block) {
        const int32_t n = std::min(c.block, frames - at);
        std::vector<float*> inPtr, outPtr;
        for (auto& ch : in) inPtr.push_back(ch.data() + at);
        for (auto& ch : out) outPtr.push_back(ch.data() + at);
        p->processReplacing(inPtr.data(), outPtr.data(), n);
    }
    p->dispatch(effMainsChanged, 0, 0);
    for (const auto& ch : out) r.samples.insert(r.samples.end(), ch.begin(), ch.end());
    return r;
}

std::string casePath(const std::string& plugin, const Case& c, const char* extension,
                     const char* folder = MARUVANE_REFERENCE_DIR) {
    return std::string(folder) + "/" + plugin + "-" + c.name + extension;
}

bool writeFile(const std::string& path, const void* data, size_t size) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    return static_cast<bool>(file);
}

[[maybe_unused]] bool readFile(const std::string& path, std::string& data) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    std::ostringstream all;
    all << file.rdbuf();
    data = all.str();
    return true;
}

class CrossTarget : public ::testing::TestWithParam<std::string> {
protected:
    std::vector<Case> cases() const {
        testing_support::LoadedPlugin p = testing_support::load(GetParam());
        if (!p.plugin) return {};
        return casesFor(GetParam(), p->numPrograms(), p->numParams());
    }
};

#ifdef MARUVANE_WRITE_REFERENCE

TEST_P(CrossTarget, WriteReference) {
    const auto all = cases();
    ASSERT_FALSE(all.empty());
    for (const Case& c : all) {
        const Rendered r = render(GetParam(), c);
        ASSERT_TRUE(writeFile(casePath(GetParam(), c, ".f32"), r.samples.data(),
                              r.samples.size() * sizeof(float)))
            << casePath(GetParam(), c, ".f32");
        ASSERT_TRUE(writeFile(casePath(GetParam(), c, ".txt"), r.texts.data(), r.texts.size()));
    }
}

#else

TEST_P(CrossTarget, SameOutputAsLinuxX86_64) {
    const auto all = cases();
    ASSERT_FALSE(all.empty());
    const double tolerance = toleranceFor(GetParam());
    double largestOfAll = 0.0;
    size_t casesNotExact = 0;
    for (const Case& c : all) {
        SCOPED_TRACE(GetParam() + " case " + c.name);
        const Rendered r = render(GetParam(), c);
        std::string texts, samples;
        ASSERT_TRUE(readFile(casePath(GetParam(), c, ".txt"), texts) &&
                    readFile(casePath(GetParam(), c, ".f32"), samples))
            << "no x86-64 reference for this case in " MARUVANE_REFERENCE_DIR
               ": build and test the release preset first (scripts/test.sh does)";
        EXPECT_EQ(r.texts, texts);
        ASSERT_EQ(samples.size(), r.samples.size() * sizeof(float));
        std::vector<float> reference(r.samples.size());
        std::memcpy(reference.data(), samples.data(), samples.size());

        size_t differing = 0, first = 0;
        double largest = 0.0;
        for (size_t i = 0; i < reference.size(); ++i) {
            const float want = reference[i], got = r.samples[i];
            const double diff = std::fabs(static_cast<double>(want) - static_cast<double>(got));
            if (diff > largest) largest = diff;
            const bool same = tolerance == 0.0
                                  ? bitsOf(want) == bitsOf(got)
                                  : diff <= tolerance || (std::isnan(want) && std::isnan(got));
            if (!same && differing++ == 0) first = i;
        }
        largestOfAll = std::max(largestOfAll, largest);
        if (largest != 0.0 || std::memcmp(samples.data(), r.samples.data(), samples.size()) != 0)
            ++casesNotExact;
        if (differing != 0 || r.texts != texts) {
            // This target's render, beside the reference, for a closer look.
            writeFile(casePath(GetParam(), c, ".f32", MARUVANE_OUTPUT_DIR), r.samples.data(),
                      r.samples.size() * sizeof(float));
            writeFile(casePath(GetParam(), c, ".txt", MARUVANE_OUTPUT_DIR), r.texts.data(),
                      r.texts.size());
        }
        const size_t frames = static_cast<size_t>(framesFor(GetParam()));
        EXPECT_EQ(differing, 0u) << "samples differ; first at channel " << first / frames
                                 << " frame " << first % frames << ": " << r.samples[first]
                                 << " (bits " << std::hex << bitsOf(r.samples[first])
                                 << ") instead of " << reference[first] << " (bits "
                                 << bitsOf(reference[first]) << std::dec << "); largest difference "
                                 << largest;
    }
    std::printf("%s: %zu of %zu cases differ in some bit, largest difference %g\n",
                GetParam().c_str(), casesNotExact, all.size(), largestOfAll);
}

#endif

// ---- the same cases through the LV2 bundle -----------------------------------

// A case rendered through the plug-in's LV2 binary by a minimal LV2 host:
// control ports at the Turtle file's defaults, then a program case's preset
// values, then the case's settings; the audio ports connected anew before
// every block, as hosts whose buffers move do.
std::vector<float> renderLv2(const std::string& plugin, const Case& c) {
    const std::vector<testing_support::Lv2Port> ports = testing_support::readLv2Ports(plugin);
    std::vector<float> values(ports.size(), 0.0f);  // control port values by port index
    std::vector<uint32_t> inputs, outputs, parameters;
    for (size_t i = 0; i < ports.size(); ++i) {
        const testing_support::Lv2Port& port = ports[i];
        EXPECT_EQ(port.index, i) << plugin << ": ports out of order";
        if (port.audio)
            (port.input ? inputs : outputs).push_back(port.index);
        else if (port.input)
            parameters.push_back(port.index);
        values[i] = port.defaultValue;
    }
    if (c.program >= 0) {
        const auto presets = testing_support::readLv2Presets(plugin);
        if (c.program >= static_cast<int32_t>(presets.size())) {
            ADD_FAILURE() << plugin << ": no preset for program " << c.program;
            return {};
        }
        for (const auto& [symbol, value] : presets[static_cast<size_t>(c.program)].values)
            for (const auto& port : ports)
                if (port.symbol == symbol) values[port.index] = value;
    }
    for (const auto& [index, value] : c.settings)
        values[parameters.at(static_cast<size_t>(index))] = value;

    testing_support::LoadedLv2 lv2 = testing_support::loadLv2(plugin, c.sampleRate);
    if (!lv2.plugin) return {};
    for (const auto& port : ports)
        if (!port.audio) lv2->connect(port.index, &values[port.index]);
    const int32_t frames = framesFor(plugin);
    std::vector<std::vector<float>> in, out;
    for (size_t ch = 0; ch < inputs.size(); ++ch)
        in.push_back(makeSignal(c.signal, static_cast<int32_t>(ch), frames));
    out.assign(outputs.size(), std::vector<float>(static_cast<size_t>(frames)));
    lv2->activate();
    for (int32_t at = 0; at < frames; at += c.block) {
        const int32_t n = std::min(c.block, frames - at);
        for (size_t ch = 0; ch < inputs.size(); ++ch) lv2->connect(inputs[ch], in[ch].data() + at);
        for (size_t ch = 0; ch < outputs.size(); ++ch)
            lv2->connect(outputs[ch], out[ch].data() + at);
        lv2->run(static_cast<uint32_t>(n));
    }
    lv2->deactivate();
    std::vector<float> samples;
    for (const auto& ch : out) samples.insert(samples.end(), ch.begin(), ch.end());
    return samples;
}

// ---- the same cases through the CLAP library ----------------------------------

// A case rendered through the plug-in's CLAP library by the tests' CLAP host:
// a program case's program through preset-load, the case's settings as
// parameter events flushed before activation (a setting of a menu as the
// entry that shows the VST 2 library's text of its value), then the run in
// the case's blocks.
std::vector<float> renderClap(const std::string& plugin, const Case& c) {
    testing_support::LoadedClap clap = testing_support::loadClap(plugin);
    const testing_support::LoadedPlugin texts = testing_support::load(plugin);
    if (!clap.plugin || !texts) return {};
    if (c.program >= 0 && !clap->loadProgram(c.program)) {
        ADD_FAILURE() << plugin << ": no preset for program " << c.program;
        return {};
    }
    maruvane::ClapEvents settings;
    for (const auto& [index, value] : c.settings)
        settings.add(0, static_cast<clap_id>(index),
                     testing_support::clapValue(clap, texts, index, value));
    clap->flush(settings);
    const uint32_t block = static_cast<uint32_t>(c.block);
    if (!clap->activate(c.sampleRate, 1, block) || !clap->startProcessing()) {
        ADD_FAILURE() << plugin << ": activation failed";
        return {};
    }
    const int32_t frames = framesFor(plugin);
    std::vector<std::vector<float>> in, out;
    for (uint32_t ch = 0; ch < clap->inputChannels(); ++ch)
        in.push_back(makeSignal(c.signal, static_cast<int32_t>(ch), frames));
    out.assign(clap->outputChannels(), std::vector<float>(static_cast<size_t>(frames)));
    for (int32_t at = 0; at < frames; at += c.block) {
        const int32_t n = std::min(c.block, frames - at);
        std::vector<float*> inPtr, outPtr;
        for (auto& ch : in) inPtr.push_back(ch.data() + at);
        for (auto& ch : out) outPtr.push_back(ch.data() + at);
        EXPECT_EQ(clap->process(inPtr.data(), outPtr.data(), static_cast<uint32_t>(n)),
                  CLAP_PROCESS_CONTINUE);
    }
    clap->deactivate();
    std::vector<float> samples;
    for (const auto& ch : out) samples.insert(samples.end(), ch.begin(), ch.end());
    return samples;
}

// ---- the same cases through the VST 3 bundle ---------------------------------

// A case rendered through the plug-in's VST 3 module by the tests' minimal
// VST 3 host, in the order the VST 2 render makes its calls: processing set
// up (rate and largest block), the program and the settings through the
// controller, then activation and one process call per block.
std::vector<float> renderVst3(const std::string& plugin, const Case& c) {
    testing_support::LoadedVst3 vst3 = testing_support::loadVst3(plugin);
    if (!vst3.plugin) return {};
    using namespace maruvane::vst3;
    EXPECT_EQ(vst3->setUp(c.sampleRate, c.block), kResultOk);
    IEditController* controller = vst3->controller();
    const int32_t count = controller->getParameterCount();
    ParameterInfo info{};
    EXPECT_EQ(controller->getParameterInfo(count - 1, info), kResultOk);
    // An effect with one program has no program parameter.
    if (!(info.flags & kIsProgramChange)) {
        EXPECT_LE(c.program, 0);
    }
    if (c.program >= 0 && (info.flags & kIsProgramChange)) {
        EXPECT_EQ(controller->setParamNormalized(info.id,
                                                 static_cast<double>(c.program) / info.stepCount),
                  kResultOk);
    }
    for (const auto& [index, value] : c.settings)
        EXPECT_EQ(controller->setParamNormalized(static_cast<ParamID>(index), value), kResultOk);
    EXPECT_EQ(vst3->activate(), kResultOk);
    const int32_t frames = framesFor(plugin);
    std::vector<std::vector<float>> in, out;
    for (int32_t ch = 0; ch < vst3->inputChannels(); ++ch)
        in.push_back(makeSignal(c.signal, ch, frames));
    out.assign(static_cast<size_t>(vst3->outputChannels()),
               std::vector<float>(static_cast<size_t>(frames)));
    for (int32_t at = 0; at < frames; at += c.block) {
        const int32_t n = std::min(c.block, frames - at);
        std::vector<float*> inPtr, outPtr;
        for (auto& ch : in) inPtr.push_back(ch.data() + at);
        for (auto& ch : out) outPtr.push_back(ch.data() + at);
        EXPECT_EQ(vst3->process(inPtr.data(), outPtr.data(), n), kResultOk);
    }
    vst3->stop();
    std::vector<float> samples;
    for (const auto& ch : out) samples.insert(samples.end(), ch.begin(), ch.end());
    return samples;
}

// ---- every format against the VST 2 library ----------------------------------

// Every case rendered through the LV2 binary, the CLAP library and the VST 3
// module gives the VST 2 library's bits on the same target (which the test
// above ties to the x86-64 reference), with the settings given to the
// library in the order the other formats pass them: Bitgrind's Bitstream,
// whose pattern depends on the operator and stream mode, after the others.
// Each case's VST 2 render serves all three (under an emulator the renders
// are most of the tests' time).
TEST_P(CrossTarget, EveryFormatGivesTheVst2Bits) {
    const std::string plugin = GetParam();
    const auto all = cases();
    ASSERT_FALSE(all.empty());
    using Renderer = std::vector<float> (*)(const std::string&, const Case&);
    const std::pair<const char*, Renderer> formats[] = {
        {"LV2", renderLv2}, {"CLAP", renderClap}, {"VST 3", renderVst3}};
    for (Case c : all) {
        SCOPED_TRACE(plugin + " case " + c.name);
        if (plugin == "bitgrind")
            std::stable_partition(c.settings.begin(), c.settings.end(),
                                  [](const auto& setting) { return setting.first != 0; });
        const std::vector<float> vst = render(plugin, c).samples;
        for (const auto& [format, renderFormat] : formats) {
            SCOPED_TRACE(format);
            const std::vector<float> got = renderFormat(plugin, c);
            if (got.size() != vst.size()) {
                ADD_FAILURE() << got.size() << " samples instead of " << vst.size();
                continue;
            }
            size_t differing = 0, first = 0;
            for (size_t i = 0; i < vst.size(); ++i)
                if (bitsOf(vst[i]) != bitsOf(got[i]) && differing++ == 0) first = i;
            EXPECT_EQ(differing, 0u) << "first at sample " << first << ": " << got[first]
                                     << " instead of " << vst[first];
        }
    }
}

// The class id, as a host shows it (its four words), is the same on every
// target: a session saved on one system finds the plug-in on another.
std::string vst3ClassId(const std::string& plugin) {
    testing_support::LoadedVst3 vst3 = testing_support::loadVst3(plugin);
    if (!vst3.module) return {};
    maruvane::vst3::PClassInfo info{};
    EXPECT_EQ(vst3.module->factory()->getClassInfo(0, &info), maruvane::vst3::kResultOk);
    uint32_t words[4];
    maruvane::vst3::uidWords(info.cid, words);
    char text[40];
    std::snprintf(text, sizeof text, "%08X%08X%08X%08X\n", words[0], words[1], words[2], words[3]);
    return text;
}

TEST_P(CrossTarget, Vst3ClassIdSameAsLinuxX86_64) {
    const std::string id = vst3ClassId(GetParam());
    ASSERT_EQ(id.size(), 33u);
    const std::string path =
        std::string(MARUVANE_REFERENCE_DIR) + "/" + GetParam() + "-vst3-class-id.txt";
#ifdef MARUVANE_WRITE_REFERENCE
    ASSERT_TRUE(writeFile(path, id.data(), id.size())) << path;
#else
    std::string reference;
    ASSERT_TRUE(readFile(path, reference)) << "no x86-64 reference in " << path;
    EXPECT_EQ(id, reference);
#endif
}

INSTANTIATE_TEST_SUITE_P(Built, CrossTarget, ::testing::ValuesIn(testing_support::builtPlugins()),
                         [](const auto& info) { return info.param; });

}  // namespace
