// SPDX-License-Identifier: GPL-2.0-or-later
// Shared test helpers: the built plug-ins and how to reach them through
// their exported main, as a host would.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bits.h"
#include "claploader.h"
#include "loader.h"
#include "lv2loader.h"
#include "vst3loader.h"
#include "xorshift.h"

namespace testing_support {

// Names of every plug-in the build made, e.g. {"kneecrush", ...}.
std::vector<std::string> builtPlugins();

// Full path of a built plug-in library.
std::string pluginPath(const std::string& name);

// Whether the library at path is an ELF file of the architecture these tests
// are built for. The plug-ins other makers' packages install belong to the
// build machine; a cross-built test, run under an emulator, cannot load them.
bool loadableHere(const std::string& path);

// Why the library at path, which Debian's package installs, cannot be used
// by this test, or empty when it can: it must be there, be that package's
// own file (not another of the same name put there otherwise) and be
// loadable here. The reason names the file and the package, for a skip.
std::string whyNotUsable(const std::string& path, const std::string& package);

// A loaded library with one effect instance; fails the current test (and
// returns empty members) when loading fails.
using maruvane::LoadedPlugin;
LoadedPlugin load(const std::string& name);

// The bits of a float, for exact comparisons that also tell -0 from +0
// and compare NaNs by payload.
using maruvane::bitsOf;
using maruvane::fromBits;

// A deterministic test signal in -1..1 (xorshift), the same on every target.
std::vector<float> noise(size_t count, uint32_t seed, float amplitude = 1.0f);

// ---- LV2 bundles -----------------------------------------------------------

// The built bundle folder of a plug-in (NAME.lv2) and its binary.
std::string lv2BundlePath(const std::string& name);
std::string lv2BinaryPath(const std::string& name);

// What the bundle's Turtle files say about its ports and presets.
using maruvane::Lv2Port;
using maruvane::Lv2Preset;
std::vector<Lv2Port> readLv2Ports(const std::string& name);
std::vector<Lv2Preset> readLv2Presets(const std::string& name);

// A loaded LV2 binary with one instance at sampleRate.
struct LoadedLv2 {
    std::unique_ptr<maruvane::Lv2Library> library;
    std::unique_ptr<maruvane::Lv2Plugin> plugin;
    maruvane::Lv2Plugin* operator->() const { return plugin.get(); }
};
LoadedLv2 loadLv2(const std::string& name, double sampleRate);

// How the tests' CLAP and VST 3 hosts meet a plug-in. Strict: a lock held
// across every call into the plug-in and taken again in every reporting
// callback (loader/hostgate.h), so a callback from inside a call is recorded
// and fails the test when the plug-in is unloaded; open for the real-time
// tests, which count the locks of the process path. A VST 3 host may offer a
// run loop or not.
struct HostOptions {
    bool strict = true;
    bool runLoop = true;
};
constexpr HostOptions kOpenHost{false, true};

// ---- CLAP libraries -----------------------------------------------------------

// The built NAME.clap.
std::string clapPath(const std::string& name);

// A loaded CLAP library with its one plug-in created and initialised; fails
// the current test (and returns empty members) when that fails.
struct LoadedClap {
    LoadedClap() = default;
    LoadedClap(LoadedClap&&) = default;
    ~LoadedClap();  // fails the test for each callback the gate recorded
    std::unique_ptr<maruvane::ClapLibrary> library;
    std::unique_ptr<maruvane::ClapPlugin> plugin;
    maruvane::ClapPlugin* operator->() const { return plugin.get(); }
};
LoadedClap loadClap(const std::string& name, HostOptions options = {});

// A VST 2 host value of parameter `index` as a CLAP host sends it: a menu's
// entry chosen by the text the VST 2 library shows for the value
// (maruvane::clapValueOf), with `vst2` an instance kept for its texts; any
// other parameter's value as it is. Fails the current test when no entry
// shows that text.
double clapValue(const LoadedClap& clap, const LoadedPlugin& vst2, int32_t index, float value);

// ---- VST 3 bundles ---------------------------------------------------------

// The built bundle folder of a plug-in (NAME.vst3) and this target's module.
std::string vst3BundlePath(const std::string& name);
std::string vst3BinaryPath(const std::string& name);

// A loaded VST 3 module with one initialized instance; fails the current
// test (and returns empty members) when loading fails.
struct LoadedVst3 {
    LoadedVst3() = default;
    LoadedVst3(LoadedVst3&&) = default;
    ~LoadedVst3();  // fails the test for each callback the gate recorded
    std::unique_ptr<maruvane::Vst3Module> module;
    std::unique_ptr<maruvane::Vst3Plugin> plugin;
    maruvane::Vst3Plugin* operator->() const { return plugin.get(); }
};
LoadedVst3 loadVst3(const std::string& name, HostOptions options = {});

}  // namespace testing_support
