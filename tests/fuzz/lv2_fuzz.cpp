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
// connected anew or moved to other buffers, deactivate and activate, state
// offered through the state interface's restore (followed by a run); then
// deactivates and cleans up. The state offered is either bytes of the input
// as they are, or the instance's own saved state with bytes, words or its
// length changed; either may be resealed (its closing hash made to match) so
// that changes get past the hash to the checks behind it. It goes under the
// plug-in's state key as a chunk, mostly, or as another type, under another
// key, or not at all (a reset to the state of a fresh instance); a host
// that restored may then set the control ports to the values restored.
//
// Besides what the sanitizers see, it checks that while every control value
// and input sample so far was in range (0..1, finite and within full scale)
// every output sample is written and finite; that state of another type is
// refused; that a refused restore leaves the state as it was; that the
// instance takes back the state it saved (unchanged, it saves the same bytes
// again, as it does after a reset the bytes of a fresh instance); and that
// whatever it saves after a restore it takes back, saving the same bytes.
//
// MARUVANE_FUZZ_SAVE_STATE=FILE in the environment makes the harness write
// the state of a fresh instance (at 44100 Hz) to FILE and exit, so that
// make_seeds.py can start the fuzzer from a valid state of each plug-in.
#include <lv2/atom/atom.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzzinput.h"
#include "lv2loader.h"

namespace {

constexpr int32_t kMostFrames = 65536;  // run per input, over all runs

std::string bundle;
std::unique_ptr<maruvane::Lv2Library> library;
std::vector<maruvane::Lv2Port> ports;
// By port index; control inputs in that order are the parameters in theirs.
std::vector<uint32_t> audioIn, audioOut, controlIn, controlOut;

using Bytes = std::vector<uint8_t>;

// The parts of the effects' state bytes the harness knows of (little-endian
// words): eight header words, the fourth of them the parameter count, then
// the current program's name in 32 bytes, then the parameter values as
// float bits; the last four bytes are the FNV-1a hash of all before them.
constexpr size_t kCountAt = 12, kValuesAt = 64;

uint32_t wordAt(const Bytes& bytes, size_t at) {
    uint32_t word = 0;
    for (size_t k = 0; k < 4; ++k) word |= static_cast<uint32_t>(bytes[at + k]) << (8 * k);
    return word;
}

void putWordAt(Bytes& bytes, size_t at, uint32_t word) {
    for (size_t k = 0; k < 4; ++k) bytes[at + k] = static_cast<uint8_t>(word >> (8 * k));
}

// The parameter values of state bytes, as many as they hold.
std::vector<float> parameterValues(const Bytes& bytes) {
    std::vector<float> values;
    if (bytes.size() < kValuesAt) return values;
    const uint32_t count = wordAt(bytes, kCountAt);
    for (size_t i = 0; i < count && kValuesAt + 4 * i + 4 <= bytes.size(); ++i) {
        const uint32_t bits = wordAt(bytes, kValuesAt + 4 * i);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        values.push_back(value);
    }
    return values;
}

void reseal(Bytes& bytes) {
    if (bytes.size() < 4) return;
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i + 4 < bytes.size(); ++i) {
        hash ^= bytes[i];
        hash *= 16777619u;
    }
    putWordAt(bytes, bytes.size() - 4, hash);
}

enum Command : uint8_t {
    kSetControl,
    kSetControlInRange,
    kRun,
    kMoveControl,
    kRestart,
    kDisconnectAudio,
    kRestoreBytes,
    kRestoreSaved,
    kCommandCount
};

// How a restore offers its bytes.
enum Offer : uint8_t { kAsChunk, kAsOtherType, kUnderOtherKey, kNothing };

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
        maruvane::UridMap& map = *plugin->uridMap();
        const std::string uri = library->descriptor()->URI;
        stateKey = map.map((uri + "#state").c_str());
        otherKey = map.map((uri + "#other").c_str());
        chunkType = map.map(LV2_ATOM__Chunk);
        otherType = map.map(LV2_ATOM__String);
        fresh = save();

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
                // The port, then its value: one assignment would read the
                // value first.
                const uint32_t port = controlIn[in.byte() % controlIn.size()];
                *values[port] = in.unitFloat();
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
            case kRestoreBytes: {
                const size_t length = in.u16() % 4097u;
                Bytes bytes(length);
                for (uint8_t& b : bytes) b = in.byte();
                restore(std::move(bytes));
                break;
            }
            case kRestoreSaved:
                restore(mutated(save()));
                break;
        }
    }

    // The state the instance saves now, which must be one chunk under its key.
    Bytes save() {
        std::vector<maruvane::Lv2StateValue> saved;
        if (plugin->saveState(saved) != LV2_STATE_SUCCESS) fuzz::fail("save", "did not succeed");
        if (saved.size() != 1 || saved[0].key != stateKey || saved[0].type != chunkType)
            fuzz::fail("save", "did not store one chunk under the state key");
        return std::move(saved[0].bytes);
    }

    // Saved state with up to eight changes: a byte set, a parameter's value
    // (or any word) replaced, or the length changed.
    Bytes mutated(Bytes bytes) {
        const int changes = in.byte() % 9;
        for (int n = 0; n < changes; ++n) {
            const uint8_t kind = in.byte() % 4;
            const uint16_t where = in.u16();
            const size_t at = bytes.empty() ? 0 : where % bytes.size();
            switch (kind) {
                case 0:
                    if (!bytes.empty()) bytes[at] = in.byte();
                    break;
                case 1: {
                    const size_t word = kValuesAt + 4 * (at / 4);
                    const float value = in.anyFloat();
                    uint32_t bits;
                    std::memcpy(&bits, &value, sizeof bits);
                    if (word + 4 <= bytes.size()) putWordAt(bytes, word, bits);
                    break;
                }
                case 2: {
                    const uint32_t word = in.u32();
                    if (at / 4 * 4 + 4 <= bytes.size()) putWordAt(bytes, at / 4 * 4, word);
                    break;
                }
                case 3:
                    // Shorter, or longer by up to 255 bytes of one value.
                    if (in.byte() % 2) {
                        bytes.resize(at);
                    } else {
                        const size_t more = in.byte();
                        bytes.resize(bytes.size() + more, in.byte());
                    }
                    break;
            }
        }
        return bytes;
    }

    // Offers the bytes through the state interface, checks what the instance
    // saves afterwards, and runs a block.
    void restore(Bytes bytes) {
        if (in.byte() % 2) reseal(bytes);
        const uint8_t how = in.byte();
        const Offer offer = how % 8 < 5 ? kAsChunk : static_cast<Offer>(how % 8 - 4);
        const bool portsFromState = how & 0x80;

        const Bytes before = save();
        std::vector<maruvane::Lv2StateValue> offered;
        if (offer != kNothing)
            offered.push_back({offer == kUnderOtherKey ? otherKey : stateKey,
                               offer == kAsOtherType ? otherType : chunkType,
                               LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, bytes});
        const LV2_State_Status status = plugin->restoreState(offered);
        const Bytes after = save();

        if (status != LV2_STATE_SUCCESS) {
            if (offer == kUnderOtherKey || offer == kNothing)
                fuzz::fail("restore", "a reset did not succeed");
            if (offer == kAsChunk && bytes == before)
                fuzz::fail("restore", "refused the state the instance had just saved");
            if (after != before) fuzz::fail("restore", "a refused restore changed the state");
        } else {
            if (offer == kAsOtherType && !bytes.empty())
                fuzz::fail("restore", "took state of another type");
            // No chunk, or an empty one, resets.
            const bool reset = offer != kAsChunk || bytes.empty();
            if (reset && after != fresh)
                fuzz::fail("restore", "a reset gave other state than a fresh instance's");
            if (!reset && bytes == before && after != before)
                fuzz::fail("restore", "saves other bytes after restoring its own state");
            if (!reset && bytes != before) {
                // What the effect was given decides whether its outputs must
                // stay finite; what it saves now it must take back as it is.
                for (const float value : parameterValues(bytes))
                    if (!(value >= 0.0f && value <= 1.0f)) inRange = false;
                if (plugin->restoreState({{stateKey, chunkType, LV2_STATE_IS_POD, after}}) !=
                    LV2_STATE_SUCCESS)
                    fuzz::fail("restore", "refused the state it saved after a restore");
                if (save() != after)
                    fuzz::fail("restore", "saves other bytes after restoring its own state");
            }
            if (portsFromState) {
                // As a host that shows the restored values on the ports.
                const std::vector<float> restored = parameterValues(after);
                for (size_t i = 0; i < restored.size() && i < controlIn.size(); ++i) {
                    *values[controlIn[i]] = restored[i];
                    if (!(restored[i] >= 0.0f && restored[i] <= 1.0f)) inRange = false;
                }
            }
        }
        runBlock();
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
    LV2_URID stateKey = 0, otherKey = 0, chunkType = 0, otherType = 0;
    Bytes fresh;  // the state of the instance when it was made
};

// Writes the state of a fresh instance at 44100 Hz to the file, which the
// instance is gone before.
void writeFreshState(const char* file) {
    std::vector<maruvane::Lv2StateValue> saved;
    {
        auto plugin = maruvane::Lv2Plugin::create(*library, 44100.0, bundle + "/");
        if (!plugin || plugin->saveState(saved) != LV2_STATE_SUCCESS || saved.size() != 1)
            fuzz::fail("save", "no state to write");
    }
    FILE* out = std::fopen(file, "wb");
    if (!out) fuzz::fail("save", std::string("cannot write ") + file);
    const Bytes& bytes = saved[0].bytes;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (std::fclose(out) != 0 || !written) fuzz::fail("save", std::string("cannot write ") + file);
}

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
    for (auto* list : {&audioIn, &audioOut, &controlIn, &controlOut})
        std::sort(list->begin(), list->end());

    if (const char* file = std::getenv("MARUVANE_FUZZ_SAVE_STATE")) {
        writeFreshState(file);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input input(data, size);
    Host(input).run();
    return 0;
}
