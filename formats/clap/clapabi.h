// SPDX-License-Identifier: GPL-2.0-or-later
// The CLAP binary interface as this project speaks it, on both sides: the C
// records a CLAP host and a plug-in exchange, the ids of the factory and the
// extensions we implement, event types and flags. Written for this tree; the
// layouts follow the C rules of each target, which the static_asserts at the
// end pin for 32-bit and 64-bit builds (i386 aligns 64-bit members of a
// record to 4 bytes, Windows to 8: the asserts say where that moves a field).
//
// Every function pointer uses the C calling convention, said explicitly as
// __cdecl on Windows.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#define CLAPCALL __cdecl
#else
#define CLAPCALL
#endif

extern "C" {

// ---- versions and ids ----------------------------------------------------------

struct clap_version_t {
    uint32_t major;
    uint32_t minor;
    uint32_t revision;
};

// The interface version this build implements; a host of the same major
// version and not older than 1.0 can load it.
constexpr clap_version_t kClapVersion = {1, 2, 2};
inline bool clapVersionIsCompatible(const clap_version_t& v) { return v.major >= 1; }

typedef uint32_t clap_id;
constexpr clap_id kClapInvalidId = UINT32_MAX;

constexpr uint32_t kClapNameSize = 256;
constexpr uint32_t kClapPathSize = 1024;

// Factory and extension ids.
constexpr const char kClapPluginFactoryId[] = "clap.plugin-factory";
constexpr const char kClapExtAudioPorts[] = "clap.audio-ports";
constexpr const char kClapExtParams[] = "clap.params";
constexpr const char kClapExtLatency[] = "clap.latency";
constexpr const char kClapExtState[] = "clap.state";
constexpr const char kClapExtPresetLoad[] = "clap.preset-load";
constexpr const char kClapExtPresetLoadCompat[] = "clap.preset-load.draft/2";

constexpr const char kClapPortMono[] = "mono";
constexpr const char kClapPortStereo[] = "stereo";

// ---- host ----------------------------------------------------------------------

struct clap_host_t {
    clap_version_t clap_version;
    void* host_data;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    const void*(CLAPCALL* get_extension)(const clap_host_t* host, const char* extension_id);
    void(CLAPCALL* request_restart)(const clap_host_t* host);
    void(CLAPCALL* request_process)(const clap_host_t* host);
    void(CLAPCALL* request_callback)(const clap_host_t* host);
};

// ---- events --------------------------------------------------------------------

struct clap_event_header_t {
    uint32_t size;  // of the whole event, this header included
    uint32_t time;  // frame within the block
    uint16_t space_id;
    uint16_t type;
    uint32_t flags;
};

constexpr uint16_t kClapCoreEventSpaceId = 0;

enum : uint16_t {
    CLAP_EVENT_NOTE_ON = 0,
    CLAP_EVENT_NOTE_OFF = 1,
    CLAP_EVENT_NOTE_CHOKE = 2,
    CLAP_EVENT_NOTE_END = 3,
    CLAP_EVENT_NOTE_EXPRESSION = 4,
    CLAP_EVENT_PARAM_VALUE = 5,
    CLAP_EVENT_PARAM_MOD = 6,
    CLAP_EVENT_PARAM_GESTURE_BEGIN = 7,
    CLAP_EVENT_PARAM_GESTURE_END = 8,
    CLAP_EVENT_TRANSPORT = 9,
    CLAP_EVENT_MIDI = 10,
    CLAP_EVENT_MIDI_SYSEX = 11,
    CLAP_EVENT_MIDI2 = 12,
};

struct clap_event_param_value_t {
    clap_event_header_t header;
    clap_id param_id;
    void* cookie;
    int32_t note_id;  // -1: any
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double value;
};

struct clap_input_events_t {
    void* ctx;
    uint32_t(CLAPCALL* size)(const clap_input_events_t* list);
    const clap_event_header_t*(CLAPCALL* get)(const clap_input_events_t* list, uint32_t index);
};

struct clap_output_events_t {
    void* ctx;
    bool(CLAPCALL* try_push)(const clap_output_events_t* list, const clap_event_header_t* event);
};

// ---- processing ----------------------------------------------------------------

struct clap_audio_buffer_t {
    float** data32;
    double** data64;
    uint32_t channel_count;
    uint32_t latency;
    uint64_t constant_mask;
};

struct clap_event_transport_t;

struct clap_process_t {
    int64_t steady_time;  // -1 when unknown
    uint32_t frames_count;
    const clap_event_transport_t* transport;
    const clap_audio_buffer_t* audio_inputs;
    clap_audio_buffer_t* audio_outputs;
    uint32_t audio_inputs_count;
    uint32_t audio_outputs_count;
    const clap_input_events_t* in_events;
    const clap_output_events_t* out_events;
};

typedef int32_t clap_process_status;
enum : int32_t {
    CLAP_PROCESS_ERROR = 0,
    CLAP_PROCESS_CONTINUE = 1,
    CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2,
    CLAP_PROCESS_TAIL = 3,
    CLAP_PROCESS_SLEEP = 4,
};

// ---- plug-in and factory -------------------------------------------------------

struct clap_plugin_descriptor_t {
    clap_version_t clap_version;
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version;
    const char* description;
    const char* const* features;  // null-terminated list
};

struct clap_plugin_t {
    const clap_plugin_descriptor_t* desc;
    void* plugin_data;
    bool(CLAPCALL* init)(const clap_plugin_t* plugin);
    void(CLAPCALL* destroy)(const clap_plugin_t* plugin);
    bool(CLAPCALL* activate)(const clap_plugin_t* plugin, double sample_rate,
                             uint32_t min_frames_count, uint32_t max_frames_count);
    void(CLAPCALL* deactivate)(const clap_plugin_t* plugin);
    bool(CLAPCALL* start_processing)(const clap_plugin_t* plugin);
    void(CLAPCALL* stop_processing)(const clap_plugin_t* plugin);
    void(CLAPCALL* reset)(const clap_plugin_t* plugin);
    clap_process_status(CLAPCALL* process)(const clap_plugin_t* plugin,
                                           const clap_process_t* process);
    const void*(CLAPCALL* get_extension)(const clap_plugin_t* plugin, const char* id);
    void(CLAPCALL* on_main_thread)(const clap_plugin_t* plugin);
};

struct clap_plugin_factory_t {
    uint32_t(CLAPCALL* get_plugin_count)(const clap_plugin_factory_t* factory);
    const clap_plugin_descriptor_t*(CLAPCALL* get_plugin_descriptor)(
        const clap_plugin_factory_t* factory, uint32_t index);
    const clap_plugin_t*(CLAPCALL* create_plugin)(const clap_plugin_factory_t* factory,
                                                  const clap_host_t* host, const char* plugin_id);
};

// The record the library exports under the name clap_entry.
struct clap_plugin_entry_t {
    clap_version_t clap_version;
    bool(CLAPCALL* init)(const char* plugin_path);
    void(CLAPCALL* deinit)();
    const void*(CLAPCALL* get_factory)(const char* factory_id);
};

// ---- extension: audio ports ----------------------------------------------------

enum : uint32_t {
    CLAP_AUDIO_PORT_IS_MAIN = 1u << 0,
    CLAP_AUDIO_PORT_SUPPORTS_64BITS = 1u << 1,
    CLAP_AUDIO_PORT_PREFERS_64BITS = 1u << 2,
    CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE = 1u << 3,
};

struct clap_audio_port_info_t {
    clap_id id;
    char name[kClapNameSize];
    uint32_t flags;
    uint32_t channel_count;
    const char* port_type;
    clap_id in_place_pair;
};

struct clap_plugin_audio_ports_t {
    uint32_t(CLAPCALL* count)(const clap_plugin_t* plugin, bool is_input);
    bool(CLAPCALL* get)(const clap_plugin_t* plugin, uint32_t index, bool is_input,
                        clap_audio_port_info_t* info);
};

// ---- extension: parameters -----------------------------------------------------

enum : uint32_t {
    CLAP_PARAM_IS_STEPPED = 1u << 0,
    CLAP_PARAM_IS_PERIODIC = 1u << 1,
    CLAP_PARAM_IS_HIDDEN = 1u << 2,
    CLAP_PARAM_IS_READONLY = 1u << 3,
    CLAP_PARAM_IS_BYPASS = 1u << 4,
    CLAP_PARAM_IS_AUTOMATABLE = 1u << 5,
    CLAP_PARAM_REQUIRES_PROCESS = 1u << 15,
    CLAP_PARAM_IS_ENUM = 1u << 16,
};

// What a host's rescan call is told changed.
enum : uint32_t {
    CLAP_PARAM_RESCAN_VALUES = 1u << 0,
    CLAP_PARAM_RESCAN_TEXT = 1u << 1,
    CLAP_PARAM_RESCAN_INFO = 1u << 2,
    CLAP_PARAM_RESCAN_ALL = 1u << 3,
};

struct clap_param_info_t {
    clap_id id;
    uint32_t flags;
    void* cookie;
    char name[kClapNameSize];
    char module[kClapPathSize];
    double min_value;
    double max_value;
    double default_value;
};

struct clap_plugin_params_t {
    uint32_t(CLAPCALL* count)(const clap_plugin_t* plugin);
    bool(CLAPCALL* get_info)(const clap_plugin_t* plugin, uint32_t param_index,
                             clap_param_info_t* param_info);
    bool(CLAPCALL* get_value)(const clap_plugin_t* plugin, clap_id param_id, double* out_value);
    bool(CLAPCALL* value_to_text)(const clap_plugin_t* plugin, clap_id param_id, double value,
                                  char* out_buffer, uint32_t out_buffer_capacity);
    bool(CLAPCALL* text_to_value)(const clap_plugin_t* plugin, clap_id param_id,
                                  const char* param_value_text, double* out_value);
    void(CLAPCALL* flush)(const clap_plugin_t* plugin, const clap_input_events_t* in,
                          const clap_output_events_t* out);
};

struct clap_host_params_t {
    void(CLAPCALL* rescan)(const clap_host_t* host, uint32_t flags);
    void(CLAPCALL* clear)(const clap_host_t* host, clap_id param_id, uint32_t flags);
    void(CLAPCALL* request_flush)(const clap_host_t* host);
};

// ---- extension: latency --------------------------------------------------------

struct clap_plugin_latency_t {
    uint32_t(CLAPCALL* get)(const clap_plugin_t* plugin);
};

// ---- extension: state ----------------------------------------------------------

struct clap_istream_t {
    void* ctx;
    // Bytes read (0 at the end, negative on an error).
    int64_t(CLAPCALL* read)(const clap_istream_t* stream, void* buffer, uint64_t size);
};

struct clap_ostream_t {
    void* ctx;
    // Bytes written (negative on an error).
    int64_t(CLAPCALL* write)(const clap_ostream_t* stream, const void* buffer, uint64_t size);
};

struct clap_plugin_state_t {
    bool(CLAPCALL* save)(const clap_plugin_t* plugin, const clap_ostream_t* stream);
    bool(CLAPCALL* load)(const clap_plugin_t* plugin, const clap_istream_t* stream);
};

// ---- extension: preset load ----------------------------------------------------

enum : uint32_t {
    CLAP_PRESET_DISCOVERY_LOCATION_FILE = 0,
    CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN = 1,
};

struct clap_plugin_preset_load_t {
    bool(CLAPCALL* from_location)(const clap_plugin_t* plugin, uint32_t location_kind,
                                  const char* location, const char* load_key);
};

// ---- preset discovery factory --------------------------------------------------

constexpr const char kClapPresetDiscoveryFactoryId[] = "clap.preset-discovery-factory/2";
constexpr const char kClapPresetDiscoveryFactoryIdCompat[] =
    "clap.preset-discovery-factory/draft-2";

enum : uint32_t {
    CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT = 1u << 0,
    CLAP_PRESET_DISCOVERY_IS_USER_CONTENT = 1u << 1,
};

// Which plug-in a preset is for: the format ("clap") and the plug-in's id.
struct clap_universal_plugin_id_t {
    const char* abi;
    const char* id;
};

typedef uint64_t clap_timestamp_t;

struct clap_preset_discovery_metadata_receiver_t {
    void* receiver_data;
    void(CLAPCALL* on_error)(const clap_preset_discovery_metadata_receiver_t* receiver,
                             int32_t os_error, const char* error_message);
    // False: the provider stops calling this receiver.
    bool(CLAPCALL* begin_preset)(const clap_preset_discovery_metadata_receiver_t* receiver,
                                 const char* name, const char* load_key);
    void(CLAPCALL* add_plugin_id)(const clap_preset_discovery_metadata_receiver_t* receiver,
                                  const clap_universal_plugin_id_t* plugin_id);
    void(CLAPCALL* set_soundpack_id)(const clap_preset_discovery_metadata_receiver_t* receiver,
                                     const char* soundpack_id);
    void(CLAPCALL* set_flags)(const clap_preset_discovery_metadata_receiver_t* receiver,
                              uint32_t flags);
    void(CLAPCALL* add_creator)(const clap_preset_discovery_metadata_receiver_t* receiver,
                                const char* creator);
    void(CLAPCALL* set_description)(const clap_preset_discovery_metadata_receiver_t* receiver,
                                    const char* description);
    void(CLAPCALL* set_timestamps)(const clap_preset_discovery_metadata_receiver_t* receiver,
                                   clap_timestamp_t creation_time,
                                   clap_timestamp_t modification_time);
    void(CLAPCALL* add_feature)(const clap_preset_discovery_metadata_receiver_t* receiver,
                                const char* feature);
    void(CLAPCALL* add_extra_info)(const clap_preset_discovery_metadata_receiver_t* receiver,
                                   const char* key, const char* value);
};

struct clap_preset_discovery_filetype_t {
    const char* name;
    const char* description;
    const char* file_extension;
};

struct clap_preset_discovery_location_t {
    uint32_t flags;
    const char* name;
    uint32_t kind;
    const char* location;  // null for presets inside the plug-in
};

struct clap_preset_discovery_soundpack_t;

struct clap_preset_discovery_provider_descriptor_t {
    clap_version_t clap_version;
    const char* id;
    const char* name;
    const char* vendor;
};

struct clap_preset_discovery_provider_t {
    const clap_preset_discovery_provider_descriptor_t* desc;
    void* provider_data;
    bool(CLAPCALL* init)(const clap_preset_discovery_provider_t* provider);
    void(CLAPCALL* destroy)(const clap_preset_discovery_provider_t* provider);
    bool(CLAPCALL* get_metadata)(const clap_preset_discovery_provider_t* provider,
                                 uint32_t location_kind, const char* location,
                                 const clap_preset_discovery_metadata_receiver_t* receiver);
    const void*(CLAPCALL* get_extension)(const clap_preset_discovery_provider_t* provider,
                                         const char* extension_id);
};

struct clap_preset_discovery_indexer_t {
    clap_version_t clap_version;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    void* indexer_data;
    bool(CLAPCALL* declare_filetype)(const clap_preset_discovery_indexer_t* indexer,
                                     const clap_preset_discovery_filetype_t* filetype);
    bool(CLAPCALL* declare_location)(const clap_preset_discovery_indexer_t* indexer,
                                     const clap_preset_discovery_location_t* location);
    bool(CLAPCALL* declare_soundpack)(const clap_preset_discovery_indexer_t* indexer,
                                      const clap_preset_discovery_soundpack_t* soundpack);
    const void*(CLAPCALL* get_extension)(const clap_preset_discovery_indexer_t* indexer,
                                         const char* extension_id);
};

struct clap_preset_discovery_factory_t {
    uint32_t(CLAPCALL* count)(const clap_preset_discovery_factory_t* factory);
    const clap_preset_discovery_provider_descriptor_t*(CLAPCALL* get_descriptor)(
        const clap_preset_discovery_factory_t* factory, uint32_t index);
    const clap_preset_discovery_provider_t*(CLAPCALL* create)(
        const clap_preset_discovery_factory_t* factory,
        const clap_preset_discovery_indexer_t* indexer, const char* provider_id);
};

}  // extern "C"

// ---- layouts -------------------------------------------------------------------

static_assert(sizeof(clap_version_t) == 12, "");
static_assert(sizeof(clap_event_header_t) == 16, "");
static_assert(offsetof(clap_event_header_t, time) == 4, "");
static_assert(offsetof(clap_event_header_t, space_id) == 8, "");
static_assert(offsetof(clap_event_header_t, type) == 10, "");
static_assert(offsetof(clap_event_header_t, flags) == 12, "");
static_assert(sizeof(bool) == 1, "");

#if INTPTR_MAX == INT64_MAX
static_assert(sizeof(clap_plugin_entry_t) == 40, "");
static_assert(offsetof(clap_plugin_entry_t, init) == 16, "");
static_assert(offsetof(clap_plugin_entry_t, get_factory) == 32, "");
static_assert(sizeof(clap_host_t) == 88, "");
static_assert(offsetof(clap_host_t, host_data) == 16, "");
static_assert(offsetof(clap_host_t, get_extension) == 56, "");
static_assert(offsetof(clap_host_t, request_callback) == 80, "");
static_assert(sizeof(clap_plugin_descriptor_t) == 88, "");
static_assert(offsetof(clap_plugin_descriptor_t, id) == 16, "");
static_assert(offsetof(clap_plugin_descriptor_t, description) == 72, "");
static_assert(offsetof(clap_plugin_descriptor_t, features) == 80, "");
static_assert(sizeof(clap_plugin_t) == 96, "");
static_assert(offsetof(clap_plugin_t, process) == 72, "");
static_assert(offsetof(clap_plugin_t, on_main_thread) == 88, "");
static_assert(sizeof(clap_plugin_factory_t) == 24, "");
static_assert(sizeof(clap_process_t) == 64, "");
static_assert(offsetof(clap_process_t, frames_count) == 8, "");
static_assert(offsetof(clap_process_t, transport) == 16, "");
static_assert(offsetof(clap_process_t, audio_inputs) == 24, "");
static_assert(offsetof(clap_process_t, audio_outputs) == 32, "");
static_assert(offsetof(clap_process_t, audio_inputs_count) == 40, "");
static_assert(offsetof(clap_process_t, audio_outputs_count) == 44, "");
static_assert(offsetof(clap_process_t, in_events) == 48, "");
static_assert(offsetof(clap_process_t, out_events) == 56, "");
static_assert(sizeof(clap_audio_buffer_t) == 32, "");
static_assert(offsetof(clap_audio_buffer_t, channel_count) == 16, "");
static_assert(offsetof(clap_audio_buffer_t, latency) == 20, "");
static_assert(offsetof(clap_audio_buffer_t, constant_mask) == 24, "");
static_assert(sizeof(clap_event_param_value_t) == 56, "");
static_assert(offsetof(clap_event_param_value_t, param_id) == 16, "");
static_assert(offsetof(clap_event_param_value_t, cookie) == 24, "");
static_assert(offsetof(clap_event_param_value_t, note_id) == 32, "");
static_assert(offsetof(clap_event_param_value_t, port_index) == 36, "");
static_assert(offsetof(clap_event_param_value_t, channel) == 38, "");
static_assert(offsetof(clap_event_param_value_t, key) == 40, "");
static_assert(offsetof(clap_event_param_value_t, value) == 48, "");
static_assert(sizeof(clap_input_events_t) == 24, "");
static_assert(sizeof(clap_output_events_t) == 16, "");
static_assert(sizeof(clap_audio_port_info_t) == 288, "");
static_assert(offsetof(clap_audio_port_info_t, name) == 4, "");
static_assert(offsetof(clap_audio_port_info_t, flags) == 260, "");
static_assert(offsetof(clap_audio_port_info_t, channel_count) == 264, "");
static_assert(offsetof(clap_audio_port_info_t, port_type) == 272, "");
static_assert(offsetof(clap_audio_port_info_t, in_place_pair) == 280, "");
static_assert(sizeof(clap_param_info_t) == 1320, "");
static_assert(offsetof(clap_param_info_t, flags) == 4, "");
static_assert(offsetof(clap_param_info_t, cookie) == 8, "");
static_assert(offsetof(clap_param_info_t, name) == 16, "");
static_assert(offsetof(clap_param_info_t, module) == 272, "");
static_assert(offsetof(clap_param_info_t, min_value) == 1296, "");
static_assert(offsetof(clap_param_info_t, max_value) == 1304, "");
static_assert(offsetof(clap_param_info_t, default_value) == 1312, "");
static_assert(sizeof(clap_plugin_params_t) == 48, "");
static_assert(sizeof(clap_istream_t) == 16, "");
static_assert(sizeof(clap_ostream_t) == 16, "");
static_assert(sizeof(clap_preset_discovery_metadata_receiver_t) == 88, "");
static_assert(offsetof(clap_preset_discovery_metadata_receiver_t, set_timestamps) == 64, "");
static_assert(offsetof(clap_preset_discovery_metadata_receiver_t, add_extra_info) == 80, "");
static_assert(sizeof(clap_preset_discovery_location_t) == 32, "");
static_assert(offsetof(clap_preset_discovery_location_t, name) == 8, "");
static_assert(offsetof(clap_preset_discovery_location_t, kind) == 16, "");
static_assert(offsetof(clap_preset_discovery_location_t, location) == 24, "");
static_assert(sizeof(clap_preset_discovery_provider_descriptor_t) == 40, "");
static_assert(offsetof(clap_preset_discovery_provider_descriptor_t, id) == 16, "");
static_assert(sizeof(clap_preset_discovery_provider_t) == 48, "");
static_assert(sizeof(clap_preset_discovery_indexer_t) == 88, "");
static_assert(offsetof(clap_preset_discovery_indexer_t, indexer_data) == 48, "");
static_assert(offsetof(clap_preset_discovery_indexer_t, get_extension) == 80, "");
static_assert(sizeof(clap_preset_discovery_factory_t) == 24, "");
#elif INTPTR_MAX == INT32_MAX
static_assert(sizeof(clap_preset_discovery_metadata_receiver_t) == 44, "");
static_assert(offsetof(clap_preset_discovery_metadata_receiver_t, set_timestamps) == 32, "");
static_assert(offsetof(clap_preset_discovery_metadata_receiver_t, add_extra_info) == 40, "");
static_assert(sizeof(clap_preset_discovery_location_t) == 16, "");
static_assert(offsetof(clap_preset_discovery_location_t, kind) == 8, "");
static_assert(offsetof(clap_preset_discovery_location_t, location) == 12, "");
static_assert(sizeof(clap_preset_discovery_provider_descriptor_t) == 24, "");
static_assert(offsetof(clap_preset_discovery_provider_descriptor_t, id) == 12, "");
static_assert(sizeof(clap_preset_discovery_provider_t) == 24, "");
static_assert(sizeof(clap_preset_discovery_indexer_t) == 48, "");
static_assert(offsetof(clap_preset_discovery_indexer_t, indexer_data) == 28, "");
static_assert(offsetof(clap_preset_discovery_indexer_t, get_extension) == 44, "");
static_assert(sizeof(clap_preset_discovery_factory_t) == 12, "");
static_assert(sizeof(clap_plugin_entry_t) == 24, "");
static_assert(offsetof(clap_plugin_entry_t, init) == 12, "");
static_assert(offsetof(clap_plugin_entry_t, get_factory) == 20, "");
static_assert(sizeof(clap_host_t) == 48, "");
static_assert(offsetof(clap_host_t, host_data) == 12, "");
static_assert(offsetof(clap_host_t, get_extension) == 32, "");
static_assert(offsetof(clap_host_t, request_callback) == 44, "");
static_assert(sizeof(clap_plugin_descriptor_t) == 48, "");
static_assert(offsetof(clap_plugin_descriptor_t, id) == 12, "");
static_assert(offsetof(clap_plugin_descriptor_t, description) == 40, "");
static_assert(offsetof(clap_plugin_descriptor_t, features) == 44, "");
static_assert(sizeof(clap_plugin_t) == 48, "");
static_assert(offsetof(clap_plugin_t, process) == 36, "");
static_assert(offsetof(clap_plugin_t, on_main_thread) == 44, "");
static_assert(sizeof(clap_plugin_factory_t) == 12, "");
static_assert(sizeof(clap_process_t) == 40, "");
static_assert(offsetof(clap_process_t, frames_count) == 8, "");
static_assert(offsetof(clap_process_t, transport) == 12, "");
static_assert(offsetof(clap_process_t, audio_inputs) == 16, "");
static_assert(offsetof(clap_process_t, audio_outputs) == 20, "");
static_assert(offsetof(clap_process_t, audio_inputs_count) == 24, "");
static_assert(offsetof(clap_process_t, audio_outputs_count) == 28, "");
static_assert(offsetof(clap_process_t, in_events) == 32, "");
static_assert(offsetof(clap_process_t, out_events) == 36, "");
static_assert(sizeof(clap_audio_buffer_t) == 24, "");
static_assert(offsetof(clap_audio_buffer_t, channel_count) == 8, "");
static_assert(offsetof(clap_audio_buffer_t, latency) == 12, "");
static_assert(offsetof(clap_audio_buffer_t, constant_mask) == 16, "");
static_assert(offsetof(clap_event_param_value_t, param_id) == 16, "");
static_assert(offsetof(clap_event_param_value_t, cookie) == 20, "");
static_assert(offsetof(clap_event_param_value_t, note_id) == 24, "");
static_assert(offsetof(clap_event_param_value_t, port_index) == 28, "");
static_assert(offsetof(clap_event_param_value_t, channel) == 30, "");
static_assert(offsetof(clap_event_param_value_t, key) == 32, "");
static_assert(sizeof(clap_input_events_t) == 12, "");
static_assert(sizeof(clap_output_events_t) == 8, "");
static_assert(sizeof(clap_audio_port_info_t) == 276, "");
static_assert(offsetof(clap_audio_port_info_t, flags) == 260, "");
static_assert(offsetof(clap_audio_port_info_t, channel_count) == 264, "");
static_assert(offsetof(clap_audio_port_info_t, port_type) == 268, "");
static_assert(offsetof(clap_audio_port_info_t, in_place_pair) == 272, "");
static_assert(offsetof(clap_param_info_t, cookie) == 8, "");
static_assert(offsetof(clap_param_info_t, name) == 12, "");
static_assert(offsetof(clap_param_info_t, module) == 268, "");
static_assert(sizeof(clap_plugin_params_t) == 24, "");
static_assert(sizeof(clap_istream_t) == 8, "");
static_assert(sizeof(clap_ostream_t) == 8, "");
#if defined(_WIN32)
// Windows aligns doubles in records to 8 bytes on 32-bit targets too.
static_assert(sizeof(clap_event_param_value_t) == 48, "");
static_assert(offsetof(clap_event_param_value_t, value) == 40, "");
static_assert(sizeof(clap_param_info_t) == 1320, "");
static_assert(offsetof(clap_param_info_t, min_value) == 1296, "");
static_assert(offsetof(clap_param_info_t, default_value) == 1312, "");
#else
// The i386 System V rules align doubles in records to 4 bytes.
static_assert(sizeof(clap_event_param_value_t) == 44, "");
static_assert(offsetof(clap_event_param_value_t, value) == 36, "");
static_assert(sizeof(clap_param_info_t) == 1316, "");
static_assert(offsetof(clap_param_info_t, min_value) == 1292, "");
static_assert(offsetof(clap_param_info_t, default_value) == 1308, "");
#endif
#else
#error "unsupported pointer size"
#endif
