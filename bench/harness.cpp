// SPDX-License-Identifier: GPL-2.0-or-later
#include "harness.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "claploader.h"
#include "loader.h"
#include "lv2loader.h"
#include "vst3loader.h"

namespace bench {

namespace {

constexpr int32_t kBlocks[] = {64, 256, 1024};
constexpr size_t kSignalFrames = 16384;  // cycled through, block after block

// Every buffer starts on a cache line, so that the plug-ins, their floors
// and the copy meet the same alignment in every run: where a buffer starts
// otherwise depends on what was allocated before it, and wide loads that
// straddle cache lines cost a short loop a good part of its time, which
// moved ratios from run to run.
template <class T>
struct CacheLineAllocator {
    using value_type = T;
    static constexpr std::align_val_t kAlignment{64};
    CacheLineAllocator() = default;
    template <class U>
    CacheLineAllocator(const CacheLineAllocator<U>&) {}
    T* allocate(size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), kAlignment)); }
    void deallocate(T* p, size_t) { ::operator delete(p, kAlignment); }
    template <class U>
    bool operator==(const CacheLineAllocator<U>&) const {
        return true;
    }
    template <class U>
    bool operator!=(const CacheLineAllocator<U>&) const {
        return false;
    }
};

using Buffer = std::vector<float, CacheLineAllocator<float>>;

Buffer makeSignal(Signal kind, size_t frames, uint32_t seed);

// Music laced with awkward values (Signal::BadInput), or music scaled by
// 2^-130 into the denormal range (Signal::Denormal).
Buffer makeAwkwardSignal(Signal kind, size_t frames, uint32_t seed) {
    Buffer out = makeSignal(Signal::Music, frames, seed);
    if (kind == Signal::Denormal) {
        for (float& x : out) x = std::ldexp(x, -130);
        return out;
    }
    const float inf = std::numeric_limits<float>::infinity();
    const float awkward[] = {std::numeric_limits<float>::quiet_NaN(),
                             inf,
                             -inf,
                             1.0e-40f,
                             -3.0e-42f,
                             1.5f,
                             -2.0f,
                             -1.0e20f,
                             std::numeric_limits<float>::max(),
                             -std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::denorm_min()};
    const size_t kinds = sizeof awkward / sizeof awkward[0];
    uint32_t state = seed * 2654435761u;
    size_t next = 0;
    // One sample in eight on average, at pseudo-random places.
    for (size_t i = 0; i < frames; ++i) {
        state = state * 1664525u + 1013904223u;
        if ((state >> 29) == 0) out[i] = awkward[next++ % kinds];
    }
    return out;
}

Buffer makeSignal(Signal kind, size_t frames, uint32_t seed) {
    if (kind == Signal::BadInput || kind == Signal::Denormal)
        return makeAwkwardSignal(kind, frames, seed);
    Buffer out(frames, 0.0f);
    if (kind == Signal::Silence) return out;
    uint32_t state = seed;
    const double pi = 3.14159265358979323846;
    for (size_t i = 0; i < frames; ++i) {
        state = state * 1664525u + 1013904223u;
        const float white = static_cast<float>(state >> 8) * (2.0f / 16777216.0f) - 1.0f;
        if (kind == Signal::Loud) {
            out[i] = white;
        } else {
            const double t = static_cast<double>(i) / 44100.0;
            out[i] = static_cast<float>(0.4 * std::sin(2 * pi * 220.0 * t) +
                                        0.3 * std::sin(2 * pi * 331.0 * t + seed) +
                                        0.15 * std::sin(2 * pi * 1870.0 * t)) +
                     0.05f * white;
        }
    }
    return out;
}

struct Channels {
    std::vector<Buffer> data;
    std::vector<float*> pointers;
    Channels(int32_t count, size_t frames)
        : data(static_cast<size_t>(std::max(count, 1)), Buffer(frames)) {}
    float** at(size_t offset) {
        pointers.clear();
        for (auto& c : data) pointers.push_back(c.data() + offset);
        return pointers.data();
    }
};

void setFramesCounter(benchmark::State& state, int32_t block) {
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * block);
}

void copyBaseline(benchmark::State& state, int32_t block) {
    Channels in(2, kSignalFrames), out(2, static_cast<size_t>(block));
    for (size_t c = 0; c < 2; ++c)
        in.data[c] = makeSignal(Signal::Music, kSignalFrames, static_cast<uint32_t>(c + 1));
    size_t offset = 0;
    for (auto _ : state) {
        float** src = in.at(offset);
        for (size_t c = 0; c < 2; ++c)
            std::memcpy(out.data[c].data(), src[c], sizeof(float) * static_cast<size_t>(block));
        benchmark::ClobberMemory();
        offset += static_cast<size_t>(block);
        if (offset + static_cast<size_t>(block) > kSignalFrames) offset = 0;
    }
    setFramesCounter(state, block);
}

void runFloor(benchmark::State& state, const std::function<Floor()>& make, Signal signal,
              int32_t block) {
    Channels in(2, kSignalFrames), out(2, static_cast<size_t>(block));
    for (size_t c = 0; c < 2; ++c)
        in.data[c] = makeSignal(signal, kSignalFrames, static_cast<uint32_t>(c + 1));
    const Floor floor = make();
    size_t offset = 0;
    for (auto _ : state) {
        floor(in.at(offset), out.at(0), block);
        benchmark::ClobberMemory();
        offset += static_cast<size_t>(block);
        if (offset + static_cast<size_t>(block) > kSignalFrames) offset = 0;
    }
    setFramesCounter(state, block);
}

std::map<std::string, std::string>& floors() {
    static std::map<std::string, std::string> map;
    return map;
}

struct Case {
    std::string plugin, name;
    Settings settings;
    Signal signal;
    int32_t program;
};

void runCase(benchmark::State& state, const Case& c, int32_t block) {
    std::string error;
    const maruvane::LoadedPlugin plugin =
        maruvane::loadPlugin(vstDirectory() + "/" + maruvane::pluginFileName(c.plugin), error);
    if (!plugin) {
        state.SkipWithError(error.c_str());
        return;
    }
    plugin->dispatch(effOpen);
    plugin->dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
    plugin->dispatch(effSetBlockSize, 0, block);
    if (c.program >= 0) plugin->dispatch(effSetProgram, 0, c.program);
    for (const auto& [index, value] : c.settings) plugin->setParameter(index, value);
    plugin->dispatch(effMainsChanged, 0, 1);

    Channels in(plugin->numInputs(), kSignalFrames),
        out(plugin->numOutputs(), static_cast<size_t>(block));
    for (size_t ch = 0; ch < in.data.size(); ++ch)
        in.data[ch] = makeSignal(c.signal == Signal::Silence ? Signal::Silence : c.signal,
                                 kSignalFrames, static_cast<uint32_t>(ch + 1));
    if (c.signal == Signal::Silence) {
        // Loud input first, so that whatever state it leaves decays during the timed silence.
        Channels loud(plugin->numInputs(), kSignalFrames);
        for (size_t ch = 0; ch < loud.data.size(); ++ch)
            loud.data[ch] = makeSignal(Signal::Loud, kSignalFrames, static_cast<uint32_t>(ch + 7));
        for (size_t at = 0; at + static_cast<size_t>(block) <= kSignalFrames;
             at += static_cast<size_t>(block))
            plugin->processReplacing(loud.at(at), out.at(0), block);
    }
    size_t offset = 0;
    for (auto _ : state) {
        plugin->processReplacing(in.at(offset), out.at(0), block);
        benchmark::ClobberMemory();
        offset += static_cast<size_t>(block);
        if (offset + static_cast<size_t>(block) > kSignalFrames) offset = 0;
    }
    setFramesCounter(state, block);
    plugin->dispatch(effMainsChanged, 0, 0);
}

// The same case through the plug-in's LV2 binary, driven as an LV2 host
// drives it: control ports at their defaults, a program's preset values, the
// case's settings; before every run the audio ports are connected to that
// block's buffers. The first run, which passes the settings on, is not timed.
void runLv2Case(benchmark::State& state, const Case& c, int32_t block) {
    const std::string bundle = std::string(MARUVANE_LV2_DIR) + "/" + c.plugin + ".lv2";
    std::string error;
    auto library =
        maruvane::Lv2Library::open(bundle + "/" + maruvane::lv2BinaryName(c.plugin), error);
    if (!library) {
        state.SkipWithError(error.c_str());
        return;
    }
    auto plugin = maruvane::Lv2Plugin::create(*library, 44100.0, bundle + "/");
    if (!plugin) {
        state.SkipWithError("instantiate gave no instance");
        return;
    }
    const std::vector<maruvane::Lv2Port> ports = maruvane::readLv2Ports(bundle, c.plugin);
    std::vector<float> values(ports.size());
    std::vector<uint32_t> inputs, outputs, parameters;
    for (const auto& port : ports) {
        values.at(port.index) = port.defaultValue;
        if (port.audio)
            (port.input ? inputs : outputs).push_back(port.index);
        else if (port.input)
            parameters.push_back(port.index);
    }
    if (c.program >= 0) {
        const auto presets = maruvane::readLv2Presets(bundle);
        for (const auto& [symbol, value] : presets.at(static_cast<size_t>(c.program)).values)
            for (const auto& port : ports)
                if (port.symbol == symbol) values[port.index] = value;
    }
    for (const auto& [index, value] : c.settings)
        values[parameters.at(static_cast<size_t>(index))] = value;
    for (const auto& port : ports)
        if (!port.audio) plugin->connect(port.index, &values[port.index]);
    plugin->activate();

    Channels in(static_cast<int32_t>(inputs.size()), kSignalFrames),
        out(static_cast<int32_t>(outputs.size()), static_cast<size_t>(block));
    for (size_t ch = 0; ch < in.data.size(); ++ch)
        in.data[ch] = makeSignal(c.signal, kSignalFrames, static_cast<uint32_t>(ch + 1));
    auto connectAndRun = [&](float** source) {
        for (size_t ch = 0; ch < inputs.size(); ++ch) plugin->connect(inputs[ch], source[ch]);
        for (size_t ch = 0; ch < outputs.size(); ++ch)
            plugin->connect(outputs[ch], out.data[ch].data());
        plugin->run(static_cast<uint32_t>(block));
    };
    if (c.signal == Signal::Silence) {
        Channels loud(static_cast<int32_t>(inputs.size()), kSignalFrames);
        for (size_t ch = 0; ch < loud.data.size(); ++ch)
            loud.data[ch] = makeSignal(Signal::Loud, kSignalFrames, static_cast<uint32_t>(ch + 7));
        for (size_t at = 0; at + static_cast<size_t>(block) <= kSignalFrames;
             at += static_cast<size_t>(block))
            connectAndRun(loud.at(at));
    } else {
        connectAndRun(in.at(0));
    }
    size_t offset = 0;
    for (auto _ : state) {
        connectAndRun(in.at(offset));
        benchmark::ClobberMemory();
        offset += static_cast<size_t>(block);
        if (offset + static_cast<size_t>(block) > kSignalFrames) offset = 0;
    }
    setFramesCounter(state, block);
    plugin->deactivate();
}

// The same case through the plug-in's CLAP library, driven as a CLAP host
// drives it: a program through preset-load, the case's settings flushed
// before activation (a setting of a menu as the entry that shows the VST 2
// library's text of its value), and in every timed block one parameter
// event at its first frame (the first setting's value again, or the first
// parameter's), so that the event path is timed with the audio.
void runClapCase(benchmark::State& state, const Case& c, int32_t block) {
    std::string error;
    auto library = maruvane::ClapLibrary::open(
        std::string(MARUVANE_CLAP_DIR) + "/" + maruvane::clapFileName(c.plugin), error);
    std::unique_ptr<maruvane::ClapPlugin> plugin;
    // Without the host's lock (open gate): the plug-in's cost is timed.
    if (library) plugin = maruvane::ClapPlugin::create(*library, error, "", false);
    const maruvane::LoadedPlugin texts =
        maruvane::loadPlugin(vstDirectory() + "/" + maruvane::pluginFileName(c.plugin), error);
    if (!plugin || !texts) {
        state.SkipWithError(error.c_str());
        return;
    }
    if (c.program >= 0) plugin->loadProgram(c.program);
    std::vector<double> sent;
    for (const auto& [index, value] : c.settings) {
        sent.push_back(0.0);
        if (!maruvane::clapValueOf(*plugin, *texts.plugin, static_cast<clap_id>(index), value,
                                   sent.back())) {
            state.SkipWithError("a setting no menu entry shows");
            return;
        }
    }
    maruvane::ClapEvents settings;
    for (size_t s = 0; s < sent.size(); ++s)
        settings.add(0, static_cast<clap_id>(c.settings[s].first), sent[s]);
    plugin->flush(settings);
    const uint32_t frames = static_cast<uint32_t>(block);
    if (!plugin->activate(44100.0, 1, frames) || !plugin->startProcessing()) {
        state.SkipWithError("activation failed");
        return;
    }
    maruvane::ClapEvents everyBlock;
    if (!c.settings.empty()) {
        everyBlock.add(0, static_cast<clap_id>(c.settings[0].first), sent[0]);
    } else {
        double value = 0.0;
        plugin->paramValue(0, value);
        everyBlock.add(0, 0, value);
    }

    Channels in(static_cast<int32_t>(plugin->inputChannels()), kSignalFrames),
        out(static_cast<int32_t>(plugin->outputChannels()), static_cast<size_t>(block));
    for (size_t ch = 0; ch < in.data.size(); ++ch)
        in.data[ch] = makeSignal(c.signal, kSignalFrames, static_cast<uint32_t>(ch + 1));
    if (c.signal == Signal::Silence) {
        Channels loud(static_cast<int32_t>(plugin->inputChannels()), kSignalFrames);
        for (size_t ch = 0; ch < loud.data.size(); ++ch)
            loud.data[ch] = makeSignal(Signal::Loud, kSignalFrames, static_cast<uint32_t>(ch + 7));
        for (size_t at = 0; at + static_cast<size_t>(block) <= kSignalFrames;
             at += static_cast<size_t>(block))
            plugin->process(loud.at(at), out.at(0), frames);
    }
    size_t offset = 0;
    for (auto _ : state) {
        plugin->process(in.at(offset), out.at(0), frames, &everyBlock);
        benchmark::ClobberMemory();
        offset += static_cast<size_t>(block);
        if (offset + static_cast<size_t>(block) > kSignalFrames) offset = 0;
    }
    setFramesCounter(state, block);
    plugin->deactivate();
}

// The same case through the plug-in's VST 3 module, driven by the tests'
// minimal VST 3 host: set up, the program and the settings through the
// controller, activated, one process call per block with an empty list of
// parameter changes. The first call is not timed.
void runVst3Case(benchmark::State& state, const Case& c, int32_t block) {
    using namespace maruvane::vst3;
    const std::string bundle = std::string(MARUVANE_VST3_DIR) + "/" + c.plugin + ".vst3";
    std::string error;
    auto module = maruvane::Vst3Module::open(maruvane::vst3BinaryPath(bundle, c.plugin), error);
    auto plugin = module ? maruvane::Vst3Plugin::create(*module, error, false) : nullptr;
    if (!plugin || plugin->setUp(44100.0, block) != kResultOk) {
        state.SkipWithError(error.empty() ? "set-up refused" : error.c_str());
        return;
    }
    IEditController* controller = plugin->controller();
    ParameterInfo info{};
    if (c.program >= 0 &&
        controller->getParameterInfo(controller->getParameterCount() - 1, info) == kResultOk &&
        (info.flags & kIsProgramChange) && info.stepCount > 0)
        controller->setParamNormalized(info.id, static_cast<double>(c.program) / info.stepCount);
    for (const auto& [index, value] : c.settings)
        controller->setParamNormalized(static_cast<ParamID>(index), value);
    plugin->activate();

    Channels in(plugin->inputChannels(), kSignalFrames),
        out(plugin->outputChannels(), static_cast<size_t>(block));
    for (size_t ch = 0; ch < in.data.size(); ++ch)
        in.data[ch] = makeSignal(c.signal, kSignalFrames, static_cast<uint32_t>(ch + 1));
    maruvane::ParameterChanges changes;
    if (c.signal == Signal::Silence) {
        Channels loud(plugin->inputChannels(), kSignalFrames);
        for (size_t ch = 0; ch < loud.data.size(); ++ch)
            loud.data[ch] = makeSignal(Signal::Loud, kSignalFrames, static_cast<uint32_t>(ch + 7));
        for (size_t at = 0; at + static_cast<size_t>(block) <= kSignalFrames;
             at += static_cast<size_t>(block))
            plugin->process(loud.at(at), out.at(0), block, &changes);
    } else {
        plugin->process(in.at(0), out.at(0), block, &changes);
    }
    size_t offset = 0;
    for (auto _ : state) {
        plugin->process(in.at(offset), out.at(0), block, &changes);
        benchmark::ClobberMemory();
        offset += static_cast<size_t>(block);
        if (offset + static_cast<size_t>(block) > kSignalFrames) offset = 0;
    }
    setFramesCounter(state, block);
    plugin->stop();
}

}  // namespace

std::string vstDirectory() { return MARUVANE_VST_DIR; }

void registerCopyBaseline() {
    for (int32_t block : kBlocks)
        benchmark::RegisterBenchmark(("copy/" + std::to_string(block)).c_str(),
                                     [block](benchmark::State& s) { copyBaseline(s, block); });
}

void registerPluginCase(const std::string& plugin, const std::string& caseName,
                        const Settings& settings, Signal signal, int32_t program) {
    auto c = std::make_shared<Case>(Case{plugin, caseName, settings, signal, program});
    for (int32_t block : kBlocks) {
        benchmark::RegisterBenchmark(
            (plugin + "/" + caseName + "/" + std::to_string(block)).c_str(),
            [c, block](benchmark::State& s) { runCase(s, *c, block); });
        benchmark::RegisterBenchmark(
            (plugin + "/" + caseName + "/lv2/" + std::to_string(block)).c_str(),
            [c, block](benchmark::State& s) { runLv2Case(s, *c, block); });
        benchmark::RegisterBenchmark(
            (plugin + "/" + caseName + "/clap/" + std::to_string(block)).c_str(),
            [c, block](benchmark::State& s) { runClapCase(s, *c, block); });
        benchmark::RegisterBenchmark(
            (plugin + "/" + caseName + "/vst3/" + std::to_string(block)).c_str(),
            [c, block](benchmark::State& s) { runVst3Case(s, *c, block); });
    }
}

void registerFloorCase(const std::string& plugin, const std::string& floorName,
                       std::function<Floor()> make, const std::vector<std::string>& cases,
                       Signal signal) {
    const std::string floor = plugin + "/floor-" + floorName;
    for (const std::string& c : cases) floors()[plugin + "/" + c] = floor;
    auto shared = std::make_shared<std::function<Floor()>>(std::move(make));
    for (int32_t block : kBlocks)
        benchmark::RegisterBenchmark(
            (floor + "/" + std::to_string(block)).c_str(),
            [shared, signal, block](benchmark::State& s) { runFloor(s, *shared, signal, block); });
}

const std::map<std::string, std::string>& floorOfCase() { return floors(); }

}  // namespace bench
