// SPDX-License-Identifier: GPL-2.0-or-later
#include "claploader.h"

#include <cstring>

namespace maruvane {

namespace {

// Output events are not needed by anything the tests ask: taken and dropped.
bool CLAPCALL dropEvent(const clap_output_events_t*, const clap_event_header_t*) { return true; }
const clap_output_events_t kOutEvents = {nullptr, dropEvent};

struct Reading {
    const std::vector<uint8_t>* bytes;
    size_t at;
    size_t chunk;
};

int64_t CLAPCALL readBytes(const clap_istream_t* stream, void* buffer, uint64_t size) {
    auto* r = static_cast<Reading*>(stream->ctx);
    size_t n = r->bytes->size() - r->at;
    if (n > r->chunk) n = r->chunk;
    if (n > size) n = static_cast<size_t>(size);
    if (n > 0) std::memcpy(buffer, r->bytes->data() + r->at, n);
    r->at += n;
    return static_cast<int64_t>(n);
}

int64_t CLAPCALL writeBytes(const clap_ostream_t* stream, const void* buffer, uint64_t size) {
    auto* out = static_cast<std::vector<uint8_t>*>(stream->ctx);
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    out->insert(out->end(), bytes, bytes + size);
    return static_cast<int64_t>(size);
}

}  // namespace

// ---- library -------------------------------------------------------------------

std::unique_ptr<ClapLibrary> ClapLibrary::open(const std::string& path, std::string& error) {
    std::unique_ptr<SharedLibrary> library = SharedLibrary::open(path, error);
    if (!library) return nullptr;
    const auto* entry = library->function<const clap_plugin_entry_t*>("clap_entry");
    if (!entry) {
        error = path + ": no clap_entry: not a CLAP plug-in";
        return nullptr;
    }
    if (!clapVersionIsCompatible(entry->clap_version)) {
        error = path + ": CLAP version " + std::to_string(entry->clap_version.major) +
                " is not one this host speaks";
        return nullptr;
    }
    if (!entry->init || !entry->init(path.c_str())) {
        error = path + ": the entry's init failed";
        return nullptr;
    }
    const auto* factory =
        static_cast<const clap_plugin_factory_t*>(entry->get_factory(kClapPluginFactoryId));
    if (!factory) {
        entry->deinit();
        error = path + ": no plug-in factory";
        return nullptr;
    }
    return std::unique_ptr<ClapLibrary>(new ClapLibrary(std::move(library), entry, factory));
}

ClapLibrary::~ClapLibrary() {
    if (entry_ && entry_->deinit) entry_->deinit();
}

// ---- presets -------------------------------------------------------------------

namespace {

struct Indexing {
    std::vector<std::pair<uint32_t, std::string>> locations;  // kind, location ("" for none)
    std::vector<ClapPreset>* presets;
};

bool CLAPCALL declareFiletype(const clap_preset_discovery_indexer_t*,
                              const clap_preset_discovery_filetype_t*) {
    return true;
}
bool CLAPCALL declareLocation(const clap_preset_discovery_indexer_t* indexer,
                              const clap_preset_discovery_location_t* location) {
    auto* indexing = static_cast<Indexing*>(indexer->indexer_data);
    indexing->locations.push_back(
        {location->kind, location->location ? location->location : std::string()});
    return true;
}
bool CLAPCALL declareSoundpack(const clap_preset_discovery_indexer_t*,
                               const clap_preset_discovery_soundpack_t*) {
    return true;
}
const void* CLAPCALL indexerExtension(const clap_preset_discovery_indexer_t*, const char*) {
    return nullptr;
}

std::vector<ClapPreset>& presetsOf(const clap_preset_discovery_metadata_receiver_t* r) {
    return *static_cast<Indexing*>(r->receiver_data)->presets;
}
void CLAPCALL onError(const clap_preset_discovery_metadata_receiver_t*, int32_t, const char*) {}
bool CLAPCALL beginPreset(const clap_preset_discovery_metadata_receiver_t* r, const char* name,
                          const char* key) {
    ClapPreset preset;
    preset.name = name ? name : "";
    preset.loadKey = key ? key : "";
    presetsOf(r).push_back(preset);
    return true;
}
void CLAPCALL addPluginId(const clap_preset_discovery_metadata_receiver_t* r,
                          const clap_universal_plugin_id_t* id) {
    if (!presetsOf(r).empty() && id && id->abi && id->id)
        presetsOf(r).back().pluginIds.push_back(std::string(id->abi) + ":" + id->id);
}
void CLAPCALL setFlags(const clap_preset_discovery_metadata_receiver_t* r, uint32_t flags) {
    if (!presetsOf(r).empty()) presetsOf(r).back().flags = flags;
}
void CLAPCALL ignoreText(const clap_preset_discovery_metadata_receiver_t*, const char*) {}
void CLAPCALL ignoreTimes(const clap_preset_discovery_metadata_receiver_t*, clap_timestamp_t,
                          clap_timestamp_t) {}
void CLAPCALL ignorePair(const clap_preset_discovery_metadata_receiver_t*, const char*,
                         const char*) {}

}  // namespace

bool listClapPresets(const ClapLibrary& library, std::vector<ClapPreset>& presets,
                     std::string& error) {
    const auto* factory = static_cast<const clap_preset_discovery_factory_t*>(
        library.entry()->get_factory(kClapPresetDiscoveryFactoryId));
    if (!factory) {
        error = "no preset discovery factory";
        return false;
    }
    for (uint32_t i = 0; i < factory->count(factory); ++i) {
        const clap_preset_discovery_provider_descriptor_t* d = factory->get_descriptor(factory, i);
        if (!d || !d->id) {
            error = "provider " + std::to_string(i) + " has no descriptor";
            return false;
        }
        Indexing indexing{{}, &presets};
        const clap_preset_discovery_indexer_t indexer = {
            kClapVersion,    "maruvane tests", "Maruvane",      "", "1", &indexing, declareFiletype,
            declareLocation, declareSoundpack, indexerExtension};
        const clap_preset_discovery_provider_t* provider =
            factory->create(factory, &indexer, d->id);
        if (!provider || !provider->init(provider)) {
            if (provider) provider->destroy(provider);
            error = std::string("provider ") + d->id + " did not start";
            return false;
        }
        const clap_preset_discovery_metadata_receiver_t receiver = {
            &indexing,  onError,    beginPreset, addPluginId, ignoreText, setFlags,
            ignoreText, ignoreText, ignoreTimes, ignoreText,  ignorePair};
        bool ok = true;
        for (const auto& [kind, location] : indexing.locations)
            ok =
                ok && provider->get_metadata(
                          provider, kind, location.empty() ? nullptr : location.c_str(), &receiver);
        provider->destroy(provider);
        if (!ok) {
            error = std::string("provider ") + d->id + " gave no metadata";
            return false;
        }
    }
    return true;
}

// ---- events --------------------------------------------------------------------

ClapEvents::ClapEvents() : list_{this, sizeOf, get} {}

clap_event_param_value_t& ClapEvents::add(uint32_t time, clap_id id, double value) {
    clap_event_param_value_t e{};
    e.header.size = sizeof e;
    e.header.time = time;
    e.header.space_id = kClapCoreEventSpaceId;
    e.header.type = CLAP_EVENT_PARAM_VALUE;
    e.param_id = id;
    e.note_id = -1;
    e.port_index = -1;
    e.channel = -1;
    e.key = -1;
    e.value = value;
    addRaw(&e, sizeof e);
    return *reinterpret_cast<clap_event_param_value_t*>(events.back().get());
}

void ClapEvents::addRaw(const void* event, size_t size) {
    std::unique_ptr<double[]> storage(new double[(size + sizeof(double) - 1) / sizeof(double)]);
    std::memcpy(storage.get(), event, size);
    events.push_back(std::move(storage));
}

void ClapEvents::clear() { events.clear(); }

uint32_t CLAPCALL ClapEvents::sizeOf(const clap_input_events_t* list) {
    return static_cast<const ClapEvents*>(list->ctx)->size();
}

const clap_event_header_t* CLAPCALL ClapEvents::get(const clap_input_events_t* list,
                                                    uint32_t index) {
    const auto* self = static_cast<const ClapEvents*>(list->ctx);
    if (index >= self->events.size()) return nullptr;
    return reinterpret_cast<const clap_event_header_t*>(self->events[index].get());
}

// ---- plug-in -------------------------------------------------------------------

std::unique_ptr<ClapPlugin> ClapPlugin::create(const ClapLibrary& library, std::string& error,
                                               const std::string& id, bool strict) {
    const clap_plugin_factory_t* factory = library.factory();
    std::string wanted = id;
    if (wanted.empty()) {
        const clap_plugin_descriptor_t* d = factory->get_plugin_count(factory) > 0
                                                ? factory->get_plugin_descriptor(factory, 0)
                                                : nullptr;
        if (!d || !d->id) {
            error = "the factory lists no plug-in";
            return nullptr;
        }
        wanted = d->id;
    }
    std::unique_ptr<ClapPlugin> p(new ClapPlugin(strict));
    HostGate::Call held(*p->gate_, "create");
    p->host_.clap_version = kClapVersion;
    p->host_.host_data = p.get();
    p->host_.name = "maruvane tests";
    p->host_.vendor = "Maruvane";
    p->host_.url = "";
    p->host_.version = "1";
    p->host_.get_extension = hostExtension;
    p->host_.request_restart = requestRestart;
    p->host_.request_process = requestNothing;
    p->host_.request_callback = requestCallback;
    p->hostParams_ = {rescan, clear, requestFlush};
    p->plugin_ = factory->create_plugin(factory, &p->host_, wanted.c_str());
    if (!p->plugin_) {
        error = "create_plugin gave no plug-in for " + wanted;
        return nullptr;
    }
    if (!p->plugin_->init(p->plugin_)) {
        p->plugin_->destroy(p->plugin_);
        p->plugin_ = nullptr;
        error = "the plug-in's init failed";
        return nullptr;
    }
    const clap_plugin_t* plugin = p->plugin_;
    p->params_ =
        static_cast<const clap_plugin_params_t*>(plugin->get_extension(plugin, kClapExtParams));
    p->ports_ = static_cast<const clap_plugin_audio_ports_t*>(
        plugin->get_extension(plugin, kClapExtAudioPorts));
    p->latency_ =
        static_cast<const clap_plugin_latency_t*>(plugin->get_extension(plugin, kClapExtLatency));
    p->state_ =
        static_cast<const clap_plugin_state_t*>(plugin->get_extension(plugin, kClapExtState));
    p->presetLoad_ = static_cast<const clap_plugin_preset_load_t*>(
        plugin->get_extension(plugin, kClapExtPresetLoad));
    if (p->ports_) {
        clap_audio_port_info_t info;
        if (p->ports_->count(plugin, true) > 0 && p->ports_->get(plugin, 0, true, &info))
            p->inputChannels_ = info.channel_count;
        if (p->ports_->count(plugin, false) > 0 && p->ports_->get(plugin, 0, false, &info))
            p->outputChannels_ = info.channel_count;
    }
    return p;
}

ClapPlugin::~ClapPlugin() {
    if (!plugin_) return;
    deactivate();
    HostGate::Call held(*gate_, "destroy");
    plugin_->destroy(plugin_);
}

const void* CLAPCALL ClapPlugin::hostExtension(const clap_host_t* host, const char* id) {
    auto* self = static_cast<ClapPlugin*>(host->host_data);
    if (id && std::strcmp(id, kClapExtParams) == 0) return &self->hostParams_;
    return nullptr;
}

void CLAPCALL ClapPlugin::requestRestart(const clap_host_t* host) {
    auto* self = static_cast<ClapPlugin*>(host->host_data);
    self->gate_->callback("request_restart");
    ++self->restarts;
}

void CLAPCALL ClapPlugin::requestNothing(const clap_host_t* host) {
    static_cast<ClapPlugin*>(host->host_data)->gate_->callback("request_process");
}

void CLAPCALL ClapPlugin::requestCallback(const clap_host_t* host) {
    static_cast<ClapPlugin*>(host->host_data)->callbackAsked.store(true);
}

void CLAPCALL ClapPlugin::requestFlush(const clap_host_t* host) {
    static_cast<ClapPlugin*>(host->host_data)->gate_->callback("params request_flush");
}

void CLAPCALL ClapPlugin::rescan(const clap_host_t* host, uint32_t) {
    auto* self = static_cast<ClapPlugin*>(host->host_data);
    self->gate_->callback("params rescan");
    ++self->rescanCount;
}

void CLAPCALL ClapPlugin::clear(const clap_host_t* host, clap_id, uint32_t) {
    static_cast<ClapPlugin*>(host->host_data)->gate_->callback("params clear");
}

void ClapPlugin::idle() {
    if (callbackAsked.exchange(false)) plugin_->on_main_thread(plugin_);
}

bool ClapPlugin::activate(double sampleRate, uint32_t minFrames, uint32_t maxFrames) {
    HostGate::Call held(*gate_, "activate");
    active = plugin_->activate(plugin_, sampleRate, minFrames, maxFrames);
    return active;
}

void ClapPlugin::deactivate() {
    stopProcessing();
    HostGate::Call held(*gate_, "deactivate");
    if (active) plugin_->deactivate(plugin_);
    active = false;
}

bool ClapPlugin::startProcessing() {
    HostGate::Call held(*gate_, "start_processing");
    processing = plugin_->start_processing(plugin_);
    return processing;
}

void ClapPlugin::stopProcessing() {
    HostGate::Call held(*gate_, "stop_processing");
    if (processing) plugin_->stop_processing(plugin_);
    processing = false;
}

clap_process_status ClapPlugin::process(float* const* inputs, float* const* outputs,
                                        uint32_t frames, const ClapEvents* events) {
    HostGate::Call held(*gate_, "process");
    inBuffer = {};
    inBuffer.data32 = const_cast<float**>(inputs);
    inBuffer.channel_count = inputChannels_;
    outBuffer = {};
    outBuffer.data32 = const_cast<float**>(outputs);
    outBuffer.channel_count = outputChannels_;
    processRecord = {};
    processRecord.steady_time = -1;
    processRecord.frames_count = frames;
    processRecord.audio_inputs = &inBuffer;
    processRecord.audio_inputs_count = inputChannels_ > 0 ? 1 : 0;
    processRecord.audio_outputs = &outBuffer;
    processRecord.audio_outputs_count = outputChannels_ > 0 ? 1 : 0;
    processRecord.in_events = (events ? events : &noEvents)->list();
    processRecord.out_events = &kOutEvents;
    return plugin_->process(plugin_, &processRecord);
}

void ClapPlugin::flush(const ClapEvents& events) {
    HostGate::Call held(*gate_, "params flush");
    if (params_) params_->flush(plugin_, events.list(), &kOutEvents);
}

uint32_t ClapPlugin::paramCount() const {
    HostGate::Call held(*gate_, "params count");
    return params_ ? params_->count(plugin_) : 0;
}

bool ClapPlugin::paramInfo(uint32_t index, clap_param_info_t& info) const {
    HostGate::Call held(*gate_, "params get_info");
    return params_ && params_->get_info(plugin_, index, &info);
}

bool ClapPlugin::paramValue(clap_id id, double& value) const {
    HostGate::Call held(*gate_, "params get_value");
    return params_ && params_->get_value(plugin_, id, &value);
}

bool ClapPlugin::valueText(clap_id id, double value, std::string& text) const {
    HostGate::Call held(*gate_, "params value_to_text");
    char buffer[kClapNameSize] = {};
    if (!params_ || !params_->value_to_text(plugin_, id, value, buffer, sizeof buffer))
        return false;
    text = buffer;
    return true;
}

bool ClapPlugin::textValue(clap_id id, const std::string& text, double& value) const {
    HostGate::Call held(*gate_, "params text_to_value");
    return params_ && params_->text_to_value(plugin_, id, text.c_str(), &value);
}

uint32_t ClapPlugin::latency() const {
    HostGate::Call held(*gate_, "latency get");
    return latency_ ? latency_->get(plugin_) : 0;
}

bool ClapPlugin::saveState(std::vector<uint8_t>& bytes) const {
    HostGate::Call held(*gate_, "state save");
    bytes.clear();
    clap_ostream_t stream = {&bytes, writeBytes};
    return state_ && state_->save(plugin_, &stream);
}

bool ClapPlugin::loadState(const std::vector<uint8_t>& bytes, size_t chunk) const {
    HostGate::Call held(*gate_, "state load");
    Reading reading = {&bytes, 0, chunk};
    clap_istream_t stream = {&reading, readBytes};
    return state_ && state_->load(plugin_, &stream);
}

bool ClapPlugin::loadProgram(int32_t program) const {
    HostGate::Call held(*gate_, "preset-load from_location");
    const std::string key = std::to_string(program);
    return presetLoad_ && presetLoad_->from_location(plugin_, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN,
                                                     nullptr, key.c_str());
}

std::string clapText(const std::string& latin1) {
    std::string out;
    for (const char c : latin1) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out += c;
        } else {
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    const size_t first = out.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

bool clapValueOf(const ClapPlugin& clap, const Plugin& vst2, clap_id id, float value,
                 double& sent) {
    clap_param_info_t info{};
    if (!clap.paramInfo(id, info)) return false;
    const uint32_t menu = CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_ENUM;
    if ((info.flags & menu) != menu) {
        sent = static_cast<double>(value);
        return true;
    }
    const auto index = static_cast<int32_t>(id);
    vst2.setParameter(index, value);
    std::string shown = clapText(vst2.parameterDisplay(index));
    const std::string unit = clapText(vst2.parameterLabel(index));
    if (!unit.empty()) shown += " " + unit;
    for (double entry = info.min_value; entry <= info.max_value; entry += 1.0) {
        std::string text;
        if (clap.valueText(id, entry, text) && text == shown) {
            sent = entry;
            return true;
        }
    }
    return false;
}

}  // namespace maruvane
