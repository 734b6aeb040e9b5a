// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer harness: one plug-in's LV2 binary driven through its descriptor,
// as an LV2 host drives it. Built once per plug-in (fuzz_lv2_NAME,
// MARUVANE_FUZZ_DEFAULT_TARGET the bundle folder); the environment variable
// MARUVANE_FUZZ_TARGET names another bundle folder instead. The ports are
// those the bundle's Turtle file declares (NAME.ttl, NAME the folder's name
// without .lv2, the binary NAME.so in it).
//
// Each input instantiates at a sample rate it chooses, connects every port,
// activates, then runs a stream of commands (an opcode byte and operands,
// fuzzinput.h): control values set to any float, runs of 0 to 4096 frames of
// silence, noise, denormals, infinities or NaN (inputs and outputs in
// separate buffers or in place, exactly as long as the run), ports
// connected anew or moved to other buffers, deactivate and activate; then
// deactivates and cleans up. Besides what the sanitizers see, it checks that
// while every control value and input sample so far was in range (0..1,
// finite and within full scale) every output sample is written and finite.
#include <algorithm>
#include <string>
#include <vector>

#include "fuzzinput.h"
#include "lv2loader.h"

namespace {

constexpr int32_t kMostFrames = 65536;  // run per input, over all runs

std::string bundle;
std::unique_ptr<maruvane::Lv2Library> library;
std::vector<maruvane::Lv2Port> ports;
std::vector<uint32_t> audioIn, audioOut, controlIn, controlOut;

enum Command : uint8_t {
    kSetControl,
    kSetControlInRange,
    kRun,
    kMoveControl,
    kRestart,
    kDisconnectAudio,
    kCommandCount
};

class Host {
public:
    explicit Host(fuzz::Input& input) : in(input) {}

    void run() {
        static const double kRates[] = {44100.0,  48000.0,  96000.0, 8000.0, 22050.0,
                                        192000.0, 384000.0, 11025.0, 1.0,    768000.0};
        const double rate = kRates[in.byte() % (sizeof kRates / sizeof kRates[0])];
        plugin = maruvane::Lv2Plugin::create(*library, rate, bundle + "/");
        if (!plugin) fuzz::fail("instantiate", "gave no instance at " + std::to_string(rate));
        inRange = rate >= 8000.0 && rate <= 384000.0;

        // Every control port at its default, in a value of its own.
        values.clear();
        values.resize(ports.size());
        for (const maruvane::Lv2Port& port : ports) {
            if (port.audio) continue;
            values[port.index].reset(new float(port.input ? port.defaultValue : 0.0f));
            plugin->connect(port.index, values[port.index].get());
        }
        plugin->activate();
        while (!in.done()) step();
        plugin->deactivate();
        plugin.reset();  // cleanup
    }

private:
    void step() {
        switch (in.byte() % kCommandCount) {
            case kSetControl: {
                if (controlIn.empty()) break;
                const uint32_t port = controlIn[in.byte() % controlIn.size()];
                const float value = in.anyFloat();
                if (!(value >= 0.0f && value <= 1.0f)) inRange = false;
                *values[port] = value;
                break;
            }
            case kSetControlInRange: {
                if (controlIn.empty()) break;
                *values[controlIn[in.byte() % controlIn.size()]] = in.unitFloat();
                break;
            }
            case kRun:
                runBlock();
                break;
            case kMoveControl: {
                // The same value in another place, as hosts that reallocate do.
                if (controlIn.empty()) break;
                const uint32_t port = controlIn[in.byte() % controlIn.size()];
                values[port].reset(new float(*values[port]));
                plugin->connect(port, values[port].get());
                break;
            }
            case kRestart:
                plugin->deactivate();
                plugin->activate();
                break;
            case kDisconnectAudio:
                // Until it is connected again the binding outputs silence.
                if (audioIn.empty()) break;
                disconnected = static_cast<int64_t>(in.byte() % audioIn.size());
                plugin->connect(audioIn[size_t(disconnected)], nullptr);
                break;
        }
    }

    void runBlock() {
        const int32_t frames = std::min<int32_t>(in.frames(), kMostFrames - processed);
        const auto signal = static_cast<fuzz::Signal>(in.byte() % uint8_t(fuzz::Signal::Count));
        const uint32_t seed = in.u16();
        const bool inPlace = in.byte() % 4 == 0;
        const bool leaveDisconnected = disconnected >= 0 && in.byte() % 2;
        if (frames < 0) return;
        processed += frames;

        std::vector<fuzz::Block> inputs, outputs;
        for (size_t c = 0; c < audioIn.size(); ++c) {
            inputs.push_back(fuzz::block(frames));
            fuzz::fill(inputs.back().get(), frames, signal, seed * 31u + uint32_t(c));
            if (leaveDisconnected && int64_t(c) == disconnected) continue;
            plugin->connect(audioIn[c], inputs.back().get());
        }
        std::vector<float*> outPointers;
        for (size_t c = 0; c < audioOut.size(); ++c) {
            float* out = nullptr;
            if (inPlace && c < inputs.size()) {
                out = inputs[c].get();
            } else {
                outputs.push_back(fuzz::block(frames));
                out = outputs.back().get();
                fuzz::fill(out, frames, fuzz::Signal::NaN, 0);  // must all be written
            }
            plugin->connect(audioOut[c], out);
            outPointers.push_back(out);
        }
        if (!leaveDisconnected) disconnected = -1;
        if (!fuzz::isSane(signal)) inRange = false;

        plugin->run(static_cast<uint32_t>(frames));

        if (inRange)
            for (size_t c = 0; c < outPointers.size(); ++c)
                if (!fuzz::allFinite(outPointers[c], frames))
                    fuzz::fail("run", "output " + std::to_string(audioOut[c]) +
                                          " is unwritten or not finite, though every control"
                                          " value and input so far was in range");
        // The buffers go away now, still connected: the plug-in must not touch
        // them before the next run connects that run's.
    }

    fuzz::Input& in;
    std::unique_ptr<maruvane::Lv2Plugin> plugin;
    std::vector<std::unique_ptr<float>> values;  // by port index, control ports only
    int32_t processed = 0;
    int64_t disconnected = -1;  // the audio input left unconnected, if any
    bool inRange = true;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    bundle = fuzz::target(MARUVANE_FUZZ_DEFAULT_TARGET);
    while (bundle.size() > 1 && bundle.back() == '/') bundle.pop_back();
    std::string name = bundle.substr(bundle.find_last_of('/') + 1);
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".lv2") == 0)
        name.resize(name.size() - 4);
    std::string error;
    library = maruvane::Lv2Library::open(bundle + "/" + maruvane::lv2BinaryName(name), error);
    if (!library) fuzz::fail("load", error);
    ports = maruvane::readLv2Ports(bundle, name);
    if (ports.empty()) fuzz::fail("load", "no ports in " + bundle + "/" + name + ".ttl");
    for (const maruvane::Lv2Port& port : ports) {
        if (port.index >= ports.size()) fuzz::fail("load", "port index beyond the port count");
        auto& list =
            port.audio ? (port.input ? audioIn : audioOut) : (port.input ? controlIn : controlOut);
        list.push_back(port.index);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input input(data, size);
    Host(input).run();
    return 0;
}
