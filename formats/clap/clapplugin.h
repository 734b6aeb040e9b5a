// SPDX-License-Identifier: GPL-2.0-or-later
// The CLAP edition of an effect: one effect of the core behind a clap_plugin
// record, with the audio-ports, params, latency, state and preset-load
// extensions. Parameters are the effect's 0..1 host values under id = index,
// except those with named choices: menus whose entries 0..count-1 pass each
// choice's host value on (plugin/choices.h). Parameter events inside a block
// reach the effect at their frames, the block being processed in parts
// between them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "clapabi.h"
#include "effect.h"
#include "hostnotices.h"

namespace maruvane {
class ValueTexts;
}

namespace maruvane::clap {

// The state bytes begin with this header: four characters and a version,
// then the core's state bytes.
constexpr uint8_t kStateMagic[4] = {'M', 'R', 'V', 'C'};
constexpr uint32_t kStateVersion = 1;
constexpr size_t kStateHeaderSize = 8;
// The most bytes a state load reads; the core's state is far smaller.
constexpr uint64_t kStateLimit = 1u << 20;

// Who the library is: its plug-in's descriptor (id maruvane.NAME) and the
// feature words the build gives it, for the factory.
const clap_plugin_descriptor_t* descriptor();

// A new plug-in record for host around a new effect, or null.
const clap_plugin_t* create(const clap_host_t* host);

class Plugin {
public:
    Plugin(const clap_host_t* host, Effect* effect);
    ~Plugin();

    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    const clap_plugin_t* record() const { return &record_; }
    Effect& effect() { return *fx; }

    bool init();
    bool activate(double sampleRate, uint32_t minFrames, uint32_t maxFrames);
    void deactivate();
    bool startProcessing();
    void stopProcessing();
    void reset();
    clap_process_status process(const clap_process_t* process);
    const void* extension(const char* id) const;
    void onMainThread();

    // audio-ports
    uint32_t portCount(bool input) const;
    bool portInfo(uint32_t index, bool input, clap_audio_port_info_t* info) const;
    // params
    uint32_t paramCount() const { return static_cast<uint32_t>(count); }
    bool paramInfo(uint32_t index, clap_param_info_t* info) const;
    bool paramValue(clap_id id, double* value);
    bool valueToText(clap_id id, double value, char* buffer, uint32_t capacity);
    bool textToValue(clap_id id, const char* text, double* value);
    void flush(const clap_input_events_t* in);
    // latency
    uint32_t latency() const { return reportedLatency.load(std::memory_order_relaxed); }
    // state
    bool save(const clap_ostream_t* stream);
    bool load(const clap_istream_t* stream);
    // preset-load: the plug-in's own programs, load key = program number
    bool loadPreset(uint32_t kind, const char* location, const char* key);

private:
    // Applies one event if it is a parameter value this plug-in has; says
    // whether it was one.
    bool applyEvent(const clap_event_header_t* event);
    // Sends the values of parameters whose setter reads the others, after
    // the others, when any of them changed (see Effect::readsOtherParameters).
    void settle();
    // The effect's values into the values kept for settle().
    void takeValues();
    ValueTexts* texts();
    // Notes what the host must hear of and asks it for a main-thread
    // callback (request_callback may be called from any thread), where
    // onMainThread tells it: after the host's call that led to the note has
    // returned, never from inside one of its calls nor from the audio thread.
    void note(uint32_t what);

    clap_plugin_t record_;
    const clap_host_t* host;
    const clap_host_params_t* hostParams = nullptr;
    std::unique_ptr<Effect> fx;
    std::unique_ptr<ValueTexts> valueTexts;  // made when first asked for a text
    int32_t count;
    int32_t inputs, outputs;
    std::vector<uint8_t> readsOthers;
    std::vector<std::atomic<float>> lastValue;  // for the parameters that read the others
    bool anyReadsOthers = false;
    bool pendingOthers = false, pendingReaders = false;
    std::atomic<bool> active{false};
    std::atomic<bool> processing{false};
    std::atomic<uint32_t> reportedLatency{0};  // as the host was told at activation
    HostNotices notices;
    LatencyWatch latencyWatch;
    // Channel pointers of the current part of a block, inputs then outputs.
    float* parts[4] = {};
};

}  // namespace maruvane::clap
