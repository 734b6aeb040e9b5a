// SPDX-License-Identifier: GPL-2.0-or-later
// The LV2 edition of an effect: one effect of the core behind the LV2
// descriptor, called directly. The host connects ports; before each
// processing call every control port whose value changed since the previous
// run reaches setParameter, then processReplacing runs over the connected
// buffers. The state extension saves and restores the effect's state bytes
// (the programs the ports cannot hold, and their names).
//
// Built once per plug-in with that plug-in's effect library, which supplies
// createEffect and effectInfo.
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "portlayout.h"

namespace {

using maruvane::Effect;

// The URI of the state property, and the type of its value (a chunk of bytes).
std::string stateKeyUri() { return std::string(maruvane::effectInfo().uri) + "#state"; }

// Everything run needs, obtained at instantiation: run itself allocates
// nothing, locks nothing and makes no system call.
class Lv2Instance {
public:
    static Lv2Instance* create(double sampleRate, const LV2_Feature* const* features) {
        std::unique_ptr<Effect> effect(maruvane::makeEffect());
        if (!effect) return nullptr;
        try {
            auto* instance = new Lv2Instance(std::move(effect), features);
            instance->fx->setSampleRate(static_cast<float>(sampleRate));
            return instance;
        } catch (...) {
            return nullptr;
        }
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

    void activate(bool on) {
        if (on)
            fx->resume();
        else
            fx->suspend();
    }

    void run(uint32_t frames) {
        // Changed values reach the effect as a host passes them, not a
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
                fx->processReplacing(audio.data(), audio.data() + layout.firstOutput(),
                                     static_cast<int32_t>(frames));
        } else if (missingAudio == 0) {
            for (uint32_t done = 0; done < frames;) {
                const uint32_t part = frames - done < kLongest ? frames - done : kLongest;
                for (uint32_t p = 0; p < layout.firstParameter(); ++p) parts[p] = audio[p] + done;
                fx->processReplacing(parts.data(), parts.data() + layout.firstOutput(),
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

        if (meter) *meter = fx->getVu();
        if (latency) *latency = static_cast<float>(fx->getLatency());
    }

    LV2_State_Status save(LV2_State_Store_Function store, LV2_State_Handle handle) {
        if (!map) return LV2_STATE_ERR_NO_FEATURE;
        std::vector<uint8_t> bytes;
        try {
            bytes = fx->saveState();
        } catch (...) {
            return LV2_STATE_ERR_NO_SPACE;
        }
        return store(handle, stateKey, bytes.data(), bytes.size(), chunkType,
                     LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
    }

    // State that is missing (a host resetting the plug-in with an empty map)
    // gives the state of a freshly built effect; state of the wrong type, or
    // bytes the effect refuses, change nothing.
    LV2_State_Status restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle) {
        if (!map) return LV2_STATE_ERR_NO_FEATURE;
        size_t size = 0;
        uint32_t type = 0, flags = 0;
        const void* value = retrieve(handle, stateKey, &size, &type, &flags);
        bool loaded;
        if (!value)
            loaded = fx->loadState(freshState.data(), freshState.size());
        else if (type != chunkType)
            return LV2_STATE_ERR_BAD_TYPE;
        else
            loaded = fx->loadState(static_cast<const uint8_t*>(value), size);
        if (!loaded) return LV2_STATE_ERR_UNKNOWN;
        // The effect now holds the restored values: a port passes its value
        // on when it differs from them.
        for (uint32_t i = 0; i < layout.parameters; ++i)
            sentBits[i] = bitsOf(fx->getParameter(static_cast<int32_t>(i)));
        return LV2_STATE_SUCCESS;
    }

private:
    Lv2Instance(std::unique_ptr<Effect> effect, const LV2_Feature* const* features)
        : fx(std::move(effect)), layout(PortLayout::of(*fx)) {
        audio.assign(layout.firstParameter() + 1, nullptr);
        parts.assign(layout.firstParameter() + 1, nullptr);
        controls.assign(layout.parameters + 1, nullptr);
        sentBits.assign(layout.parameters + 1, 0);
        readsOthers.assign(layout.parameters + 1, false);
        missingAudio = static_cast<int32_t>(layout.firstParameter());
        // A port left at the effect's start value (the default the Turtle
        // file declares) sends nothing, as a host that never touches that
        // parameter.
        for (uint32_t i = 0; i < layout.parameters; ++i) {
            sentBits[i] = bitsOf(fx->getParameter(static_cast<int32_t>(i)));
            readsOthers[i] = fx->readsOtherParameters(static_cast<int32_t>(i));
        }
        for (int f = 0; features && features[f]; ++f)
            if (std::strcmp(features[f]->URI, LV2_URID__map) == 0)
                map = static_cast<const LV2_URID_Map*>(features[f]->data);
        if (map) {
            stateKey = map->map(map->handle, stateKeyUri().c_str());
            chunkType = map->map(map->handle, LV2_ATOM__Chunk);
            freshState = fx->saveState();
        }
    }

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
        fx->setParameter(static_cast<int32_t>(i), value);
        return changed;
    }

    std::unique_ptr<Effect> fx;
    PortLayout layout;
    // The audio buffers as processReplacing takes them: the inputs, then the
    // outputs (input data is only read); and how many are not connected.
    std::vector<float*> audio;
    int32_t missingAudio = 0;
    std::vector<float*> parts;  // the same, further on, for runs longer than 2^30 frames
    std::vector<const float*> controls;
    std::vector<uint32_t> sentBits;  // the value each parameter was last given
    std::vector<bool> readsOthers;   // set after the others (readsOtherParameters)
    float* meter = nullptr;
    float* latency = nullptr;
    // The state extension's needs: the host's URID map (without it there is
    // no state), the two URIDs and a fresh effect's state.
    const LV2_URID_Map* map = nullptr;
    LV2_URID stateKey = 0;
    LV2_URID chunkType = 0;
    std::vector<uint8_t> freshState;
};

Lv2Instance* instanceOf(LV2_Handle handle) { return static_cast<Lv2Instance*>(handle); }

LV2_Handle instantiate(const LV2_Descriptor*, double sampleRate, const char*,
                       const LV2_Feature* const* features) {
    return Lv2Instance::create(sampleRate, features);
}

void connectPort(LV2_Handle handle, uint32_t port, void* data) {
    instanceOf(handle)->connect(port, data);
}

void activate(LV2_Handle handle) { instanceOf(handle)->activate(true); }

void run(LV2_Handle handle, uint32_t frames) { instanceOf(handle)->run(frames); }

void deactivate(LV2_Handle handle) { instanceOf(handle)->activate(false); }

void cleanup(LV2_Handle handle) { delete instanceOf(handle); }

LV2_State_Status saveState(LV2_Handle handle, LV2_State_Store_Function store,
                           LV2_State_Handle state, uint32_t, const LV2_Feature* const*) {
    return instanceOf(handle)->save(store, state);
}

LV2_State_Status restoreState(LV2_Handle handle, LV2_State_Retrieve_Function retrieve,
                              LV2_State_Handle state, uint32_t, const LV2_Feature* const*) {
    return instanceOf(handle)->restore(retrieve, state);
}

const LV2_State_Interface kStateInterface = {saveState, restoreState};

const void* extensionData(const char* uri) {
    if (uri && std::strcmp(uri, LV2_STATE__interface) == 0) return &kStateInterface;
    return nullptr;
}

}  // namespace

// LV2_SYMBOL_EXPORT gives C linkage itself in C++ (LV2 1.18 and later): a
// second extern "C" before it is a duplicate clang refuses.
LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    static const LV2_Descriptor descriptor = {maruvane::effectInfo().uri,
                                              instantiate,
                                              connectPort,
                                              activate,
                                              run,
                                              deactivate,
                                              cleanup,
                                              extensionData};
    return index == 0 ? &descriptor : nullptr;
}
