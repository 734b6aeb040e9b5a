// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer harness: the command line's settings (cli/settings.cpp) given
// arbitrary text, applied to a plug-in as `maruvane render` and the
// gallery's helper apply them. MARUVANE_FUZZ_DEFAULT_TARGET lists the
// plug-in libraries, separated by ':' (the environment variable
// MARUVANE_FUZZ_TARGET gives another list); the input's first byte picks one.
//
// The rest of the input is lines of tab-separated fields, read as the
// gallery's helper reads them: "--program" and the next field select a
// program by number or name, NAME=VALUE sets a parameter by name or number,
// and any other field is tried as a whole number and as a program. After
// each line every text a host's generic editor shows is read back.
//
// One instance per plug-in serves every input (building a Smearfold takes
// long enough under the sanitizers to starve the fuzzer otherwise): each
// input starts from program 0 and the parameter values the instance had when
// it was built, which is all the settings can change.
#include <string>
#include <vector>

#include "fuzzinput.h"
#include "loader.h"
#include "settings.h"

namespace {

struct Target {
    std::unique_ptr<maruvane::PluginLibrary> library;
    std::unique_ptr<maruvane::Plugin> plugin;
    std::vector<float> start;  // every parameter's value as built
};
std::vector<Target> targets;

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

void applySettings(const maruvane::Plugin& plugin, const std::vector<std::string>& fields) {
    for (size_t i = 0; i < fields.size(); ++i) {
        const std::string& field = fields[i];
        if (field == "--program" && i + 1 < fields.size()) {
            maruvane::selectProgramText(plugin, fields[++i]);
            continue;
        }
        const size_t eq = field.find('=');
        if (eq != std::string::npos && eq > 0) {
            maruvane::setParameterText(plugin, field.substr(0, eq), field.substr(eq + 1));
            continue;
        }
        long number = 0;
        maruvane::parseInt(field, number);
        maruvane::selectProgramText(plugin, field);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    for (const std::string& path : split(fuzz::target(MARUVANE_FUZZ_DEFAULT_TARGET), ':')) {
        if (path.empty()) continue;
        Target target;
        std::string error;
        target.library = maruvane::PluginLibrary::open(path, error);
        if (!target.library) fuzz::fail("load", error);
        target.plugin = maruvane::Plugin::create(*target.library, error);
        if (!target.plugin) fuzz::fail("main", error);
        target.plugin->dispatch(effOpen);
        target.plugin->dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
        for (int32_t i = 0; i < target.plugin->numParams(); ++i)
            target.start.push_back(target.plugin->getParameter(i));
        targets.push_back(std::move(target));
    }
    if (targets.empty()) fuzz::fail("load", "no plug-in library named");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const Target& target = targets[data[0] % targets.size()];
    const maruvane::Plugin& plugin = *target.plugin;
    plugin.dispatch(effSetProgram, 0, 0);
    for (int32_t i = 0; i < plugin.numParams(); ++i)
        plugin.setParameter(i, target.start[size_t(i)]);

    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    for (const std::string& line : split(text, '\n')) {
        applySettings(plugin, split(line, '\t'));
        plugin.programName();
        for (int32_t i = 0; i < plugin.numParams(); ++i) {
            plugin.parameterName(i);
            plugin.parameterLabel(i);
            plugin.parameterDisplay(i);
        }
    }
    return 0;
}
