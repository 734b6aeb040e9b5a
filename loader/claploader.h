// SPDX-License-Identifier: GPL-2.0-or-later
// The host side of CLAP, as far as the tests and the benchmark need it: load
// a NAME.clap library through its clap_entry, take the plug-in factory and
// drive one plug-in (create, init, activate, start processing, process with
// parameter events, state, presets, deactivate, destroy) as a CLAP host does.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "clapabi.h"
#include "hostgate.h"
#include "loader.h"
#include "sharedlibrary.h"

namespace maruvane {

// The file name of a plug-in's CLAP library: NAME.clap on every system.
inline std::string clapFileName(const std::string& name) { return name + ".clap"; }

class ClapLibrary {
public:
    // Loads the library at path, checks its entry's version, calls its init
    // and takes its plug-in factory; on failure returns null and sets error
    // to one line saying why.
    static std::unique_ptr<ClapLibrary> open(const std::string& path, std::string& error);
    ~ClapLibrary();  // the entry's deinit, then the library unloaded

    ClapLibrary(const ClapLibrary&) = delete;
    ClapLibrary& operator=(const ClapLibrary&) = delete;

    const clap_plugin_entry_t* entry() const { return entry_; }
    const clap_plugin_factory_t* factory() const { return factory_; }

private:
    ClapLibrary(std::unique_ptr<SharedLibrary> library, const clap_plugin_entry_t* entry,
                const clap_plugin_factory_t* factory)
        : library_(std::move(library)), entry_(entry), factory_(factory) {}
    std::unique_ptr<SharedLibrary> library_;
    const clap_plugin_entry_t* entry_;
    const clap_plugin_factory_t* factory_;
};

// A list of events as a plug-in reads them (clap_input_events_t). The
// events are kept in place: changing a value between calls allocates nothing.
class ClapEvents {
public:
    ClapEvents();
    ClapEvents(const ClapEvents&) = delete;
    ClapEvents& operator=(const ClapEvents&) = delete;

    // A parameter value at frame time; returns it for later changes.
    clap_event_param_value_t& add(uint32_t time, clap_id id, double value);
    // Any other event, as raw bytes beginning with its header.
    void addRaw(const void* event, size_t size);
    void clear();
    const clap_input_events_t* list() const { return &list_; }
    uint32_t size() const { return static_cast<uint32_t>(events.size()); }

private:
    static uint32_t CLAPCALL sizeOf(const clap_input_events_t* list);
    static const clap_event_header_t* CLAPCALL get(const clap_input_events_t* list, uint32_t index);
    // Each event in storage of its own, aligned for any member.
    std::vector<std::unique_ptr<double[]>> events;
    clap_input_events_t list_;
};

// A preset as a library's preset discovery factory lists it.
struct ClapPreset {
    std::string name, loadKey;
    std::vector<std::string> pluginIds;  // "abi:id"
    uint32_t flags = 0;
};

// Every preset of every provider of the library's preset discovery factory,
// found as an indexer finds them (the providers' locations inside the
// plug-in); false and error set when there is no such factory or a provider
// fails.
bool listClapPresets(const ClapLibrary& library, std::vector<ClapPreset>& presets,
                     std::string& error);

// One plug-in of a library's factory, destroyed (after deactivation) when
// this is destroyed. Every call this makes into the plug-in holds its gate
// (strict unless made otherwise), and so does every call through call();
// the host's callbacks that report take it again (request_callback, a
// request for on_main_thread, passes freely: idle() answers it).
class ClapPlugin {
public:
    // Creates, through the factory, the plug-in with the given id (the
    // factory's first when empty) and initialises it; null and error set when
    // that fails.
    static std::unique_ptr<ClapPlugin> create(const ClapLibrary& library, std::string& error,
                                              const std::string& id = "", bool strict = true);
    ~ClapPlugin();

    ClapPlugin(const ClapPlugin&) = delete;
    ClapPlugin& operator=(const ClapPlugin&) = delete;

    const clap_plugin_t* plugin() const { return plugin_; }
    const clap_plugin_params_t* params() const { return params_; }
    const clap_plugin_audio_ports_t* audioPorts() const { return ports_; }
    const clap_plugin_latency_t* latencyExtension() const { return latency_; }
    const clap_plugin_state_t* state() const { return state_; }
    const clap_plugin_preset_load_t* presetLoad() const { return presetLoad_; }

    // Channels of the first input and output port (0 where there is none).
    uint32_t inputChannels() const { return inputChannels_; }
    uint32_t outputChannels() const { return outputChannels_; }

    bool activate(double sampleRate, uint32_t minFrames, uint32_t maxFrames);
    void deactivate();
    bool startProcessing();
    void stopProcessing();

    // One process call over the given channel arrays with events; allocates
    // nothing.
    clap_process_status process(float* const* inputs, float* const* outputs, uint32_t frames,
                                const ClapEvents* events = nullptr);
    void flush(const ClapEvents& events);

    uint32_t paramCount() const;
    bool paramInfo(uint32_t index, clap_param_info_t& info) const;
    bool paramValue(clap_id id, double& value) const;
    // value_to_text's text, or false.
    bool valueText(clap_id id, double value, std::string& text) const;
    bool textValue(clap_id id, const std::string& text, double& value) const;
    uint32_t latency() const;

    bool saveState(std::vector<uint8_t>& bytes) const;
    // Reads the bytes back through a stream that hands out at most chunk
    // bytes a call.
    bool loadState(const std::vector<uint8_t>& bytes, size_t chunk = 1u << 20) const;
    bool loadProgram(int32_t program) const;

    // What the plug-in asked of the host so far.
    int restartRequests() const { return restarts; }
    int rescans() const { return rescanCount; }

    HostGate& gate() { return *gate_; }
    // f(), holding the gate, for a call this class does not make itself.
    template <class F>
    auto call(const char* what, F&& f) {
        HostGate::Call held(*gate_, what);
        return f();
    }
    // The host goes idle on its main thread: on_main_thread, if the plug-in
    // asked for it since, outside the gate.
    void idle();

private:
    explicit ClapPlugin(bool strict) : gate_(new HostGate(strict)) {}
    static void CLAPCALL requestCallback(const clap_host_t* host);
    static void CLAPCALL requestFlush(const clap_host_t* host);
    static const void* CLAPCALL hostExtension(const clap_host_t* host, const char* id);
    static void CLAPCALL requestRestart(const clap_host_t* host);
    static void CLAPCALL requestNothing(const clap_host_t* host);
    static void CLAPCALL rescan(const clap_host_t* host, uint32_t flags);
    static void CLAPCALL clear(const clap_host_t* host, clap_id id, uint32_t flags);

    clap_host_t host_{};
    clap_host_params_t hostParams_{};
    const clap_plugin_t* plugin_ = nullptr;
    const clap_plugin_params_t* params_ = nullptr;
    const clap_plugin_audio_ports_t* ports_ = nullptr;
    const clap_plugin_latency_t* latency_ = nullptr;
    const clap_plugin_state_t* state_ = nullptr;
    const clap_plugin_preset_load_t* presetLoad_ = nullptr;
    uint32_t inputChannels_ = 0, outputChannels_ = 0;
    bool active = false, processing = false;
    int restarts = 0, rescanCount = 0;
    std::unique_ptr<HostGate> gate_;
    std::atomic<bool> callbackAsked{false};
    // The buffers and record of a process call, kept here so that a call
    // allocates nothing.
    clap_audio_buffer_t inBuffer{}, outBuffer{};
    clap_process_t processRecord{};
    ClapEvents noEvents;
};

// A VST 2 library's text (Latin-1, padded) as a CLAP plug-in's texts are:
// UTF-8, without the blanks around it.
std::string clapText(const std::string& latin1);

// The value a CLAP host sends for the setting a VST 2 host makes with host
// value `value`: for a parameter the plug-in lists as a menu (stepped and an
// enum), the entry whose text is the one the VST 2 library shows for that
// value (display and unit), as a user picks it in the menu; for any other
// parameter the value itself. False when no entry shows that text. `vst2` is
// an instance of the same effect's VST 2 library, kept for this: the value
// is set on it.
bool clapValueOf(const ClapPlugin& clap, const Plugin& vst2, clap_id id, float value, double& sent);

}  // namespace maruvane
