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
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "json.h"
#include "loader.h"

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
            if (i + 1 >= fields.size()) return "--program needs a number";
            char* end = nullptr;
            const long program = std::strtol(fields[++i].c_str(), &end, 10);
            if (!end || *end != '\0' || program < 0 || program >= plugin.numPrograms())
                return "no program '" + fields[i] + "'";
            plugin.dispatch(effSetProgram, 0, program);
            continue;
        }
        const size_t eq = field.find('=');
        if (eq == std::string::npos || eq == 0) return "'" + field + "' is not NAME=VALUE";
        const std::string name = field.substr(0, eq), valueText = field.substr(eq + 1);
        const int32_t index = plugin.findParameter(name);
        if (index < 0) return "no parameter '" + name + "'";
        char* end = nullptr;
        errno = 0;
        const float value = std::strtof(valueText.c_str(), &end);
        if (valueText.empty() || errno != 0 || !end || *end != '\0' || !(value >= 0.0f && value <= 1.0f))
            return "value '" + valueText + "' for '" + name + "' is not a number from 0 to 1";
        plugin.setParameter(index, value);
    }
    return "";
}

int texts(const std::string& path) {
    std::string error;
    const std::unique_ptr<maruvane::PluginLibrary> library = maruvane::PluginLibrary::open(path, error);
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
                          ", \"program\": " + maruvane::json::quote(plugin->programName()) + ", \"parameters\": [";
        for (int32_t i = 0; i < plugin->numParams(); ++i) {
            out += i ? ", " : "";
            out += "{\"name\": " + maruvane::json::quote(plugin->parameterName(i)) + ", \"label\": " +
                   maruvane::json::quote(plugin->parameterLabel(i)) + ", \"display\": " + maruvane::json::quote(plugin->parameterDisplay(i)) + "}";
        }
        std::printf("%s]}\n", out.c_str());
        std::fflush(stdout);
    }
    return 0;
}

int ogg(const std::string& in, const std::string& out) {
    SF_INFO info{};
    SNDFILE* reader = sf_open(in.c_str(), SFM_READ, &info);
    if (!reader) return fail("cannot read '" + in + "': " + sf_strerror(nullptr));
    const std::vector<float>::size_type channels = static_cast<size_t>(info.channels);
    std::vector<float> samples(static_cast<size_t>(info.frames) * channels);
    const sf_count_t got = sf_readf_float(reader, samples.data(), info.frames);
    sf_close(reader);
    if (got != info.frames) return fail("cannot read '" + in + "': the file is shorter than its header says");

    std::string temporary = out + ".tmp-XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) return fail("cannot write '" + out + "': " + std::strerror(errno));
    // The permissions a new file gets from the user's umask, not mkstemp's private ones.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    SF_INFO outInfo{};
    outInfo.samplerate = info.samplerate;
    outInfo.channels = info.channels;
    outInfo.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    SNDFILE* writer = sf_open_fd(fd, SFM_WRITE, &outInfo, SF_TRUE);
    if (!writer) {
        unlink(temporary.c_str());
        return fail("cannot write '" + out + "': " + sf_strerror(nullptr));
    }
    double quality = 0.4;
    sf_command(writer, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof quality);
    const bool written = sf_writef_float(writer, samples.data(), info.frames) == info.frames;
    const bool closed = sf_close(writer) == 0;
    if (!written || !closed || rename(temporary.c_str(), out.c_str()) != 0) {
        unlink(temporary.c_str());
        return fail("cannot write '" + out + "'");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "texts") return texts(args[1]);
    if (args.size() == 3 && args[0] == "ogg") return ogg(args[1], args[2]);
    std::fputs("usage: maruvane-gallerytool texts PLUGIN < settings\n"
               "       maruvane-gallerytool ogg IN OUT.ogg\n",
               stderr);
    return 2;
}
