// SPDX-License-Identifier: GPL-2.0-or-later
// The one symbol every CLAP library exports: clap_entry, the record through
// which a host reaches the plug-in factory. The library holds one plug-in,
// the effect it is built with.
#include <cstring>

#include "clapplugin.h"
#include "presets.h"

namespace {

uint32_t CLAPCALL pluginCount(const clap_plugin_factory_t* factory) { return factory ? 1u : 0u; }

const clap_plugin_descriptor_t* CLAPCALL pluginDescriptor(const clap_plugin_factory_t* factory,
                                                          uint32_t index) {
    return factory && index == 0 ? maruvane::clap::descriptor() : nullptr;
}

const clap_plugin_t* CLAPCALL createPlugin(const clap_plugin_factory_t* factory,
                                           const clap_host_t* host, const char* id) {
    if (!factory || !id || std::strcmp(id, maruvane::clap::descriptor()->id) != 0) return nullptr;
    return maruvane::clap::create(host);
}

const clap_plugin_factory_t kFactory = {pluginCount, pluginDescriptor, createPlugin};

bool CLAPCALL entryInit(const char*) { return true; }
void CLAPCALL entryDeinit() {}
const void* CLAPCALL entryFactory(const char* id) {
    if (!id) return nullptr;
    if (std::strcmp(id, kClapPluginFactoryId) == 0) return &kFactory;
    if (std::strcmp(id, kClapPresetDiscoveryFactoryId) == 0 ||
        std::strcmp(id, kClapPresetDiscoveryFactoryIdCompat) == 0)
        return maruvane::clap::presetDiscoveryFactory();
    return nullptr;
}

}  // namespace

extern "C" {
#ifdef _WIN32
extern const clap_plugin_entry_t clap_entry;
#else
extern __attribute__((visibility("default"))) const clap_plugin_entry_t clap_entry;
#endif
const clap_plugin_entry_t clap_entry = {kClapVersion, entryInit, entryDeinit, entryFactory};
}
