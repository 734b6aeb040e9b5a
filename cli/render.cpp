// SPDX-License-Identifier: GPL-2.0-or-later
// `maruvane render`: one file, or many files into a folder in parallel jobs,
// through any VST 2 plug-in; `--list` shows its parameters instead.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "audiofile.h"
#include "command_support.h"
#include "settings.h"
#include "temporaryoutput.h"

namespace maruvane {

namespace {

struct RenderOptions {
    std::string program;  // number or name; empty: the plug-in's own
    long block = 512;
    std::vector<std::pair<std::string, std::string>> parameters;
    std::string sampleFormat;  // float, 24, 16 or empty (the file type's default)
    bool list = false;
    std::string outDir;  // many files: where they go
    long jobs = 0;       // 0: as many as there are processors
    std::vector<std::string> files;
};

// An argument NAME=VALUE sets a parameter unless it names a file.
bool isSetting(const std::string& arg) {
    const size_t eq = arg.find('=');
    return eq != std::string::npos && eq > 0 && !fileExists(arg);
}

RenderOptions parseRenderOptions(const std::vector<std::string>& args) {
    RenderOptions options;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool takesValue = arg == "--program" || arg == "--block" || arg == "--format" ||
                                arg == "--out-dir" || arg == "-j" || arg == "--jobs";
        if (takesValue && i + 1 >= args.size())
            throw Failure{arg + (arg == "--out-dir"   ? " needs a folder"
                                 : arg == "--program" ? " needs a number or name"
                                 : arg == "--format"  ? " needs float, 24 or 16"
                                                      : " needs a number")};
        if (arg == "--program") {
            options.program = args[++i];
        } else if (arg == "--block" || arg == "-j" || arg == "--jobs") {
            long value;
            if (!parseInt(args[++i], value))
                throw Failure{arg + ": '" + args[i] + "' is not a whole number"};
            if (arg == "--block") {
                if (value < 1 || value > 65536)
                    throw Failure{"--block: block size " + args[i] + " is outside 1..65536"};
                options.block = value;
            } else {
                if (value < 1 || value > 256)
                    throw Failure{arg + ": " + args[i] + " jobs is outside 1..256"};
                options.jobs = value;
            }
        } else if (arg == "--format") {
            options.sampleFormat = args[++i];
            if (options.sampleFormat != "float" && options.sampleFormat != "24" &&
                options.sampleFormat != "16")
                throw Failure{"--format: '" + options.sampleFormat + "' is not float, 24 or 16"};
        } else if (arg == "--out-dir") {
            options.outDir = args[++i];
        } else if (arg == "--list") {
            options.list = true;
        } else if (arg.size() > 1 && arg[0] == '-' && !fileExists(arg)) {
            throw Failure{"render: unknown option '" + arg + "'"};
        } else if (isSetting(arg)) {
            const size_t eq = arg.find('=');
            options.parameters.emplace_back(arg.substr(0, eq), arg.substr(eq + 1));
        } else {
            options.files.push_back(arg);
        }
    }
    return options;
}

// Selects the program given by number or by name (blanks around it ignored,
// letters in any case), then sets the parameters.
void applySettings(const Plugin& plugin, const RenderOptions& options) {
    if (!options.program.empty()) {
        const std::string problem = selectProgramText(plugin, options.program);
        if (!problem.empty()) throw Failure{problem};
    }
    for (const auto& [name, valueText] : options.parameters) {
        const std::string problem = setParameterText(plugin, name, valueText);
        if (!problem.empty()) throw Failure{problem};
    }
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Renders in through the plug-in at path into out; throws Failure.
void renderFile(const std::string& pluginPath, const std::string& inPath,
                const std::string& outPath, const RenderOptions& options, bool progress) {
    AudioReader reader(inPath);
    if (!reader.good()) throw Failure{"cannot read '" + inPath + "': " + reader.error()};
    if (sameFile(inPath, outPath)) throw Failure{"the output '" + outPath + "' is the input file"};
    std::string formatError;
    const int format = outputFormatFor(outPath, options.sampleFormat, formatError);
    if (format == 0) throw Failure{"'" + outPath + "': " + formatError};

    LoadedPlugin loaded = loadChecked(pluginPath);
    const Plugin& plugin = *loaded.plugin;
    const int32_t ins = plugin.numInputs(), outs = plugin.numOutputs();
    if (outs < 1) throw Failure{"the plug-in has no outputs"};
    if (reader.channels() != 1 && reader.channels() != ins)
        throw Failure{"'" + inPath + "' has " + std::to_string(reader.channels()) +
                      " channels; the plug-in takes " + std::to_string(ins) +
                      " (or a mono file for all of them)"};

    const int32_t block = static_cast<int32_t>(options.block);
    plugin.dispatch(effOpen);
    plugin.dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(reader.sampleRate()));
    plugin.dispatch(effSetBlockSize, 0, block);
    applySettings(plugin, options);

    TemporaryOutput temporary(outPath);
    AudioWriter writer(temporary.takeDescriptor(), format, outs, reader.sampleRate());
    if (!writer.good()) throw Failure{"cannot write '" + outPath + "': " + writer.error()};

    BlockRunner runner(plugin, reader.channels(), block);
    std::vector<float> in(static_cast<size_t>(block) * static_cast<size_t>(reader.channels()));
    std::vector<float> out(static_cast<size_t>(block) * static_cast<size_t>(outs));
    const bool showProgress = progress && isatty(STDERR_FILENO) &&
                              reader.frames() > 10 * static_cast<int64_t>(reader.sampleRate());
    int64_t done = 0;
    int lastPercent = -1;
    plugin.dispatch(effMainsChanged, 0, 1);
    for (;;) {
        const int64_t got = reader.read(in.data(), block);
        if (got <= 0) break;
        runner.run(in.data(), out.data(), static_cast<int32_t>(got));
        if (!writer.write(out.data(), got))
            throw Failure{"cannot write '" + outPath + "': " + writer.error()};
        done += got;
        if (showProgress) {
            const int percent = static_cast<int>(done * 100 / reader.frames());
            if (percent != lastPercent) {
                std::fprintf(stderr, "\rrendering %3d%%", percent);
                lastPercent = percent;
            }
        }
    }
    plugin.dispatch(effMainsChanged, 0, 0);
    if (showProgress) std::fprintf(stderr, "\rrendering done\n");
    if (!writer.close()) throw Failure{"cannot write '" + outPath + "': " + writer.error()};
    temporary.commit();
}

// Every parameter with its name, label and display text, after the program
// and settings given.
int listParameters(const std::string& pluginPath, const RenderOptions& options) {
    LoadedPlugin loaded = loadChecked(pluginPath);
    const Plugin& p = *loaded.plugin;
    p.dispatch(effOpen);
    applySettings(p, options);
    std::printf("program %d \"%s\"\n", static_cast<int>(p.dispatch(effGetProgram)),
                p.programName().c_str());
    std::printf("%-5s  %-24s  %-10s  %-8s  %s\n", "index", "name", "label", "value", "display");
    for (int32_t i = 0; i < p.numParams(); ++i)
        std::printf(
            "%-5d  %-24s  %-10s  %-8.6f  %s\n", i, ("\"" + p.parameterName(i) + "\"").c_str(),
            ("\"" + p.parameterLabel(i) + "\"").c_str(), static_cast<double>(p.getParameter(i)),
            ("\"" + p.parameterDisplay(i) + "\"").c_str());
    return 0;
}

std::string baseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The output for an input in the folder: the same name, and the same type
// where it is one that can be written, else WAV.
std::string outputFor(const std::string& input, const std::string& folder) {
    std::string name = baseName(input);
    std::string ignored;
    if (outputFormatFor(name, "", ignored) == 0) {
        const size_t dot = name.find_last_of('.');
        name = (dot == std::string::npos || dot == 0 ? name : name.substr(0, dot)) + ".wav";
    }
    return folder + "/" + name;
}

long processorCount() {
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? n : 1;
}

// Renders every input into the folder, up to `jobs` at once, each in a
// process of its own with its own plug-in instance: a file that fails (or a
// plug-in that crashes on it) is named and the others go on.
int renderMany(const std::string& pluginPath, const RenderOptions& options) {
    const std::string& folder = options.outDir;
    std::vector<std::string> outputs;
    std::map<std::string, std::string> taken;
    for (const std::string& input : options.files) {
        const std::string out = outputFor(input, folder);
        if (taken.count(out))
            throw Failure{"'" + taken[out] + "' and '" + input + "' would both be written to '" +
                          out + "'"};
        if (sameFile(input, out))
            throw Failure{"'" + input +
                          "' would be written over itself (choose another --out-dir)"};
        taken[out] = input;
        outputs.push_back(out);
    }

    if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST)
        throw Failure{"cannot make folder '" + folder + "': " + std::strerror(errno)};
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw Failure{"'" + folder + "' is not a folder"};

    const size_t total = options.files.size();
    const long jobs = std::min<long>(options.jobs > 0 ? options.jobs : processorCount(),
                                     static_cast<long>(total));
    const bool terminal = isatty(STDERR_FILENO) != 0;
    struct Job {
        size_t file;
        int pipe;  // the child's one-line message, if it fails
    };
    std::map<pid_t, Job> running;
    size_t next = 0, done = 0, failedCount = 0;
    auto progress = [&] {
        if (terminal)
            std::fprintf(
                stderr, "\rrendering: %zu of %zu files done%s", done, total,
                failedCount ? (", " + std::to_string(failedCount) + " failed").c_str() : "");
    };
    progress();
    std::fflush(stdout);
    while (done < total) {
        while (next < total && static_cast<long>(running.size()) < jobs) {
            int fds[2];
            if (pipe(fds) != 0)
                throw Failure{std::string("cannot start a job: ") + std::strerror(errno)};
            std::fflush(stderr);
            const pid_t pid = fork();
            if (pid < 0) throw Failure{std::string("cannot start a job: ") + std::strerror(errno)};
            if (pid == 0) {
                ::close(fds[0]);
                int status = 0;
                try {
                    renderFile(pluginPath, options.files[next], outputs[next], options, false);
                } catch (const Failure& failure) {
                    status = 1;
                    if (write(fds[1], failure.message.data(), failure.message.size()) < 0)
                        status = 2;
                } catch (const std::exception& error) {
                    status = 1;
                    if (write(fds[1], error.what(), std::strlen(error.what())) < 0) status = 2;
                }
                _exit(status);
            }
            ::close(fds[1]);
            running[pid] = Job{next++, fds[0]};
        }
        int status = 0;
        const pid_t pid = waitpid(-1, &status, 0);
        if (pid < 0) {
            if (errno == EINTR) continue;
            throw Failure{std::string("lost a job: ") + std::strerror(errno)};
        }
        const auto it = running.find(pid);
        if (it == running.end()) continue;
        const Job job = it->second;
        running.erase(it);
        std::string message;
        char buffer[512];
        for (ssize_t n; (n = read(job.pipe, buffer, sizeof buffer)) > 0;)
            message.append(buffer, static_cast<size_t>(n));
        ::close(job.pipe);
        ++done;
        const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (!ok) {
            ++failedCount;
            unlink(TemporaryOutput::nameFor(outputs[job.file], pid)
                       .c_str());  // left by a job that died
            if (message.empty())
                message = WIFSIGNALED(status) ? "the plug-in crashed on it (" +
                                                    std::string(strsignal(WTERMSIG(status))) + ")"
                                              : "its job ended with exit status " +
                                                    std::to_string(WEXITSTATUS(status));
            if (terminal) std::fprintf(stderr, "\r\033[K");
            const std::string& file = options.files[job.file];
            if (message.find("'" + file + "'") == std::string::npos)
                message = "'" + file + "': " + message;
            std::fprintf(stderr, "maruvane: %s\n", message.c_str());
        }
        progress();
    }
    if (terminal) std::fprintf(stderr, "\r\033[K");
    std::printf("rendered %zu of %zu files into %s/ (%ld job%s)%s\n", total - failedCount, total,
                folder.c_str(), jobs, jobs == 1 ? "" : "s",
                failedCount ? (", " + std::to_string(failedCount) + " failed").c_str() : "");
    return failedCount ? 1 : 0;
}

}  // namespace

int commandRender(const std::vector<std::string>& args) {
    if (args.empty()) throw Failure{"render needs PLUGIN IN OUT"};
    const RenderOptions options = parseRenderOptions(args);
    if (options.list) {
        if (!options.files.empty() || !options.outDir.empty())
            throw Failure{"--list shows the parameters and renders nothing: give no files"};
        return listParameters(checkedPlugin(args[0]), options);
    }
    if (!options.outDir.empty()) {
        if (options.files.empty())
            throw Failure{"render with --out-dir needs at least one input file"};
        return renderMany(checkedPlugin(args[0]), options);
    }
    if (options.jobs) throw Failure{"-j is for many files: give them with --out-dir DIR"};
    if (options.files.size() < 2) throw Failure{"render needs PLUGIN IN OUT"};
    if (options.files.size() > 2)
        throw Failure{"'" + options.files[2] +
                      "' is neither NAME=VALUE nor an option (for many files use --out-dir DIR)"};
    renderFile(checkedPlugin(args[0]), options.files[0], options.files[1], options, true);
    return 0;
}

}  // namespace maruvane
