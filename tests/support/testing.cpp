// SPDX-License-Identifier: GPL-2.0-or-later
#include "testing.h"

#include <gtest/gtest.h>

#include <cstdio>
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

bool loadableHere(const std::string& path) {
    // The ELF header: the magic, the word size (EI_CLASS, byte 4: 1 for 32
    // bits, 2 for 64) and the machine (e_machine, little-endian at byte 18).
#if defined(__x86_64__)
    const unsigned machine = 62;
#elif defined(__i386__)
    const unsigned machine = 3;
#elif defined(__aarch64__)
    const unsigned machine = 183;
#else
    const unsigned machine = 0;  // no ELF target: nothing loads
#endif
    unsigned char header[20] = {};
    std::ifstream in(path, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return false;
    const unsigned wordClass = sizeof(void*) == 8 ? 2u : 1u;
    return std::memcmp(header,
                       "\x7f"
                       "ELF",
                       4) == 0 &&
           header[4] == wordClass && (header[18] | header[19] << 8) == machine && machine != 0;
}

std::string whyNotUsable(const std::string& path, const std::string& package) {
    if (!std::ifstream(path, std::ios::binary).good())
        return path + " is not installed (Debian package " + package +
               ", which scripts/install.sh installs)";
#if defined(_WIN32)
    return path + ": no Debian package on this target";
#else
    // dpkg-query -S prints "OWNER[, OWNER...]: PATH", each owner PACKAGE or
    // PACKAGE:ARCH, and "... diversion ... from: PATH" where a file other
    // than the owner's has taken the place (unless the package diverts it
    // itself).
    std::string answer;
    if (FILE* query = popen(("dpkg-query -S '" + path + "' 2>/dev/null").c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, query)) answer += buffer;
        pclose(query);
    }
    const std::string tail = ": " + path, from = " from";
    bool owned = false, diverted = false;
    std::istringstream lines(answer);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.size() <= tail.size() ||
            line.compare(line.size() - tail.size(), tail.size(), tail) != 0)
            continue;
        const std::string owners = line.substr(0, line.size() - tail.size());
        if (owners.size() > from.size() &&
            owners.compare(owners.size() - from.size(), from.size(), from) == 0) {
            diverted = diverted || owners != "diversion by " + package + from;
            continue;
        }
        std::istringstream list(owners);
        std::string owner;
        while (std::getline(list, owner, ',')) {
            owner.erase(0, owner.find_first_not_of(' '));
            owned = owned || owner == package || owner.rfind(package + ":", 0) == 0;
        }
    }
    if (!owned || diverted)
        return path + " is not the file Debian's " + package + " installed there";
    if (!loadableHere(path)) return path + " is built for another architecture than this test";
    return {};
#endif
}

LoadedPlugin load(const std::string& name) {
    std::string error;
    LoadedPlugin loaded = maruvane::loadPlugin(pluginPath(name), error);
    if (!loaded) ADD_FAILURE() << error;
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

std::vector<Lv2Port> readLv2Ports(const std::string& name) {
    return maruvane::readLv2Ports(lv2BundlePath(name), name);
}

std::vector<Lv2Preset> readLv2Presets(const std::string& name) {
    return maruvane::readLv2Presets(lv2BundlePath(name));
}

LoadedLv2 loadLv2(const std::string& name, double sampleRate) {
    LoadedLv2 loaded;
    std::string error;
    loaded.library = maruvane::Lv2Library::open(lv2BinaryPath(name), error);
    if (!loaded.library) {
        ADD_FAILURE() << error;
        return loaded;
    }
    loaded.plugin =
        maruvane::Lv2Plugin::create(*loaded.library, sampleRate, lv2BundlePath(name) + "/");
    if (!loaded.plugin) ADD_FAILURE() << name << ": instantiate gave no instance";
    return loaded;
}

std::string clapPath(const std::string& name) {
    return std::string(MARUVANE_CLAP_DIR) + "/" + maruvane::clapFileName(name);
}

namespace {

void expectNoFaults(const maruvane::HostGate& gate) {
    for (const std::string& fault : gate.faults())
        ADD_FAILURE() << "a strict host hangs here: " << fault;
}

}  // namespace

LoadedClap::~LoadedClap() {
    if (plugin) expectNoFaults(plugin->gate());
}

LoadedClap loadClap(const std::string& name, HostOptions options) {
    LoadedClap loaded;
    std::string error;
    loaded.library = maruvane::ClapLibrary::open(clapPath(name), error);
    if (loaded.library)
        loaded.plugin = maruvane::ClapPlugin::create(*loaded.library, error, "", options.strict);
    if (!loaded.plugin) ADD_FAILURE() << clapPath(name) << ": " << error;
    return loaded;
}

double clapValue(const LoadedClap& clap, const LoadedPlugin& vst2, int32_t index, float value) {
    double sent = 0.0;
    if (!clap.plugin || !vst2 ||
        !maruvane::clapValueOf(*clap.plugin, *vst2.plugin, static_cast<clap_id>(index), value,
                               sent))
        ADD_FAILURE() << "parameter " << index << ": no menu entry shows the text of " << value;
    return sent;
}

std::string vst3BundlePath(const std::string& name) {
    return std::string(MARUVANE_VST3_DIR) + "/" + name + ".vst3";
}

std::string vst3BinaryPath(const std::string& name) {
    return maruvane::vst3BinaryPath(vst3BundlePath(name), name);
}

LoadedVst3::~LoadedVst3() {
    if (plugin) expectNoFaults(plugin->gate());
}

LoadedVst3 loadVst3(const std::string& name, HostOptions options) {
    LoadedVst3 loaded;
    std::string error;
    loaded.module = maruvane::Vst3Module::open(vst3BinaryPath(name), error, options.runLoop);
    if (loaded.module)
        loaded.plugin = maruvane::Vst3Plugin::create(*loaded.module, error, options.strict);
    if (!loaded.plugin) ADD_FAILURE() << name << ": " << error;
    return loaded;
}

}  // namespace testing_support
