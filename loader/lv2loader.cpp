// SPDX-License-Identifier: GPL-2.0-or-later
#include "lv2loader.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace maruvane {

namespace {

using DescriptorProc = const LV2_Descriptor* (*)(uint32_t);

std::string readText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream all;
    all << file.rdbuf();
    return all.str();
}

// The text between the first pair of double quotes on a line.
std::string firstQuoted(const std::string& line) {
    const size_t open = line.find('"');
    const size_t close = line.find('"', open + 1);
    return open == std::string::npos || close == std::string::npos
               ? ""
               : line.substr(open + 1, close - open - 1);
}

// The number after key on a line, read as a double and rounded to float as
// hosts read Turtle numbers.
float numberAfter(const std::string& line, const std::string& key) {
    const char* first = line.c_str() + line.find(key) + key.size();
    double value = 0.0;
    std::from_chars(first, line.c_str() + line.size(), value);
    return static_cast<float>(value);
}

bool has(const std::string& line, const char* text) { return line.find(text) != std::string::npos; }

}  // namespace

std::vector<Lv2Port> readLv2Ports(const std::string& bundle, const std::string& name) {
    std::vector<Lv2Port> ports;
    std::istringstream lines(readText(bundle + "/" + name + ".ttl"));
    std::string line;
    while (std::getline(lines, line)) {
        if (has(line, "lv2:InputPort") || has(line, "lv2:OutputPort")) {
            ports.emplace_back();
            ports.back().input = has(line, "lv2:InputPort");
            ports.back().audio = has(line, "lv2:AudioPort");
        }
        if (ports.empty()) continue;
        Lv2Port& port = ports.back();
        if (has(line, "lv2:index "))
            port.index = static_cast<uint32_t>(
                std::strtoul(line.c_str() + line.find("lv2:index ") + 10, nullptr, 10));
        if (has(line, "lv2:symbol ")) port.symbol = firstQuoted(line);
        if (has(line, "lv2:default ")) port.defaultValue = numberAfter(line, "lv2:default ");
        if (has(line, "lv2:reportsLatency")) port.latency = true;
        if (has(line, "rdfs:label ") && has(line, "rdf:value "))
            port.scalePoints.emplace_back(firstQuoted(line), numberAfter(line, "rdf:value "));
    }
    return ports;
}

std::vector<Lv2Preset> readLv2Presets(const std::string& bundle) {
    std::vector<Lv2Preset> presets;
    std::istringstream lines(readText(bundle + "/presets.ttl"));
    std::string line, symbol;
    while (std::getline(lines, line)) {
        if (line.rfind("<urn:", 0) == 0) {
            presets.emplace_back();
            presets.back().uri = line.substr(1, line.find('>') - 1);
        }
        if (presets.empty()) continue;
        if (has(line, "rdfs:label ")) presets.back().label = firstQuoted(line);
        if (has(line, "lv2:symbol ")) symbol = firstQuoted(line);
        if (has(line, "pset:value "))
            presets.back().values.emplace_back(symbol, numberAfter(line, "pset:value "));
    }
    return presets;
}

std::unique_ptr<Lv2Library> Lv2Library::open(const std::string& path, std::string& error) {
    std::unique_ptr<SharedLibrary> library = SharedLibrary::open(path, error);
    if (!library) return nullptr;
    const auto proc = library->function<DescriptorProc>("lv2_descriptor");
    if (!proc) {
        error = "'" + path + "' is not an LV2 plug-in: it has no function 'lv2_descriptor'";
        return nullptr;
    }
    const LV2_Descriptor* descriptor = proc(0);
    if (!descriptor) {
        error = "'" + path + "' describes no plug-in";
        return nullptr;
    }
    return std::unique_ptr<Lv2Library>(new Lv2Library(std::move(library), descriptor));
}

UridMap::UridMap() : map_{this, mapEntry}, feature_{LV2_URID__map, &map_} {}

LV2_URID UridMap::map(const char* uri) {
    for (size_t i = 0; i < uris_.size(); ++i)
        if (uris_[i] == uri) return static_cast<LV2_URID>(i + 1);
    uris_.emplace_back(uri);
    return static_cast<LV2_URID>(uris_.size());
}

LV2_URID UridMap::mapEntry(LV2_URID_Map_Handle handle, const char* uri) {
    return static_cast<UridMap*>(handle)->map(uri);
}

std::unique_ptr<Lv2Plugin> Lv2Plugin::create(const Lv2Library& library, double sampleRate,
                                             const std::string& bundlePath, bool withUridMap) {
    const LV2_Descriptor* descriptor = library.descriptor();
    std::unique_ptr<UridMap> map(withUridMap ? new UridMap() : nullptr);
    const LV2_Feature* features[] = {map ? map->feature() : nullptr, nullptr};
    LV2_Handle handle =
        descriptor->instantiate(descriptor, sampleRate, bundlePath.c_str(), features);
    if (!handle) return nullptr;
    return std::unique_ptr<Lv2Plugin>(new Lv2Plugin(descriptor, handle, std::move(map)));
}

const LV2_State_Interface* Lv2Plugin::stateInterface() const {
    if (!descriptor_->extension_data) return nullptr;
    return static_cast<const LV2_State_Interface*>(
        descriptor_->extension_data(LV2_STATE__interface));
}

LV2_State_Status Lv2Plugin::saveState(std::vector<Lv2StateValue>& values) {
    const LV2_State_Interface* state = stateInterface();
    if (!state) return LV2_STATE_ERR_NO_FEATURE;
    values.clear();
    auto store = [](LV2_State_Handle handle, uint32_t key, const void* value, size_t size,
                    uint32_t type, uint32_t flags) {
        auto* out = static_cast<std::vector<Lv2StateValue>*>(handle);
        const auto* bytes = static_cast<const uint8_t*>(value);
        out->push_back({key, type, flags, std::vector<uint8_t>(bytes, bytes + size)});
        return LV2_STATE_SUCCESS;
    };
    return state->save(handle_, store, &values, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr);
}

LV2_State_Status Lv2Plugin::restoreState(const std::vector<Lv2StateValue>& values) {
    const LV2_State_Interface* state = stateInterface();
    if (!state) return LV2_STATE_ERR_NO_FEATURE;
    auto retrieve = [](LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type,
                       uint32_t* flags) -> const void* {
        for (const Lv2StateValue& v : *static_cast<const std::vector<Lv2StateValue>*>(handle))
            if (v.key == key) {
                if (size) *size = v.bytes.size();
                if (type) *type = v.type;
                if (flags) *flags = v.flags;
                return v.bytes.data();
            }
        return nullptr;
    };
    return state->restore(handle_, retrieve, const_cast<std::vector<Lv2StateValue>*>(&values), 0,
                          nullptr);
}

void Lv2Plugin::activate() {
    if (descriptor_->activate) descriptor_->activate(handle_);
    active_ = true;
}

void Lv2Plugin::deactivate() {
    if (descriptor_->deactivate) descriptor_->deactivate(handle_);
    active_ = false;
}

Lv2Plugin::~Lv2Plugin() {
    if (active_) deactivate();
    descriptor_->cleanup(handle_);
}

}  // namespace maruvane
