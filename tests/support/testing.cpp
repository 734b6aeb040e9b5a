#include "testing.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace testing_support {

std::vector<std::string> builtPlugins() {
    std::vector<std::string> names;
    std::stringstream list(MARUVANE_PLUGIN_LIST);
    std::string name;
    while (std::getline(list, name, ','))
        if (!name.empty()) names.push_back(name);
    return names;
}

std::string pluginPath(const std::string& name) {
    return std::string(MARUVANE_VST_DIR) + "/" + maruvane::pluginFileName(name);
}

LoadedPlugin load(const std::string& name) {
    LoadedPlugin loaded;
    std::string error;
    loaded.library = maruvane::PluginLibrary::open(pluginPath(name), error);
    if (!loaded.library) {
        ADD_FAILURE() << error;
        return loaded;
    }
    loaded.plugin = maruvane::Plugin::create(*loaded.library, error);
    if (!loaded.plugin) ADD_FAILURE() << error;
    return loaded;
}

std::vector<float> noise(size_t count, uint32_t seed, float amplitude) {
    std::vector<float> out(count);
    uint32_t state = seed ? seed : 1u;
    for (auto& sample : out) {
        xorshift(state);
        // 24 random bits to a float in [-1, 1).
        const float unit = static_cast<float>(state >> 8) * (1.0f / 8388608.0f) - 1.0f;
        sample = unit * amplitude;
    }
    return out;
}

std::string lv2BundlePath(const std::string& name) {
    return std::string(MARUVANE_LV2_DIR) + "/" + name + ".lv2";
}

std::string lv2BinaryPath(const std::string& name) {
    return lv2BundlePath(name) + "/" + maruvane::lv2BinaryName(name);
}

std::string readText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream all;
    all << file.rdbuf();
    return all.str();
}

namespace {

// The text between the first pair of double quotes on a line.
std::string firstQuoted(const std::string& line) {
    const size_t open = line.find('"');
    const size_t close = line.find('"', open + 1);
    return open == std::string::npos || close == std::string::npos ? "" : line.substr(open + 1, close - open - 1);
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

std::vector<Lv2Port> readLv2Ports(const std::string& name) {
    std::vector<Lv2Port> ports;
    std::istringstream lines(readText(lv2BundlePath(name) + "/" + name + ".ttl"));
    std::string line;
    while (std::getline(lines, line)) {
        if (has(line, "lv2:InputPort") || has(line, "lv2:OutputPort")) {
            ports.emplace_back();
            ports.back().input = has(line, "lv2:InputPort");
            ports.back().audio = has(line, "lv2:AudioPort");
        }
        if (ports.empty()) continue;
        Lv2Port& port = ports.back();
        if (has(line, "lv2:index ")) port.index = static_cast<uint32_t>(std::strtoul(line.c_str() + line.find("lv2:index ") + 10, nullptr, 10));
        if (has(line, "lv2:symbol ")) port.symbol = firstQuoted(line);
        if (has(line, "lv2:default ")) {
            port.hasDefault = true;
            port.defaultValue = numberAfter(line, "lv2:default ");
        }
        if (has(line, "lv2:reportsLatency")) port.latency = true;
        if (has(line, "rdfs:label ") && has(line, "rdf:value "))
            port.scalePoints.emplace_back(firstQuoted(line), numberAfter(line, "rdf:value "));
    }
    return ports;
}

std::vector<Lv2Preset> readLv2Presets(const std::string& name) {
    std::vector<Lv2Preset> presets;
    std::istringstream lines(readText(lv2BundlePath(name) + "/presets.ttl"));
    std::string line, symbol;
    while (std::getline(lines, line)) {
        if (line.rfind("<urn:", 0) == 0) {
            presets.emplace_back();
            presets.back().uri = line.substr(1, line.find('>') - 1);
        }
        if (presets.empty()) continue;
        if (has(line, "rdfs:label ")) presets.back().label = firstQuoted(line);
        if (has(line, "lv2:symbol ")) symbol = firstQuoted(line);
        if (has(line, "pset:value ")) presets.back().values.emplace_back(symbol, numberAfter(line, "pset:value "));
    }
    return presets;
}

LoadedLv2 loadLv2(const std::string& name, double sampleRate) {
    LoadedLv2 loaded;
    std::string error;
    loaded.library = maruvane::Lv2Library::open(lv2BinaryPath(name), error);
    if (!loaded.library) {
        ADD_FAILURE() << error;
        return loaded;
    }
    loaded.plugin = maruvane::Lv2Plugin::create(*loaded.library, sampleRate, lv2BundlePath(name) + "/");
    if (!loaded.plugin) ADD_FAILURE() << name << ": instantiate gave no instance";
    return loaded;
}

}  // namespace testing_support
