// SPDX-License-Identifier: GPL-2.0-or-later
#include "clapplugin.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "choices.h"
#include "valuetext.h"

namespace maruvane::clap {

namespace {

Plugin* pluginOf(const clap_plugin_t* plugin) {
    return plugin ? static_cast<Plugin*>(plugin->plugin_data) : nullptr;
}

// ---- the record's entry points: each checks its plug-in, then asks it -------

bool CLAPCALL initEntry(const clap_plugin_t* p) {
    Plugin* plugin = pluginOf(p);
    return plugin && plugin->init();
}
void CLAPCALL destroyEntry(const clap_plugin_t* p) { delete pluginOf(p); }
bool CLAPCALL activateEntry(const clap_plugin_t* p, double rate, uint32_t minFrames,
                            uint32_t maxFrames) {
    Plugin* plugin = pluginOf(p);
    return plugin && plugin->activate(rate, minFrames, maxFrames);
}
void CLAPCALL deactivateEntry(const clap_plugin_t* p) {
    if (Plugin* plugin = pluginOf(p)) plugin->deactivate();
}
bool CLAPCALL startProcessingEntry(const clap_plugin_t* p) {
    Plugin* plugin = pluginOf(p);
    return plugin && plugin->startProcessing();
}
void CLAPCALL stopProcessingEntry(const clap_plugin_t* p) {
    if (Plugin* plugin = pluginOf(p)) plugin->stopProcessing();
}
void CLAPCALL resetEntry(const clap_plugin_t* p) {
    if (Plugin* plugin = pluginOf(p)) plugin->reset();
}
clap_process_status CLAPCALL processEntry(const clap_plugin_t* p, const clap_process_t* process) {
    Plugin* plugin = pluginOf(p);
    return plugin ? plugin->process(process) : CLAP_PROCESS_ERROR;
}
const void* CLAPCALL extensionEntry(const clap_plugin_t* p, const char* id) {
    Plugin* plugin = pluginOf(p);
    return plugin ? plugin->extension(id) : nullptr;
}
void CLAPCALL onMainThreadEntry(const clap_plugin_t* p) {
    if (Plugin* plugin = pluginOf(p)) plugin->onMainThread();
}

uint32_t CLAPCALL portCountEntry(const clap_plugin_t* p, bool input) {
    Plugin* plugin = pluginOf(p);
    return plugin ? plugin->portCount(input) : 0;
}
bool CLAPCALL portInfoEntry(const clap_plugin_t* p, uint32_t index, bool input,
                            clap_audio_port_info_t* info) {
    Plugin* plugin = pluginOf(p);
    return plugin && plugin->portInfo(index, input, info);
}
const clap_plugin_audio_ports_t kAudioPorts = {portCountEntry, portInfoEntry};

uint32_t CLAPCALL paramCountEntry(const clap_plugin_t* p) {
    Plugin* plugin = pluginOf(p);
    return plugin ? plugin->paramCount() : 0;
}
bool CLAPCALL paramInfoEntry(const clap_plugin_t* p, uint32_t index, clap_param_info_t* info) {
    Plugin* plugin = pluginOf(p);
    return plugin && plugin->paramInfo(index, info);
}
bool CLAPCALL paramValueEntry(const clap_plugin_t* p, clap_id id, double* value) {
    Plugin* plugin = pluginOf(p);
    return plugin && plugin->paramValue(id, value);
}
bool CLAPCALL valueToTextEntry(const clap_plugin_t* p, clap_id id, double value, char* buffer,
                               uint32_t capacity) {
    Plugin* plugin = pluginOf(p);
    return plugin && plugin->valueToText(id, value, buffer, capacity);
}
bool CLAPCALL textToValueEntry(const clap_plugin_t* p, clap_id id, const char* text,
                               double* value) {
    Plugin* plugin = pluginOf(p);
    return plugin && plugin->textToValue(id, text, value);
}
void CLAPCALL flushEntry(const clap_plugin_t* p, const clap_input_events_t* in,
                         const clap_output_events_t*) {
    if (Plugin* plugin = pluginOf(p)) plugin->flush(in);
}
const clap_plugin_params_t kParams = {paramCountEntry,  paramInfoEntry,   paramValueEntry,
                                      valueToTextEntry, textToValueEntry, flushEntry};

uint32_t CLAPCALL latencyEntry(const clap_plugin_t* p) {
    Plugin* plugin = pluginOf(p);
    return plugin ? plugin->latency() : 0;
}
const clap_plugin_latency_t kLatency = {latencyEntry};

bool CLAPCALL saveEntry(const clap_plugin_t* p, const clap_ostream_t* stream) {
    Plugin* plugin = pluginOf(p);
    return plugin && plugin->save(stream);
}
bool CLAPCALL loadEntry(const clap_plugin_t* p, const clap_istream_t* stream) {
    Plugin* plugin = pluginOf(p);
    return plugin && plugin->load(stream);
}
const clap_plugin_state_t kState = {saveEntry, loadEntry};

bool CLAPCALL presetEntry(const clap_plugin_t* p, uint32_t kind, const char* location,
                          const char* key) {
    Plugin* plugin = pluginOf(p);
    return plugin && plugin->loadPreset(kind, location, key);
}
const clap_plugin_preset_load_t kPresetLoad = {presetEntry};

// Copies text into a buffer of capacity bytes, cut where it must be at a
// character boundary of UTF-8, and terminates it.
void copyUtf8(char* buffer, uint32_t capacity, const std::string& text) {
    size_t n = text.size() < capacity ? text.size() : capacity - 1;
    if (n < text.size())
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0u) == 0x80u) --n;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

// The frames processReplacing is given at most at once (it counts in 32 bits).
constexpr uint32_t kLongestPart = 1u << 30;

}  // namespace

Plugin::Plugin(const clap_host_t* h, Effect* effect)
    : host(h),
      fx(effect),
      count(effect->numParameters()),
      inputs(effect->info().inputs),
      outputs(effect->info().outputs),
      readsOthers(static_cast<size_t>(count)),
      lastValue(static_cast<size_t>(count)) {
    std::memset(&record_, 0, sizeof record_);
    record_.desc = descriptor();
    record_.plugin_data = this;
    record_.init = initEntry;
    record_.destroy = destroyEntry;
    record_.activate = activateEntry;
    record_.deactivate = deactivateEntry;
    record_.start_processing = startProcessingEntry;
    record_.stop_processing = stopProcessingEntry;
    record_.reset = resetEntry;
    record_.process = processEntry;
    record_.get_extension = extensionEntry;
    record_.on_main_thread = onMainThreadEntry;
    for (int32_t i = 0; i < count; ++i) {
        readsOthers[static_cast<size_t>(i)] = fx->readsOtherParameters(i) ? 1 : 0;
        anyReadsOthers = anyReadsOthers || readsOthers[static_cast<size_t>(i)];
    }
    takeValues();
    reportedLatency.store(static_cast<uint32_t>(std::max(fx->getLatency(), 0)));
}

Plugin::~Plugin() = default;

bool Plugin::init() {
    if (host && host->get_extension)
        hostParams =
            static_cast<const clap_host_params_t*>(host->get_extension(host, kClapExtParams));
    return true;
}

bool Plugin::activate(double sampleRate, uint32_t, uint32_t maxFrames) {
    if (active.load(std::memory_order_relaxed)) return false;
    // A rate a float cannot hold, or none at all, is refused.
    if (!(sampleRate >= 1.0 && sampleRate <= 1e7) || maxFrames == 0) return false;
    fx->setSampleRate(static_cast<float>(sampleRate));
    fx->setBlockSize(static_cast<int32_t>(maxFrames < kLongestPart ? maxFrames : kLongestPart));
    fx->resume();
    latencyWatch.activate(fx->getLatency());
    reportedLatency.store(static_cast<uint32_t>(latencyWatch.current()), std::memory_order_relaxed);
    active.store(true, std::memory_order_relaxed);
    return true;
}

void Plugin::deactivate() {
    if (!active.load(std::memory_order_relaxed)) return;
    processing.store(false, std::memory_order_relaxed);
    active.store(false, std::memory_order_relaxed);
    fx->suspend();
}

bool Plugin::startProcessing() {
    if (!active.load(std::memory_order_relaxed)) return false;
    processing.store(true, std::memory_order_relaxed);
    return true;
}

void Plugin::stopProcessing() { processing.store(false, std::memory_order_relaxed); }

void Plugin::reset() {
    if (!active.load(std::memory_order_relaxed)) return;
    fx->suspend();
    fx->resume();
}

clap_process_status Plugin::process(const clap_process_t* p) {
    // Only an active plug-in processes, and only buffers that have every
    // channel the ports declare.
    if (!p || !active.load(std::memory_order_relaxed)) return CLAP_PROCESS_ERROR;
    auto usable = [](const clap_audio_buffer_t* buffers, uint32_t n, int32_t channels) {
        if (channels == 0) return true;
        if (n < 1 || !buffers || !buffers[0].data32) return false;
        if (buffers[0].channel_count < static_cast<uint32_t>(channels)) return false;
        for (int32_t c = 0; c < channels; ++c)
            if (!buffers[0].data32[c]) return false;
        return true;
    };
    if (!usable(p->audio_inputs, p->audio_inputs_count, inputs) ||
        !usable(p->audio_outputs, p->audio_outputs_count, outputs))
        return CLAP_PROCESS_ERROR;

    const uint32_t frames = p->frames_count;
    // Processes frames [from, to) of the block, in parts processReplacing can count.
    auto run = [&](uint32_t from, uint32_t to) {
        while (from < to) {
            const uint32_t n = to - from < kLongestPart ? to - from : kLongestPart;
            for (int32_t c = 0; c < inputs; ++c) parts[c] = p->audio_inputs[0].data32[c] + from;
            for (int32_t c = 0; c < outputs; ++c)
                parts[inputs + c] = p->audio_outputs[0].data32[c] + from;
            fx->processReplacing(parts, parts + inputs, static_cast<int32_t>(n));
            from += n;
        }
    };

    // Events in time order: the block is processed up to each event's frame,
    // then the event applies. An event before the frame reached (out of
    // order) applies where processing stands; one past the end, at the end.
    const clap_input_events_t* in = p->in_events;
    const uint32_t n = in && in->size && in->get ? in->size(in) : 0;
    uint32_t at = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const clap_event_header_t* event = in->get(in, i);
        if (!event) continue;
        const uint32_t time = event->time < frames ? event->time : frames;
        if (time > at) {
            settle();
            run(at, time);
            at = time;
        }
        applyEvent(event);
    }
    settle();
    run(at, frames);

    // A new latency (Smearfold's transform size) takes a restart to reach
    // the host, asked for from the main thread.
    if (latencyWatch.update(fx->getLatency())) note(HostNotices::kLatency);
    return CLAP_PROCESS_CONTINUE;
}

bool Plugin::applyEvent(const clap_event_header_t* event) {
    if (event->space_id != kClapCoreEventSpaceId || event->type != CLAP_EVENT_PARAM_VALUE ||
        event->size < sizeof(clap_event_param_value_t))
        return false;  // not a parameter value: nothing this plug-in listens to
    clap_event_param_value_t change;
    std::memcpy(&change, event, sizeof change);
    if (change.param_id >= static_cast<uint32_t>(count)) return false;
    // A value outside the declared range is taken as the nearer end, and one
    // that is not a number changes nothing. A list's entry passes its
    // choice's host value on (a number between entries picks the nearest).
    if (std::isnan(change.value)) return false;
    const size_t index = change.param_id;
    const ParameterInfo& described = fx->parameterInfo(static_cast<int32_t>(index));
    float value = 0.0f;
    int32_t choice = 0;
    if (choiceForNumber(described, change.value, choice)) {
        value = choiceHostValue(described, choice);
    } else {
        const double clamped = change.value < 0.0 ? 0.0 : change.value > 1.0 ? 1.0 : change.value;
        value = static_cast<float>(clamped);
    }
    if (readsOthers[index]) {
        lastValue[index].store(value, std::memory_order_relaxed);
        pendingReaders = true;
    } else {
        fx->setParameter(static_cast<int32_t>(index), value);
        pendingOthers = true;
    }
    return true;
}

void Plugin::settle() {
    if (pendingReaders || (pendingOthers && anyReadsOthers))
        for (int32_t i = 0; i < count; ++i)
            if (readsOthers[static_cast<size_t>(i)])
                fx->setParameter(i,
                                 lastValue[static_cast<size_t>(i)].load(std::memory_order_relaxed));
    pendingReaders = pendingOthers = false;
}

void Plugin::takeValues() {
    for (int32_t i = 0; i < count; ++i)
        if (readsOthers[static_cast<size_t>(i)])
            lastValue[static_cast<size_t>(i)].store(fx->getParameter(i), std::memory_order_relaxed);
}

const void* Plugin::extension(const char* id) const {
    if (!id) return nullptr;
    if (std::strcmp(id, kClapExtAudioPorts) == 0) return &kAudioPorts;
    if (std::strcmp(id, kClapExtParams) == 0) return &kParams;
    if (std::strcmp(id, kClapExtLatency) == 0) return &kLatency;
    if (std::strcmp(id, kClapExtState) == 0) return &kState;
    if (fx->numPrograms() > 0 && (std::strcmp(id, kClapExtPresetLoad) == 0 ||
                                  std::strcmp(id, kClapExtPresetLoadCompat) == 0))
        return &kPresetLoad;
    return nullptr;
}

void Plugin::note(uint32_t what) {
    notices.note(what);
    if (host && host->request_callback) host->request_callback(host);
}

void Plugin::onMainThread() {
    const uint32_t what = notices.take();
    if ((what & HostNotices::kValues) && hostParams && hostParams->rescan)
        hostParams->rescan(host, CLAP_PARAM_RESCAN_VALUES | CLAP_PARAM_RESCAN_TEXT);
    // A restart only while active, and only when the latency is still
    // another than the host was told (it may have changed back); an
    // inactive plug-in's latency is read again when the host activates it.
    if ((what & HostNotices::kLatency) && active.load(std::memory_order_relaxed) &&
        static_cast<uint32_t>(latencyWatch.current()) !=
            reportedLatency.load(std::memory_order_relaxed) &&
        host && host->request_restart)
        host->request_restart(host);
}

uint32_t Plugin::portCount(bool input) const { return (input ? inputs : outputs) > 0 ? 1u : 0u; }

bool Plugin::portInfo(uint32_t index, bool input, clap_audio_port_info_t* info) const {
    const int32_t channels = input ? inputs : outputs;
    if (!info || index != 0 || channels <= 0) return false;
    std::memset(info, 0, sizeof *info);
    info->id = 0;
    std::strcpy(info->name, input ? "Input" : "Output");
    info->flags = CLAP_AUDIO_PORT_IS_MAIN;
    info->channel_count = static_cast<uint32_t>(channels);
    info->port_type = channels == 1 ? kClapPortMono : channels == 2 ? kClapPortStereo : nullptr;
    info->in_place_pair = kClapInvalidId;
    return true;
}

bool Plugin::paramInfo(uint32_t index, clap_param_info_t* info) const {
    if (!info || index >= static_cast<uint32_t>(count)) return false;
    const ParameterInfo& described = fx->parameterInfo(static_cast<int32_t>(index));
    std::memset(info, 0, sizeof *info);
    info->id = index;
    // A parameter with named choices is a menu of them, its values the
    // entries 0..count-1 (see choices.h); any other is the 0..1 host value.
    uint32_t flags = 0;
    if (described.flags & kAutomatable) flags |= CLAP_PARAM_IS_AUTOMATABLE;
    copyUtf8(info->name, kClapNameSize, hostText(described.name));
    info->min_value = 0.0;
    if (isChoiceList(described)) {
        flags |= CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_ENUM;
        info->max_value = static_cast<double>(described.choiceCount - 1);
        info->default_value = static_cast<double>(nearestChoice(described, described.defaultValue));
    } else {
        info->max_value = 1.0;
        info->default_value = static_cast<double>(described.defaultValue);
    }
    info->flags = flags;
    return true;
}

bool Plugin::paramValue(clap_id id, double* value) {
    if (!value || id >= static_cast<uint32_t>(count)) return false;
    // What the effect holds, as a VST 2 host reads it back (a parameter that
    // reads the others may hold another value than the one sent); for a
    // list, the entry of the choice the effect shows (see heldChoice).
    const auto index = static_cast<int32_t>(id);
    if (isChoiceList(fx->parameterInfo(index)))
        *value = static_cast<double>(heldChoice(*fx, index));
    else
        *value = static_cast<double>(fx->getParameter(index));
    return true;
}

ValueTexts* Plugin::texts() {
    if (!valueTexts) {
        try {
            valueTexts = std::make_unique<ValueTexts>();
        } catch (...) {
            return nullptr;
        }
    }
    return valueTexts->valid() ? valueTexts.get() : nullptr;
}

// The texts: a list's entries by their labels, both ways; any other value
// as the effect shows it (ValueTexts), with the unit after it.
bool Plugin::valueToText(clap_id id, double value, char* buffer, uint32_t capacity) {
    if (!buffer || capacity == 0 || id >= static_cast<uint32_t>(count)) return false;
    const auto index = static_cast<int32_t>(id);
    const ParameterInfo& described = fx->parameterInfo(index);
    std::string text;
    int32_t choice = 0;
    if (isChoiceList(described)) {
        if (!choiceForNumber(described, value, choice)) return false;
        text = hostText(described.choices[choice].label);
    } else {
        ValueTexts* t = texts();
        if (!t || !t->display(*fx, index, value, text)) return false;
    }
    const std::string label = ValueTexts::label(*fx, index);
    if (!label.empty()) text += " " + label;
    copyUtf8(buffer, capacity, text);
    return true;
}

bool Plugin::textToValue(clap_id id, const char* text, double* value) {
    if (!text || !value || id >= static_cast<uint32_t>(count)) return false;
    const auto index = static_cast<int32_t>(id);
    if (isChoiceList(fx->parameterInfo(index))) {
        const int32_t choice = choiceNamed(*fx, index, text);
        if (choice < 0) return false;
        *value = static_cast<double>(choice);
        return true;
    }
    ValueTexts* t = texts();
    double parsed = 0.0;
    if (!t || !t->parse(*fx, index, text, parsed)) return false;
    *value = parsed;
    return true;
}

void Plugin::flush(const clap_input_events_t* in) {
    const uint32_t n = in && in->size && in->get ? in->size(in) : 0;
    for (uint32_t i = 0; i < n; ++i)
        if (const clap_event_header_t* event = in->get(in, i)) applyEvent(event);
    settle();
}

bool Plugin::save(const clap_ostream_t* stream) {
    if (!stream || !stream->write) return false;
    std::vector<uint8_t> bytes;
    try {
        const std::vector<uint8_t> state = fx->saveState();
        bytes.assign(kStateMagic, kStateMagic + 4);
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<uint8_t>(kStateVersion >> shift));
        bytes.insert(bytes.end(), state.begin(), state.end());
    } catch (...) {
        return false;
    }
    for (size_t done = 0; done < bytes.size();) {
        const int64_t written = stream->write(stream, bytes.data() + done, bytes.size() - done);
        if (written <= 0 || static_cast<uint64_t>(written) > bytes.size() - done) return false;
        done += static_cast<size_t>(written);
    }
    return true;
}

bool Plugin::load(const clap_istream_t* stream) {
    if (!stream || !stream->read) return false;
    std::vector<uint8_t> bytes;
    try {
        uint8_t chunk[4096];
        for (;;) {
            const int64_t got = stream->read(stream, chunk, sizeof chunk);
            if (got == 0) break;
            if (got < 0 || static_cast<uint64_t>(got) > sizeof chunk) return false;
            if (bytes.size() + static_cast<size_t>(got) > kStateLimit) return false;
            bytes.insert(bytes.end(), chunk, chunk + got);
        }
    } catch (...) {
        return false;
    }
    if (bytes.size() < kStateHeaderSize || std::memcmp(bytes.data(), kStateMagic, 4) != 0)
        return false;
    uint32_t version = 0;
    for (int b = 0; b < 4; ++b) version |= static_cast<uint32_t>(bytes[4 + b]) << (8 * b);
    if (version != kStateVersion) return false;
    if (!fx->loadState(bytes.data() + kStateHeaderSize, bytes.size() - kStateHeaderSize))
        return false;
    takeValues();
    note(HostNotices::kValues);
    return true;
}

bool Plugin::loadPreset(uint32_t kind, const char*, const char* key) {
    // The plug-in's own presets are its programs, by number.
    if (kind != CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN || !key || !*key) return false;
    int64_t program = 0;
    for (const char* c = key; *c; ++c) {
        if (*c < '0' || *c > '9' || program > 1000000) return false;
        program = program * 10 + (*c - '0');
    }
    if (program >= fx->numPrograms()) return false;
    fx->setProgram(static_cast<int32_t>(program));
    takeValues();
    note(HostNotices::kValues);
    return true;
}

// ---- the library's descriptor and factory -------------------------------------

namespace {

// The descriptor's feature words: an audio effect, the build's category
// word (MARUVANE_CLAP_CATEGORY) and the channel layout.
const char* const* features() {
    static const char* const list[] = {"audio-effect",
#ifdef MARUVANE_CLAP_CATEGORY
                                       MARUVANE_CLAP_CATEGORY,
#endif
                                       effectInfo().inputs == 2 ? "stereo" : "mono", nullptr};
    return list;
}

}  // namespace

const clap_plugin_descriptor_t* descriptor() {
    static const clap_plugin_descriptor_t d = {kClapVersion,
                                               MARUVANE_CLAP_ID,
                                               effectInfo().name,
                                               effectInfo().vendor,
                                               "",
                                               "",
                                               "",
                                               MARUVANE_CLAP_VERSION,
                                               "",
                                               features()};
    return &d;
}

const clap_plugin_t* create(const clap_host_t* host) {
    if (!host || !clapVersionIsCompatible(host->clap_version)) return nullptr;
    std::unique_ptr<Effect> effect(makeEffect());
    if (!effect) return nullptr;
    Plugin* plugin = nullptr;
    try {
        plugin = new Plugin(host, effect.get());
    } catch (...) {
        return nullptr;
    }
    effect.release();
    return plugin->record();
}

}  // namespace maruvane::clap
