// SPDX-License-Identifier: GPL-2.0-or-later
// The host side of LV2, as far as the tests and the benchmark need it: load
// a bundle's binary, find its descriptor and drive one instance (instantiate,
// connect, activate, run, deactivate, cleanup) as an LV2 host does.
#pragma once

#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sharedlibrary.h"

namespace maruvane {

// The file name of a plug-in's LV2 binary in its bundle: NAME.so or NAME.dll.
inline std::string lv2BinaryName(const std::string& name) { return libraryFileName(name); }

// What a bundle's Turtle files say about each port and preset, read the way
// a host reads them. Only for the files this project writes (one statement
// per line); empty when they cannot be read.
struct Lv2Port {
    uint32_t index = 0;
    std::string symbol;
    bool input = false, audio = false;
    float defaultValue = 0.0f;
    bool latency = false;                                    // lv2:reportsLatency
    std::vector<std::pair<std::string, float>> scalePoints;  // label, value
};
// The ports of plug-in NAME in the bundle folder BUNDLE (from NAME.ttl).
std::vector<Lv2Port> readLv2Ports(const std::string& bundle, const std::string& name);

struct Lv2Preset {
    std::string uri, label;
    std::vector<std::pair<std::string, float>> values;  // symbol, value
};
std::vector<Lv2Preset> readLv2Presets(const std::string& bundle);

class Lv2Library {
public:
    // Loads the binary at path and takes its first descriptor; on failure
    // returns null and sets error to one line saying why.
    static std::unique_ptr<Lv2Library> open(const std::string& path, std::string& error);

    Lv2Library(const Lv2Library&) = delete;
    Lv2Library& operator=(const Lv2Library&) = delete;

    const LV2_Descriptor* descriptor() const { return descriptor_; }

private:
    Lv2Library(std::unique_ptr<SharedLibrary> library, const LV2_Descriptor* descriptor)
        : library_(std::move(library)), descriptor_(descriptor) {}
    std::unique_ptr<SharedLibrary> library_;
    const LV2_Descriptor* descriptor_;
};

// A host's URID map: each URI its own number from 1, kept as long as the map.
class UridMap {
public:
    UridMap();
    UridMap(const UridMap&) = delete;
    UridMap& operator=(const UridMap&) = delete;
    LV2_URID map(const char* uri);
    const LV2_Feature* feature() const { return &feature_; }

private:
    static LV2_URID mapEntry(LV2_URID_Map_Handle handle, const char* uri);
    std::vector<std::string> uris_;
    LV2_URID_Map map_;
    LV2_Feature feature_;
};

// One property as the state extension stores it.
struct Lv2StateValue {
    LV2_URID key = 0, type = 0;
    uint32_t flags = 0;
    std::vector<uint8_t> bytes;
};

// One instance, deactivated (when active) and cleaned up on destruction.
class Lv2Plugin {
public:
    // Null when the plug-in's instantiate gives none. With a URID map the
    // instance is offered urid:map, as hosts offer it.
    static std::unique_ptr<Lv2Plugin> create(const Lv2Library& library, double sampleRate,
                                             const std::string& bundlePath,
                                             bool withUridMap = true);
    ~Lv2Plugin();

    Lv2Plugin(const Lv2Plugin&) = delete;
    Lv2Plugin& operator=(const Lv2Plugin&) = delete;

    void connect(uint32_t port, void* data) { descriptor_->connect_port(handle_, port, data); }
    void activate();
    void run(uint32_t frames) { descriptor_->run(handle_, frames); }
    void deactivate();

    // The state extension, as a host saving and reopening a session uses it:
    // save gives the properties stored, restore offers the given ones (none
    // for a reset). Both answer the plug-in's status; LV2_STATE_ERR_NO_FEATURE
    // also when the plug-in has no state interface.
    LV2_State_Status saveState(std::vector<Lv2StateValue>& values);
    LV2_State_Status restoreState(const std::vector<Lv2StateValue>& values);
    UridMap* uridMap() { return map_.get(); }

private:
    Lv2Plugin(const LV2_Descriptor* descriptor, LV2_Handle handle, std::unique_ptr<UridMap> map)
        : descriptor_(descriptor), handle_(handle), map_(std::move(map)) {}
    const LV2_State_Interface* stateInterface() const;
    const LV2_Descriptor* descriptor_;
    LV2_Handle handle_;
    std::unique_ptr<UridMap> map_;
    bool active_ = false;
};

}  // namespace maruvane
