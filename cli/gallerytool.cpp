// SPDX-License-Identifier: GPL-2.0-or-later
// The gallery's helper: what the plug-in shows for given settings, and small
// listening copies of rendered files.
//
//   maruvane-gallerytool texts PLUGIN
//       reads one set of settings per line from stdin ("--program N" and
//       NAME=VALUE, separated by tabs), applies each to a fresh instance of
//       the plug-in (sample rate 44100) the way `maruvane render` does, and
//       prints one JSON line per input line: the number of programs, the
//       current program's name and, for every parameter, its name, label and
//       display text as a host shows them.
//   maruvane-gallerytool ogg IN OUT.ogg
//       writes IN as Ogg Vorbis (quality 0.4), through a temporary file.
//
// It loads the plug-in through its exported entry as every host does; the
// audio itself comes from `maruvane render`, never from here.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "audiofile.h"
#include "command_support.h"
#include "json.h"
#include "loader.h"
#include "settings.h"
#include "temporaryoutput.h"

namespace {

int fail(const std::string& message) {
    std::fprintf(stderr, "maruvane-gallerytool: %s\n", message.c_str());
    return 1;
}

std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    while (start <= line.size()) {
        const size_t tab = line.find('\t', start);
        const size_t end = tab == std::string::npos ? line.size() : tab;
        if (end > start) fields.push_back(line.substr(start, end - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    return fields;
}

// Applies one line of settings; an empty string when all were understood.
std::string applySettings(const maruvane::Plugin& plugin, const std::vector<std::string>& fields) {
    for (size_t i = 0; i < fields.size(); ++i) {
        const std::string& field = fields[i];
        if (field == "--program") {
            if (i + 1 >= fields.size()) return "--program needs a number or name";
            const std::string problem = maruvane::selectProgramText(plugin, fields[++i]);
            if (!problem.empty()) return problem;
            continue;
        }
        const size_t eq = field.find('=');
        if (eq == std::string::npos || eq == 0) return "'" + field + "' is not NAME=VALUE";
        const std::string problem =
            maruvane::setParameterText(plugin, field.substr(0, eq), field.substr(eq + 1));
        if (!problem.empty()) return problem;
    }
    return "";
}

int texts(const std::string& path) {
    std::string error;
    const std::unique_ptr<maruvane::PluginLibrary> library =
        maruvane::PluginLibrary::open(path, error);
    if (!library) return fail(error);
    std::string line;
    while (std::getline(std::cin, line)) {
        const std::unique_ptr<maruvane::Plugin> plugin = maruvane::Plugin::create(*library, error);
        if (!plugin) return fail(error);
        plugin->dispatch(effOpen);
        plugin->dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
        const std::string problem = applySettings(*plugin, splitTabs(line));
        if (!problem.empty()) return fail(problem);
        std::string out = "{\"programs\": " + std::to_string(plugin->numPrograms()) +
                          ", \"program\": " + maruvane::json::quote(plugin->programName()) +
                          ", \"parameters\": [";
        for (int32_t i = 0; i < plugin->numParams(); ++i) {
            out += i ? ", " : "";
            out += "{\"name\": " + maruvane::json::quote(plugin->parameterName(i)) +
                   ", \"label\": " + maruvane::json::quote(plugin->parameterLabel(i)) +
                   ", \"display\": " + maruvane::json::quote(plugin->parameterDisplay(i)) + "}";
        }
        std::printf("%s]}\n", out.c_str());
        std::fflush(stdout);
    }
    return 0;
}

int ogg(const std::string& in, const std::string& out) {
    maruvane::AudioReader reader(in);
    if (!reader.good()) return fail("cannot read '" + in + "': " + reader.error());
    std::vector<float> samples(static_cast<size_t>(reader.frames()) *
                               static_cast<size_t>(reader.channels()));
    if (reader.read(samples.data(), reader.frames()) != reader.frames())
        return fail("cannot read '" + in + "': the file is shorter than its header says");
    try {
        maruvane::TemporaryOutput temporary(out);
        maruvane::AudioWriter writer(temporary.takeDescriptor(), SF_FORMAT_OGG | SF_FORMAT_VORBIS,
                                     reader.channels(), reader.sampleRate());
        if (!writer.good()) return fail("cannot write '" + out + "': " + writer.error());
        writer.setQuality(0.4);
        if (!writer.write(samples.data(), reader.frames()) || !writer.close())
            return fail("cannot write '" + out + "'");
        temporary.commit();
    } catch (const maruvane::Failure& failure) {
        return fail(failure.message);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "texts") return texts(args[1]);
    if (args.size() == 3 && args[0] == "ogg") return ogg(args[1], args[2]);
    std::fputs(
        "usage: maruvane-gallerytool texts PLUGIN < settings\n"
        "       maruvane-gallerytool ogg IN OUT.ogg\n",
        stderr);
    return 2;
}
