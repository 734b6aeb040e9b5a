// SPDX-License-Identifier: GPL-2.0-or-later
#include "commands.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "audiofile.h"
#include "command_support.h"
#include "loader.h"
#include "probe.h"
#include "usage.h"

namespace maruvane {

namespace {

// The forms of the manual page's SYNOPSIS (usage.h, made from cli/maruvane.1),
// then what every form shares.
void printUsage(std::FILE* to) {
    std::fputs(kSynopsis, to);
    std::fputs(
        "PLUGIN is a library path or the name of a Maruvane plug-in (e.g. kneecrush).\n"
        "Parameters are given by name or index with a host value from 0 to 1.\n"
        "The manual page (man maruvane) describes every command and option.\n",
        to);
}

int fail(const std::string& message) {
    std::fprintf(stderr, "maruvane: %s\n", message.c_str());
    return 1;
}

std::string executableDirectory() {
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return ".";
    buffer[n] = '\0';
    std::string path(buffer);
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

bool folderExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Whether the plug-ins named by their bare name are in the system's VST 2
// folder (an installed program), which holds other makers' plug-ins too.
bool installedPluginFolder();

// Where the plug-ins named by their bare name are: vst/ beside the program in
// a build folder, else the VST 2 folder of the prefix the program is installed
// in (MARUVANE_VST_FROM_BIN, relative to the program's folder: /usr/lib/vst for
// /usr/bin/maruvane).
std::string builtPluginFolder() {
    const std::string self = executableDirectory();
    const std::string built = self + "/vst";
    if (folderExists(built)) return built;
    // The folder's own name (/usr/lib/vst, not /usr/bin/../lib/vst), as
    // messages and `info` show it.
    char* installed = realpath((self + "/" MARUVANE_VST_FROM_BIN).c_str(), nullptr);
    if (!installed) return built;
    const std::string folder = installed;
    std::free(installed);
    return folderExists(folder) ? folder : built;
}

bool installedPluginFolder() { return builtPluginFolder() != executableDirectory() + "/vst"; }

}  // namespace

bool fileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

namespace {

// A path is used as given; a bare name that is no file here names a built plug-in.
std::string resolvePlugin(const std::string& argument) {
    if (argument.find('/') != std::string::npos || fileExists(argument)) return argument;
    const std::string built = builtPluginFolder() + "/" + pluginFileName(argument);
    return fileExists(built) ? built : argument;
}

// How long a library may take to load, build its effect and open and close
// it, in the probe that runs before anything else touches it: 10 s, or
// MARUVANE_LOAD_TIMEOUT seconds for plug-ins that are slow to start.
double loadTimeout() {
    const char* text = std::getenv("MARUVANE_LOAD_TIMEOUT");
    if (text && *text) {
        char* end = nullptr;
        const double seconds = std::strtod(text, &end);
        if (end && *end == '\0' && seconds > 0.0 && seconds <= 3600.0) return seconds;
    }
    return 10.0;
}

}  // namespace

std::string checkedPlugin(const std::string& argument) {
    const std::string path = resolvePlugin(argument);
    if (!fileExists(path)) throw Failure{"no plug-in '" + argument + "' (no such file)"};
    const ProbeResult probe = probePlugin(path, loadTimeout());
    if (!probe.ok) throw Failure{probe.error};
    return path;
}

LoadedPlugin loadChecked(const std::string& path) {
    std::string error;
    LoadedPlugin loaded = maruvane::loadPlugin(path, error);
    if (!loaded) throw Failure{error};
    return loaded;
}

BlockRunner::BlockRunner(const Plugin& plugin, int fileChannels, int32_t block)
    : plugin_(plugin), fileChannels_(fileChannels) {
    const int32_t ins = plugin.numInputs(), outs = plugin.numOutputs();
    inputs_.assign(static_cast<size_t>(std::max(ins, 1)),
                   std::vector<float>(static_cast<size_t>(block)));
    outputs_.assign(static_cast<size_t>(std::max(outs, 1)),
                    std::vector<float>(static_cast<size_t>(block)));
    for (auto& channel : inputs_) inputPointers_.push_back(channel.data());
    for (auto& channel : outputs_) outputPointers_.push_back(channel.data());
}

void BlockRunner::run(const float* in, float* out, int32_t frames) {
    const size_t ins = inputs_.size(), outs = outputs_.size();
    const size_t files = static_cast<size_t>(fileChannels_);
    for (int32_t f = 0; f < frames; ++f)
        for (size_t c = 0; c < ins; ++c)
            inputs_[c][static_cast<size_t>(f)] =
                in[static_cast<size_t>(f) * files + (c < files ? c : c % files)];
    const AEffect* e = plugin_.effect();
    if ((e->flags & effFlagsCanReplacing) && e->processReplacing) {
        plugin_.processReplacing(inputPointers_.data(), outputPointers_.data(), frames);
    } else {  // a plug-in that only adds to its outputs
        for (auto& channel : outputs_) std::fill(channel.begin(), channel.begin() + frames, 0.0f);
        plugin_.process(inputPointers_.data(), outputPointers_.data(), frames);
    }
    for (int32_t f = 0; f < frames; ++f)
        for (size_t c = 0; c < outs; ++c)
            out[static_cast<size_t>(f) * outs + c] = outputs_[c][static_cast<size_t>(f)];
}

namespace {

LoadedPlugin openPlugin(const std::string& argument) {
    return loadChecked(checkedPlugin(argument));
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

std::string idText(int32_t id) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(id));
    return uniqueIdChars(id) + " (" + hex + ")";
}

std::string flagText(int32_t flags) {
    static const std::pair<int32_t, const char*> names[] = {{1, "editor"},
                                                            {effFlagsHasClip, "clip"},
                                                            {effFlagsHasVu, "vu"},
                                                            {effFlagsCanMono, "mono"},
                                                            {effFlagsCanReplacing, "replacing"},
                                                            {32, "program chunks"},
                                                            {256, "instrument"},
                                                            {512, "no sound in stop"},
                                                            {4096, "double replacing"}};
    std::string text;
    for (const auto& entry : names)
        if (flags & entry.first) text += (text.empty() ? "" : ", ") + std::string(entry.second);
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%X", static_cast<unsigned>(flags));
    return std::string(hex) + (text.empty() ? "" : " (" + text + ")");
}

int commandInfo(const std::vector<std::string>& args) {
    if (args.size() != 1) throw Failure{"info takes one argument, the plug-in"};
    LoadedPlugin loaded = openPlugin(args[0]);
    const Plugin& p = *loaded.plugin;
    const AEffect* e = p.effect();
    std::printf("plug-in       %s\n", loaded.library->path().c_str());
    std::printf("entry         %s\n", loaded.library->entryName());
    std::printf("unique ID     %s\n", idText(e->uniqueID).c_str());
    std::printf("version       %d\n", e->version);
    std::printf("inputs        %d\n", e->numInputs);
    std::printf("outputs       %d\n", e->numOutputs);
    std::printf("flags         %s\n", flagText(e->flags).c_str());
    std::printf("initial delay %d\n", e->initialDelay);
    std::printf("current program %d\n", static_cast<int>(p.dispatch(effGetProgram)));

    // Parameters as the fresh effect shows them.
    std::printf("\nparameters (%d)\n", e->numParams);
    std::printf("  %-5s %-16s %-10s %-10s %s\n", "index", "name", "label", "value", "display");
    for (int32_t i = 0; i < e->numParams; ++i) {
        std::printf("  %-5d %-16s %-10s %-10.6f %s\n", i, quoted(p.parameterName(i)).c_str(),
                    quoted(p.parameterLabel(i)).c_str(), static_cast<double>(p.getParameter(i)),
                    quoted(p.parameterDisplay(i)).c_str());
    }

    // Programs, listed on a second effect so that selecting them does not
    // change the parameter table above.
    std::printf("\nprograms (%d)\n", e->numPrograms);
    std::string error;
    std::unique_ptr<Plugin> lister = Plugin::create(*loaded.library, error);
    if (!lister) throw Failure{error};
    for (int32_t i = 0; i < e->numPrograms; ++i) {
        lister->dispatch(effSetProgram, 0, i);
        std::printf("  %-5d %s\n", i, quoted(lister->programName()).c_str());
    }
    return 0;
}

// The demo signal: a decaying chord struck every half second on the left, a
// rising sine sweep on the right, four seconds at 44.1 kHz, peaks near 0.9.
std::vector<float> demoSignal(int sampleRate, int64_t frames) {
    const double pi = 3.14159265358979323846;
    std::vector<float> out(static_cast<size_t>(frames) * 2);
    const double f0 = 40.0, f1 = 8000.0;
    const double seconds = static_cast<double>(frames) / sampleRate;
    for (int64_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        const double sinceStrike = std::fmod(t, 0.5);
        const double envelope = std::exp(-6.0 * sinceStrike);
        const double chord = (std::sin(2 * pi * 110.0 * t) + std::sin(2 * pi * 164.8 * t) +
                              std::sin(2 * pi * 220.0 * t)) /
                             3.0;
        const double k = std::log(f1 / f0) / seconds;
        const double sweep = std::sin(2 * pi * f0 * (std::exp(k * t) - 1.0) / k);
        out[static_cast<size_t>(i) * 2] = static_cast<float>(0.9 * envelope * chord);
        out[static_cast<size_t>(i) * 2 + 1] = static_cast<float>(0.8 * sweep);
    }
    return out;
}

// A program name as part of a file name: letters and digits in lower case,
// everything else one '-'. Signs that start a word are spelled out, so that
// "+ve Rectifier" and "-ve Rectifier" stay apart.
std::string fileSafe(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const bool startsWord =
            (i == 0 || !std::isalnum(static_cast<unsigned char>(text[i - 1]))) &&
            i + 1 < text.size() && std::isalnum(static_cast<unsigned char>(text[i + 1]));
        if (std::isalnum(c)) {
            out += static_cast<char>(std::tolower(c));
        } else if (startsWord && (c == '+' || c == '-')) {
            if (!out.empty() && out.back() != '-') out += '-';
            out += c == '+' ? "plus-" : "minus-";
        } else if (!out.empty() && out.back() != '-') {
            out += '-';
        }
    }
    while (!out.empty() && out.back() == '-') out.pop_back();
    return out.empty() ? "program" : out;
}

void writeWav(const std::string& path, const std::vector<float>& interleaved, int channels,
              int rate) {
    AudioWriter writer(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, channels, rate);
    if (!writer.good() ||
        !writer.write(interleaved.data(), static_cast<int64_t>(interleaved.size()) / channels) ||
        !writer.close())
        throw Failure{"cannot write '" + path + "': " + writer.error()};
    std::printf("  %s\n", path.c_str());
}

// The plug-ins the demo renders: every one in a build folder's vst/; in the
// system's VST 2 folder, which holds other makers' plug-ins too, those of the
// list installed beside the program's interposer (the build's plugins.txt).
std::vector<std::string> builtPlugins(const std::string& folder) {
    std::vector<std::string> names;
    if (installedPluginFolder()) {
        std::ifstream list(executableDirectory() + "/" MARUVANE_PRIVATE_FROM_BIN "/plugins.txt");
        std::string name;
        while (std::getline(list, name))
            if (!name.empty() && fileExists(folder + "/" + pluginFileName(name)))
                names.push_back(name);
        return names;
    }
    const std::string suffix = pluginFileName("");
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string file = entry->d_name;
            if (file.size() > suffix.size() &&
                file.compare(file.size() - suffix.size(), suffix.size(), suffix) == 0)
                names.push_back(file.substr(0, file.size() - suffix.size()));
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

int commandDemo(const std::vector<std::string>& args) {
    if (args.size() != 1) throw Failure{"demo takes one argument, the folder to write to"};
    const std::string folder = args[0];
    if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST)
        throw Failure{"cannot make folder '" + folder + "': " + std::strerror(errno)};
    const int rate = 44100;
    const int64_t frames = 4 * rate;
    const int32_t block = 512;
    const std::vector<float> signal = demoSignal(rate, frames);
    std::printf("writing to %s/:\n", folder.c_str());
    writeWav(folder + "/input.wav", signal, 2, rate);

    const std::vector<std::string> plugins = builtPlugins(builtPluginFolder());
    if (plugins.empty()) throw Failure{"no built plug-ins in " + builtPluginFolder()};
    for (const std::string& name : plugins) {
        LoadedPlugin loaded = openPlugin(builtPluginFolder() + "/" + pluginFileName(name));
        for (int32_t program = 0; program < loaded.plugin->numPrograms(); ++program) {
            std::string error;
            std::unique_ptr<Plugin> plugin = Plugin::create(*loaded.library, error);
            if (!plugin) throw Failure{error};
            plugin->dispatch(effOpen);
            plugin->dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
            plugin->dispatch(effSetBlockSize, 0, block);
            plugin->dispatch(effSetProgram, 0, program);
            const std::string programName = plugin->programName();
            plugin->dispatch(effMainsChanged, 0, 1);
            const int outs = plugin->numOutputs();
            std::vector<float> out(static_cast<size_t>(frames) * static_cast<size_t>(outs));
            BlockRunner runner(*plugin, 2 <= plugin->numInputs() ? 2 : 1, block);
            std::vector<float> monoIn;
            for (int64_t at = 0; at < frames; at += block) {
                const int32_t n = static_cast<int32_t>(std::min<int64_t>(block, frames - at));
                const float* in = signal.data() + at * 2;
                if (plugin->numInputs() < 2) {  // mono plug-in: feed the mix of both sides
                    monoIn.resize(static_cast<size_t>(n));
                    for (int32_t f = 0; f < n; ++f)
                        monoIn[static_cast<size_t>(f)] = 0.5f * (in[f * 2] + in[f * 2 + 1]);
                    in = monoIn.data();
                }
                runner.run(in, out.data() + at * outs, n);
            }
            plugin->dispatch(effMainsChanged, 0, 0);
            writeWav(folder + "/" + name + "-" + std::to_string(program) + "-" +
                         fileSafe(programName) + ".wav",
                     out, outs, rate);
        }
    }
    std::printf("done: %zu plug-ins rendered into %s/\n", plugins.size(), folder.c_str());
    return 0;
}

}  // namespace

int runCommandLine(int argc, char** argv) {
    if (argc < 2) {
        printUsage(stderr);
        return 2;
    }
    const std::string command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        printUsage(stdout);
        return 0;
    }
    const std::vector<std::string> args(argv + 2, argv + argc);
    try {
        if (command == "info") return commandInfo(args);
        if (command == "render") return commandRender(args);
        if (command == "demo") return commandDemo(args);
        if (command == "validate") return commandValidate(args);
        return fail("unknown command '" + command + "' (try: maruvane --help)");
    } catch (const Failure& failure) {
        return fail(failure.message);
    } catch (const std::exception& error) {
        return fail(error.what());
    }
}

}  // namespace maruvane
