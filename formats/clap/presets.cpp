// SPDX-License-Identifier: GPL-2.0-or-later
#include "presets.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "clapplugin.h"
#include "valuetext.h"

namespace maruvane::clap {

namespace {

// The one provider of the library: the plug-in's programs, inside the
// plug-in, each loaded by its number through preset-load.
const clap_preset_discovery_provider_descriptor_t* providerDescriptor() {
    static const std::string id = std::string(descriptor()->id) + ".programs";
    static const std::string name = std::string(effectInfo().name) + " programs";
    static const clap_preset_discovery_provider_descriptor_t d = {
        kClapVersion, id.c_str(), name.c_str(), effectInfo().vendor};
    return &d;
}

struct Provider {
    clap_preset_discovery_provider_t record;
    const clap_preset_discovery_indexer_t* indexer;
};

bool CLAPCALL providerInit(const clap_preset_discovery_provider_t* p) {
    const auto* provider = static_cast<const Provider*>(p->provider_data);
    const clap_preset_discovery_indexer_t* indexer = provider->indexer;
    if (!indexer->declare_location) return false;
    const clap_preset_discovery_location_t location = {
        CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT, providerDescriptor()->name,
        CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr};
    return indexer->declare_location(indexer, &location);
}

void CLAPCALL providerDestroy(const clap_preset_discovery_provider_t* p) {
    delete static_cast<Provider*>(p->provider_data);
}

// Every program, by name, with its number as the load key.
bool CLAPCALL providerMetadata(const clap_preset_discovery_provider_t*, uint32_t kind, const char*,
                               const clap_preset_discovery_metadata_receiver_t* r) {
    if (kind != CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN || !r || !r->begin_preset) return false;
    std::vector<std::string> names;
    try {
        names = programNames();
    } catch (...) {
        return false;  // out of memory
    }
    if (names.empty()) return false;
    const clap_universal_plugin_id_t plugin = {"clap", descriptor()->id};
    for (size_t program = 0; program < names.size(); ++program) {
        const std::string key = std::to_string(program);
        if (!r->begin_preset(r, hostText(names[program].c_str()).c_str(), key.c_str())) break;
        if (r->add_plugin_id) r->add_plugin_id(r, &plugin);
        if (r->set_flags) r->set_flags(r, CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT);
    }
    return true;
}

const void* CLAPCALL providerExtension(const clap_preset_discovery_provider_t*, const char*) {
    return nullptr;
}

uint32_t CLAPCALL providerCount(const clap_preset_discovery_factory_t* f) { return f ? 1u : 0u; }

const clap_preset_discovery_provider_descriptor_t* CLAPCALL
providerDescriptorAt(const clap_preset_discovery_factory_t* f, uint32_t index) {
    return f && index == 0 ? providerDescriptor() : nullptr;
}

const clap_preset_discovery_provider_t* CLAPCALL
createProvider(const clap_preset_discovery_factory_t* f,
               const clap_preset_discovery_indexer_t* indexer, const char* id) {
    if (!f || !indexer || !id || std::strcmp(id, providerDescriptor()->id) != 0) return nullptr;
    Provider* provider = new (std::nothrow) Provider;
    if (!provider) return nullptr;
    provider->record = {providerDescriptor(), provider,         providerInit,
                        providerDestroy,      providerMetadata, providerExtension};
    provider->indexer = indexer;
    return &provider->record;
}

const clap_preset_discovery_factory_t kFactory = {providerCount, providerDescriptorAt,
                                                  createProvider};

}  // namespace

const clap_preset_discovery_factory_t* presetDiscoveryFactory() { return &kFactory; }

}  // namespace maruvane::clap
