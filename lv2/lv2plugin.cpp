// SPDX-License-Identifier: GPL-2.0-or-later
// The LV2 binding: one effect object behind the LV2 descriptor, driven
// through its AEffect record exactly as a VST 2 host drives it. The host
// connects ports; before each processing call every control port whose value
// changed since the previous run reaches setParameter, then
// processReplacing runs over the connected buffers.
//
// Built once per plug-in with that plug-in's effect library, which supplies
// createEffectInstance; MARUVANE_LV2_URI names the plug-in.
#include <lv2/core/lv2.h>

#include <cstring>
#include <new>

#include "audioeffect.h"
#include "portlayout.h"

namespace {

// Everything run needs, obtained at instantiation: run itself allocates
// nothing, locks nothing and makes no system call.
class Lv2Instance {
public:
    static Lv2Instance* create(double sampleRate) {
        AudioEffect* effect = nullptr;
        try {
            effect = createEffectInstance(lv2BindingHost);
        } catch (...) {
            effect = nullptr;  // out of memory, or a construction that failed
        }
        if (!effect) return nullptr;
        AEffect* record = effect->getAeffect();
        Lv2Instance* instance = new (std::nothrow)
            Lv2Instance(record, PortLayout::of(*record, effect->getLatency() != 0));
        if (!instance || !instance->complete()) {
            delete instance;
            record->dispatcher(record, effClose, 0, 0, nullptr, 0.0f);
            return nullptr;
        }
        record->dispatcher(record, effOpen, 0, 0, nullptr, 0.0f);
        record->dispatcher(record, effSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate));
        return instance;
    }

    ~Lv2Instance() {
        if (complete()) record->dispatcher(record, effClose, 0, 0, nullptr, 0.0f);
        delete[] audio;
        delete[] parts;
        delete[] controls;
        delete[] sentBits;
        delete[] readsOthers;
    }

    Lv2Instance(const Lv2Instance&) = delete;
    Lv2Instance& operator=(const Lv2Instance&) = delete;

    void connect(uint32_t port, void* data) {
        if (port < layout.firstParameter()) {
            missingAudio += (data == nullptr) - (audio[port] == nullptr);
            audio[port] = static_cast<float*>(data);
        } else if (port < layout.meterPort()) {
            controls[port - layout.firstParameter()] = static_cast<const float*>(data);
        } else if (layout.meter && port == layout.meterPort()) {
            meter = static_cast<float*>(data);
        } else if (layout.latency && port == layout.latencyPort()) {
            latency = static_cast<float*>(data);
        }
        // Any other index is not a port of this plug-in: ignored.
    }

    void mainsChanged(intptr_t on) {
        record->dispatcher(record, effMainsChanged, 0, on, nullptr, 0.0f);
    }

    void run(uint32_t frames) {
        // Changed values reach the effect as a VST 2 host passes them, not a
        // number and out of range included: the effect decides what they do.
        // The ports are the plug-in's settings (a preset or a saved session
        // is their values), so a parameter whose setter reads other settings
        // goes after the others, and again whenever another changed: what it
        // sets then follows from the port values, whatever came before.
        bool othersChanged = false;
        for (uint32_t i = 0; i < layout.parameters; ++i)
            if (!readsOthers[i]) othersChanged |= send(i, false);
        for (uint32_t i = 0; i < layout.parameters; ++i)
            if (readsOthers[i]) send(i, othersChanged);

        // processReplacing counts frames in 32 bits: longer runs go in parts.
        constexpr uint32_t kLongest = 1u << 30;
        if (missingAudio == 0 && frames <= kLongest) {
            if (frames > 0)
                record->processReplacing(record, audio, audio + layout.firstOutput(),
                                         static_cast<int32_t>(frames));
        } else if (missingAudio == 0) {
            for (uint32_t done = 0; done < frames;) {
                const uint32_t part = frames - done < kLongest ? frames - done : kLongest;
                for (uint32_t p = 0; p < layout.firstParameter(); ++p) parts[p] = audio[p] + done;
                record->processReplacing(record, parts, parts + layout.firstOutput(),
                                         static_cast<int32_t>(part));
                done += part;
            }
        } else {
            // A host that runs before connecting every audio port gets
            // silence on the outputs it did connect.
            for (uint32_t c = 0; c < layout.outputs; ++c)
                if (float* out = audio[layout.firstOutput() + c])
                    for (uint32_t f = 0; f < frames; ++f) out[f] = 0.0f;
        }

        if (meter) *meter = static_cast<AudioEffect*>(record->object)->getVu();
        if (latency)
            *latency = static_cast<float>(static_cast<AudioEffect*>(record->object)->getLatency());
    }

private:
    // Passes a connected control port's value on when it changed since it was
    // last passed, or when `always`; says whether it changed.
    bool send(uint32_t i, bool always) {
        const float* port = controls[i];
        if (!port) return false;
        const float value = *port;
        const uint32_t bits = bitsOf(value);
        const bool changed = bits != sentBits[i];
        if (!changed && !always) return false;
        sentBits[i] = bits;
        record->setParameter(record, static_cast<int32_t>(i), value);
        return changed;
    }

    Lv2Instance(AEffect* effectRecord, PortLayout portLayout)
        : record(effectRecord), layout(portLayout) {
        audio = new (std::nothrow) float*[layout.firstParameter() + 1]();
        parts = new (std::nothrow) float*[layout.firstParameter() + 1]();
        controls = new (std::nothrow) const float*[layout.parameters + 1]();
        sentBits = new (std::nothrow) uint32_t[layout.parameters + 1]();
        readsOthers = new (std::nothrow) bool[layout.parameters + 1]();
        missingAudio = static_cast<int32_t>(layout.firstParameter());
        // A port left at the effect's start value (the default the Turtle
        // file declares) sends nothing, as a VST 2 host that never touches
        // that parameter.
        if (complete()) {
            auto* effect = static_cast<AudioEffect*>(record->object);
            for (uint32_t i = 0; i < layout.parameters; ++i) {
                sentBits[i] = bitsOf(record->getParameter(record, static_cast<int32_t>(i)));
                readsOthers[i] = effect->readsOtherParameters(static_cast<int32_t>(i));
            }
        }
    }

    bool complete() const { return audio && parts && controls && sentBits && readsOthers; }

    AEffect* record;
    PortLayout layout;
    // The audio buffers as processReplacing takes them: the inputs, then the
    // outputs (input data is only read); and how many are not connected.
    float** audio = nullptr;
    int32_t missingAudio = 0;
    float** parts = nullptr;  // the same, further on, for runs longer than 2^30 frames
    const float** controls = nullptr;
    uint32_t* sentBits = nullptr;  // the value each parameter was last given
    bool* readsOthers = nullptr;   // set after the others (readsOtherParameters)
    float* meter = nullptr;
    float* latency = nullptr;
};

Lv2Instance* instanceOf(LV2_Handle handle) { return static_cast<Lv2Instance*>(handle); }

LV2_Handle instantiate(const LV2_Descriptor*, double sampleRate, const char*,
                       const LV2_Feature* const*) {
    return Lv2Instance::create(sampleRate);
}

void connectPort(LV2_Handle handle, uint32_t port, void* data) {
    instanceOf(handle)->connect(port, data);
}

void activate(LV2_Handle handle) { instanceOf(handle)->mainsChanged(1); }

void run(LV2_Handle handle, uint32_t frames) { instanceOf(handle)->run(frames); }

void deactivate(LV2_Handle handle) { instanceOf(handle)->mainsChanged(0); }

void cleanup(LV2_Handle handle) { delete instanceOf(handle); }

const void* extensionData(const char*) { return nullptr; }

const LV2_Descriptor kDescriptor = {MARUVANE_LV2_URI, instantiate, connectPort,  activate, run,
                                    deactivate,       cleanup,     extensionData};

}  // namespace

// LV2_SYMBOL_EXPORT gives C linkage itself in C++ (LV2 1.18 and later): a
// second extern "C" before it is a duplicate clang refuses.
LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    return index == 0 ? &kDescriptor : nullptr;
}
