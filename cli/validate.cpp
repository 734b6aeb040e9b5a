// SPDX-License-Identifier: GPL-2.0-or-later
// `maruvane validate`: the command, the step runner and the steps that need
// no audio (load and unload, texts, opcodes). Every step runs in a child
// process of its own with a fresh load of the library, so a crash, a hang or
// a sanitizer report ends that step only and is reported with the last call
// the plug-in received.
#include "validate.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <stdexcept>

#include "json.h"
#include "validate_report.h"
#include "validate_support.h"

namespace maruvane {

using namespace validate;

// ---- steps and options -------------------------------------------------------------

namespace {

struct StepInfo {
    const char* key;   // for --step and the report
    const char* name;  // for people
    StepResult (*run)(const Context&);
    bool deterministic;  // the same seed gives the same calls and findings
};

const StepInfo kSteps[] = {
    {"load", "load and unload", stepLoad, true},
    {"texts", "texts", stepTexts, true},
    {"opcodes", "opcodes", stepOpcodes, true},
    {"processing", "processing", stepProcessing, true},
    {"realtime", "real time", stepRealTime, false},  // also counts while another thread works
    {"threads", "threads", stepThreads, false},
    {"denormals", "denormals", stepDenormals, false},  // timed
};
constexpr int kStepCount = static_cast<int>(sizeof kSteps / sizeof kSteps[0]);

const StepInfo* findStep(const std::string& key) {
    for (const StepInfo& step : kSteps)
        if (key == step.key || key == step.name) return &step;
    return nullptr;
}

std::string stepKeys() {
    std::string keys;
    for (const StepInfo& step : kSteps) keys += (keys.empty() ? "" : ", ") + std::string(step.key);
    return keys;
}

}  // namespace

ValidateOptions parseValidateOptions(const std::vector<std::string>& args) {
    ValidateOptions options;
    options.arguments = args;
    bool havePlugin = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--seed" || arg == "--strictness" || arg == "--seconds") {
            if (i + 1 >= args.size()) throw std::invalid_argument(arg + " needs a number");
            const std::string& text = args[++i];
            char* end = nullptr;
            errno = 0;
            if (arg == "--seed") {
                const unsigned long long seed = std::strtoull(text.c_str(), &end, 10);
                if (text.empty() || text[0] == '-' || errno || !end || *end)
                    throw std::invalid_argument("--seed: '" + text + "' is not a whole number of 0 or more");
                options.seed = seed;
            } else if (arg == "--strictness") {
                const long level = std::strtol(text.c_str(), &end, 10);
                if (text.empty() || errno || !end || *end || level < 1 || level > 10)
                    throw std::invalid_argument("--strictness: '" + text + "' is not a whole number from 1 to 10");
                options.strictness = static_cast<int>(level);
            } else {
                const double seconds = std::strtod(text.c_str(), &end);
                if (text.empty() || errno || !end || *end || !(seconds > 0.0 && seconds <= 3600.0))
                    throw std::invalid_argument("--seconds: '" + text + "' is not a number of seconds from 0 to 3600");
                options.seconds = seconds;
            }
        } else if (arg == "--step" || arg == "--report" || arg == "--replay") {
            if (i + 1 >= args.size() || args[i + 1].empty())
                throw std::invalid_argument(arg + (arg == "--step" ? " needs a step (" + stepKeys() + ")" : " needs a file"));
            const std::string& value = args[++i];
            if (arg == "--step") {
                if (!findStep(value))
                    throw std::invalid_argument("--step: no step '" + value + "' (the steps: " + stepKeys() + ")");
                options.steps.push_back(findStep(value)->key);
            } else {
                (arg == "--report" ? options.report : options.replay) = value;
            }
        } else if (arg == "--strict") {
            options.strict = true;
        } else if (arg == "--editor") {
            options.editor = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            throw std::invalid_argument("validate: unknown option '" + arg + "'");
        } else if (havePlugin) {
            throw std::invalid_argument("validate takes one plug-in (a second one was '" + arg + "')");
        } else {
            options.plugin = arg;
            havePlugin = true;
        }
    }
    if (!havePlugin) throw std::invalid_argument("validate needs PLUGIN");
    if (!options.replay.empty() && !options.steps.empty())
        throw std::invalid_argument("--replay runs the steps of the report's faults; leave out --step");
    return options;
}

namespace {

// ---- running a step in a child process ----------------------------------------------

constexpr int kExitPass = 0;
constexpr int kExitFail = 10;
constexpr int kExitSkip = 11;
constexpr double kStepTimeoutSeconds = 900.0;

std::string signalText(int signal) {
    const char* name = nullptr;
    switch (signal) {
        case SIGSEGV: name = "SIGSEGV, segmentation fault"; break;
        case SIGBUS: name = "SIGBUS, bus error"; break;
        case SIGFPE: name = "SIGFPE, arithmetic exception"; break;
        case SIGILL: name = "SIGILL, illegal instruction"; break;
        case SIGABRT: name = "SIGABRT, abort"; break;
        case SIGKILL: name = "SIGKILL"; break;
        case SIGTRAP: name = "SIGTRAP"; break;
        default: break;
    }
    return name ? std::string(name) : format("signal %d", signal);
}

// Where to look for the reason of an unexpected exit.
std::string exitNote(int status) {
#ifdef __SANITIZE_THREAD__
    if (status == 66) return " (ThreadSanitizer's report is above)";
#endif
    (void)status;
    return sanitizedBuild() ? " (see the sanitizer's report above)" : "";
}

// The calls the step's threads were making, for a crash report.
std::string lastCalls(const SharedState& shared) {
    static const char* const threads[kCrumbSlots] = {"", "on the audio thread: ",
                                                     "on the thread opening other instances: "};
    std::string text;
    for (int slot = 0; slot < kCrumbSlots; ++slot) {
        const std::string call(shared.crumbs[slot], strnlen(shared.crumbs[slot], kCrumbLength));
        if (call.empty()) continue;
        if (!text.empty()) text += "; ";
        text += threads[slot];
        text += (shared.inCall[slot] ? "during " : "after ") + call;
    }
    return text.empty() ? "before the first call into the plug-in" : text;
}

template <size_t N>
std::string sharedText(const char (&text)[N]) {
    return std::string(text, strnlen(text, N));
}

// A plug-in that allocates for whatever block size or sample rate it is
// told can ask for more memory than the machine has; the step's process
// gets at most half of it (8 GiB at most), so that such a plug-in fails its
// step instead of the machine. Sanitizer runtimes reserve vast address
// ranges of their own, so their builds go without the limit.
void limitMemory() {
    if (sanitizedBuild()) return;
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return;
    const rlim_t half = static_cast<rlim_t>(pages) * static_cast<rlim_t>(pageSize) / 2;
    const rlim_t limit = std::min<rlim_t>(half, rlim_t{8} << 30);
    const struct rlimit r = {limit, limit};
    setrlimit(RLIMIT_AS, &r);
}

// What the parent learns of a step: its outcome and everything it found.
struct ChildResult {
    Outcome outcome = Outcome::Fail;
    std::string text;
    Finding fault;  // when outcome is Fail
    std::vector<Finding> conventions;
};

// Runs body in a child process; with checkExit, what happens as that
// process exits (the library's unload, the sanitizers' checks) counts too.
ChildResult runInChild(SharedState& shared, const std::function<StepResult()>& body, bool checkExit = true) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::memset(&shared, 0, sizeof shared);
    ChildResult result;
    result.fault.fault = true;
    const pid_t pid = fork();
    if (pid < 0) {
        result.text = result.fault.message = format("cannot start the step's process: %s", std::strerror(errno));
        return result;
    }
    if (pid == 0) {
        setSharedState(&shared);
        limitMemory();
        StepResult step{Outcome::Fail, "no result"};
        try {
            step = body();
        } catch (const StepFailure& failure) {
            step = {Outcome::Fail, failure.message};
        } catch (const std::exception& error) {
            step = {Outcome::Fail, std::string("the validator itself failed: ") + error.what()};
        }
        std::snprintf(shared.result, kResultLength, "%s", step.text.c_str());
        std::fflush(stdout);
        const int code = step.outcome == Outcome::Pass ? kExitPass : step.outcome == Outcome::Skip ? kExitSkip : kExitFail;
        if (!checkExit) _exit(code);
        // exit, not _exit: the library's unload and the sanitizers' exit
        // checks (leaks, thread reports) are part of the step.
        for (int slot = 0; slot < kCrumbSlots; ++slot) callReturned(slot);
        crumb(0, "the process's exit (the library's unload%s)",
              sanitizedBuild() ? " and the sanitizer's checks for leaks and races" : "");
        std::exit(code);
    }

    const auto start = std::chrono::steady_clock::now();
    int status = 0;
    bool hung = false;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) {
            result.text = "lost the step's process";
            break;
        }
        if (secondsSince(start) > kStepTimeoutSeconds) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            hung = true;
            break;
        }
        usleep(2000);
    }
    for (int i = 0; i < std::min(shared.conventionCount, kMaxConventions); ++i) {
        const SharedConvention& c = shared.conventions[i];
        result.conventions.push_back(
            {false, c.strictFails != 0, sharedText(c.check), sharedText(c.message), sharedText(c.call), c.count, {}});
    }
    const std::string text = sharedText(shared.result);
    result.fault.check = "fault";
    result.fault.count = 1;
    if (hung) {
        result.fault.check = "hang";
        result.text = format("hung: no end after %.0f s, %s", kStepTimeoutSeconds, lastCalls(shared).c_str());
        result.fault.call = lastCalls(shared);
    } else if (WIFEXITED(status) && (WEXITSTATUS(status) == kExitPass || WEXITSTATUS(status) == kExitSkip)) {
        result.outcome = WEXITSTATUS(status) == kExitPass ? Outcome::Pass : Outcome::Skip;
        result.text = text;
        return result;
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == kExitFail) {
        result.text = text;
        result.fault.call = sharedText(shared.failedCall);
        if (result.fault.call.empty()) result.fault.call = lastCalls(shared);
    } else if (WIFEXITED(status)) {
        // A sanitizer's report ends the process with its own status.
        result.fault.check = sanitizedBuild() ? "sanitizer" : "exit";
        result.text = format("the step's process ended with exit status %d %s%s", WEXITSTATUS(status),
                             lastCalls(shared).c_str(), exitNote(WEXITSTATUS(status)).c_str());
        result.fault.call = lastCalls(shared);
    } else if (WIFSIGNALED(status)) {
        result.fault.check = "crash";
        result.text = format("crashed (%s) %s%s", signalText(WTERMSIG(status)).c_str(), lastCalls(shared).c_str(),
                             exitNote(-1).c_str());
        result.fault.call = lastCalls(shared);
    } else if (result.text.empty()) {
        result.text = "the step's process ended oddly";
    }
    result.fault.message = result.text;
    return result;
}

// ---- the interposer -----------------------------------------------------------------

std::string selfPath() {
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    buffer[n] = '\0';
    return buffer;
}

// Starts this program again with maruvane-rtcheck.so preloaded, so that the
// real-time step can count. Returns only when that is not possible or not
// needed.
void preloadInterposer(const ValidateOptions& options) {
#ifndef _WIN32
    if (sanitizedBuild() || RtMonitor::instance().kind() != RtMonitor::Kind::None) return;
    if (std::getenv("MARUVANE_RTCHECK_STARTED")) return;  // tried once already
    const std::string self = selfPath();
    const size_t slash = self.find_last_of('/');
    if (slash == std::string::npos) return;
    const std::string interposer = self.substr(0, slash) + "/maruvane-rtcheck.so";
    struct stat st;
    if (stat(interposer.c_str(), &st) != 0) return;
    const char* previous = std::getenv("LD_PRELOAD");
    const std::string preload = interposer + (previous && *previous ? ":" + std::string(previous) : "");
    setenv("LD_PRELOAD", preload.c_str(), 1);
    setenv("MARUVANE_RTCHECK_STARTED", "1", 1);
    std::vector<const char*> argv = {self.c_str(), "validate"};
    for (const std::string& arg : options.arguments) argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    std::fflush(stdout);
    execv(self.c_str(), const_cast<char* const*>(argv.data()));
    // Could not start again: go on without counting.
#else
    (void)options;
#endif
}

// ---- verdicts ----------------------------------------------------------------------------

// Faults first, then conventions --strict fails, then notes.
int rank(const Finding& f) { return f.fault ? 0 : f.strictFails ? 1 : 2; }

const char* verdictText(const StepRun& run, bool strict) {
    if (run.outcome == Outcome::Skip) return "skipped";
    if (run.outcome == Outcome::Fail) return "FAIL";
    for (const Finding& f : run.findings)
        if (rank(f) == 1) return strict ? "FAIL" : "warn";
    return "pass";
}

bool failsRun(const Finding& finding, bool strict) { return finding.fault || (strict && finding.strictFails); }

std::string findingLine(const Finding& f) {
    return f.message + (f.count > 1 ? format(" (and %d more like it)", f.count - 1) : "");
}

// Whether the call behind a finding is one no working host makes: a
// negative frame count, a sample rate that is no number. Such faults still
// fail the run, but come after those that users can meet.
bool hostNeverCalls(const Finding& f) {
    for (const char* mark : {"process(-", "processReplacing(-", "opt NaN", "opt inf", "opt -inf"})
        if (f.call.find(mark) != std::string::npos) return true;
    return false;
}

// What to fix first: a crash, hang or sanitizer report before anything
// else, then other faults by step (each first under calls hosts make), then
// conventions by step; notes never.
const Finding* firstToFix(const std::vector<StepRun>& runs) {
    for (int pass = 0; pass < 5; ++pass)
        for (const StepRun& run : runs)
            for (const Finding& f : run.findings) {
                const bool severe = f.fault && (f.check == "crash" || f.check == "hang" || f.check == "sanitizer" ||
                                                f.check == "exit");
                const bool real = !hostNeverCalls(f);
                if ((pass == 0 && severe && real) || (pass == 1 && f.fault && real) || (pass == 2 && severe) ||
                    (pass == 3 && f.fault) || (pass == 4 && rank(f) == 1))
                    return &f;
            }
    return nullptr;
}

// The shortest decimal text that reads back as the same double.
std::string shortest(double value) {
    for (int digits = 1; digits <= 17; ++digits) {
        const std::string text = format("%.*g", digits, value);
        if (std::strtod(text.c_str(), nullptr) == value) return text;
    }
    return format("%.17g", value);
}

std::string replayCommand(const ValidateOptions& options, const StepRun& run) {
    return format("maruvane validate '%s' --step %s --seed %" PRIu64 " --strictness %d --seconds %s%s%s",
                  options.plugin.c_str(), run.key.c_str(), options.seed, options.strictness,
                  shortest(options.seconds).c_str(),
                  options.editor ? " --editor" : "", options.strict ? " --strict" : "");
}

}  // namespace

int runValidation(ValidateOptions options) {
    json::Value replayed;
    if (!options.replay.empty()) applyReplay(options, replayed);
    if (!options.report.empty()) checkReportPath(options.report);
    preloadInterposer(options);

    void* memory = mmap(nullptr, sizeof(SharedState), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) throw std::runtime_error("cannot map memory to share with the steps");
    SharedState& shared = *static_cast<SharedState*>(memory);
    const Context context{options.plugin, options.seed, options.strictness, options.seconds, options.editor};

    // A library that is no plug-in at all gets the command line's usual
    // one-line error instead of seven failing steps. The first line of the
    // text is for people, the second the plug-in's identity for the report.
    const ChildResult loadable = runInChild(shared, [&]() -> StepResult {
        auto library = openLibrary(context);
        auto plugin = newEffect(*library);
        const AEffect* e = plugin->effect();
        std::string id;
        for (int shift = 24; shift >= 0; shift -= 8) {
            const char c = static_cast<char>((static_cast<uint32_t>(e->uniqueID) >> shift) & 0xFF);
            id += (c >= 32 && c < 127) ? c : '?';
        }
        return {Outcome::Pass,
                format("ID %s, %d in, %d out, %d parameter%s, %d program%s\n", id.c_str(), e->numInputs,
                       e->numOutputs, e->numParams, e->numParams == 1 ? "" : "s", e->numPrograms,
                       e->numPrograms == 1 ? "" : "s") +
                    format("{\"path\": %s, \"entry\": %s, \"uniqueID\": %s, \"uniqueIDNumber\": %d, \"version\": %d, "
                           "\"inputs\": %d, \"outputs\": %d, \"parameters\": %d, \"programs\": %d, \"flags\": %d}",
                           json::quote(options.plugin).c_str(), json::quote(library->entryName()).c_str(),
                           json::quote(id).c_str(), e->uniqueID, e->version, e->numInputs, e->numOutputs,
                           e->numParams, e->numPrograms, e->flags)};
    }, false);
    if (loadable.outcome != Outcome::Pass) {
        munmap(memory, sizeof(SharedState));
        throw std::runtime_error(loadable.text.find("crashed") == 0 || loadable.text.find("the step") == 0 ||
                                         loadable.text.find("hung") == 0
                                     ? "'" + options.plugin + "': " + loadable.text
                                     : loadable.text);
    }
    const size_t newline = loadable.text.find('\n');
    const std::string identity = loadable.text.substr(0, newline);
    const std::string identityJson = newline == std::string::npos ? "{}" : loadable.text.substr(newline + 1);

    std::vector<const StepInfo*> chosen;
    for (const StepInfo& step : kSteps)
        if (options.steps.empty() ||
            std::find(options.steps.begin(), options.steps.end(), step.key) != options.steps.end())
            chosen.push_back(&step);
    const int count = static_cast<int>(chosen.size());
    std::printf("validating %s (%s): seed %" PRIu64 ", strictness %d, threads for %g s%s\n", options.plugin.c_str(),
                identity.c_str(), options.seed, options.strictness, options.seconds,
                options.strict ? ", strict (conventions fail too)" : "");
    const auto start = std::chrono::steady_clock::now();
    int passed = 0, failed = 0, skipped = 0, faults = 0, warnings = 0, notes = 0;
    const bool terminal = isatty(STDOUT_FILENO) != 0;
    std::vector<StepRun> runs;
    for (int i = 0; i < count; ++i) {
        const StepInfo& step = *chosen[static_cast<size_t>(i)];
        const auto stepStart = std::chrono::steady_clock::now();
        if (terminal) std::printf("[%d/%d] %s: running...", i + 1, count, step.name);
        std::fflush(stdout);
        ChildResult child = runInChild(shared, [&] { return step.run(context); });
        if (terminal) std::printf("\r\033[K");
        StepRun run{step.key, step.name, child.outcome, child.text, secondsSince(stepStart), step.deterministic, {}};
        if (child.outcome == Outcome::Fail) run.findings.push_back(child.fault);
        for (Finding& f : child.conventions) run.findings.push_back(std::move(f));
        for (Finding& f : run.findings) f.step = step.key;
        std::stable_sort(run.findings.begin(), run.findings.end(),
                         [](const Finding& a, const Finding& b) { return rank(a) < rank(b); });
        const char* verdict = verdictText(run, options.strict);
        // The line leads with what needs attention: the fault, else the
        // first convention, else what was checked; the rest follow indented.
        const bool lead = !run.findings.empty() && rank(run.findings.front()) < 2;
        std::printf("[%d/%d] %s: %s: %s (%.1f s)\n", i + 1, count, step.name, verdict,
                    lead ? findingLine(run.findings.front()).c_str() : run.text.c_str(), run.seconds);
        static const char* const kinds[] = {"fault", "convention", "note"};
        for (size_t k = lead ? 1 : 0; k < run.findings.size(); ++k)
            std::printf("      %s: %s\n", kinds[rank(run.findings[k])], findingLine(run.findings[k]).c_str());
        std::fflush(stdout);
        for (const Finding& f : run.findings) (f.fault ? faults : rank(f) == 1 ? warnings : notes)++;
        if (std::strcmp(verdict, "FAIL") == 0) ++failed;
        else if (run.outcome == Outcome::Skip) ++skipped;
        else ++passed;
        runs.push_back(std::move(run));
    }
    munmap(memory, sizeof(SharedState));

    std::string verdict;
    const Finding* first = firstToFix(runs);
    const auto stepName = [&](const Finding& f) { return findStep(f.step)->name; };
    const std::string counted = format("%d fault%s, %d warning%s", faults, faults == 1 ? "" : "s", warnings,
                                       warnings == 1 ? "" : "s");
    const std::string noted = notes ? format("; %d note%s", notes, notes == 1 ? "" : "s") : "";
    if (failed)
        verdict = "the plug-in FAILS validation (" + counted + noted + "); fix first, in " + stepName(*first) + ": " +
                  first->message;
    else if (first)
        verdict = format("the plug-in passes, with %d warning%s about conventions hosts cope with (--strict fails "
                         "them)%s; first, in %s: %s",
                         warnings, warnings == 1 ? "" : "s", noted.c_str(), stepName(*first), first->message.c_str());
    else
        verdict = "the plug-in passes" + noted;
    std::printf("summary: %d passed, %d failed, %d skipped in %.1f s: %s\n", passed, failed, skipped,
                secondsSince(start), verdict.c_str());
    if (!options.editor)
        std::printf("editor opcodes were not sent: without a display no host opens an editor (--editor sends them)\n");

    if (!options.replay.empty()) reportReplay(replayed, runs);
    if (!options.report.empty()) {
        std::string findings;
        for (const StepRun& run : runs)
            for (const Finding& f : run.findings) {
                findings += findings.empty() ? "\n    " : ",\n    ";
                findings += format(
                    "{\"class\": \"%s\", \"step\": %s, \"check\": %s, \"failsRun\": %s, \"failsUnderStrict\": %s, "
                    "\"message\": %s, \"call\": %s, \"count\": %d, \"replay\": {\"step\": %s, \"seed\": %" PRIu64
                    ", \"strictness\": %d, \"seconds\": %s, \"editor\": %s, \"command\": %s}}",
                    f.fault ? "fault" : "convention", json::quote(f.step).c_str(), json::quote(f.check).c_str(),
                    failsRun(f, options.strict) ? "true" : "false",
                    f.fault || f.strictFails ? "true" : "false", json::quote(f.message).c_str(),
                    json::quote(f.call).c_str(), f.count, json::quote(f.step).c_str(), options.seed,
                    options.strictness, shortest(options.seconds).c_str(), options.editor ? "true" : "false",
                    json::quote(replayCommand(options, run)).c_str());
            }
        std::string steps;
        for (const StepRun& run : runs)
            steps += (steps.empty() ? "\n    " : ",\n    ") +
                     format("{\"step\": %s, \"name\": %s, \"verdict\": %s, \"text\": %s, \"seconds\": %.3f, "
                            "\"deterministic\": %s}",
                            json::quote(run.key).c_str(), json::quote(run.name).c_str(),
                            json::quote(verdictText(run, options.strict)).c_str(), json::quote(run.text).c_str(),
                            run.seconds, run.deterministic ? "true" : "false");
        const std::string document = format(
            "{\n  \"report\": \"maruvane validate\",\n  \"plugin\": %s,\n  \"seed\": %" PRIu64
            ",\n  \"strictness\": %d,\n  \"seconds\": %s,\n  \"strict\": %s,\n  \"editor\": %s,\n"
            "  \"verdict\": \"%s\",\n  \"faults\": %d,\n  \"warnings\": %d,\n  \"notes\": %d,\n  \"steps\": [%s\n  ],\n"
            "  \"findings\": [%s\n  ]\n}\n",
            identityJson.c_str(), options.seed, options.strictness, shortest(options.seconds).c_str(),
            options.strict ? "true" : "false",
            options.editor ? "true" : "false", failed ? "fail" : "pass", faults, warnings, notes, steps.c_str(),
            findings.c_str());
        writeReport(options.report, document);
    }
    return failed ? 1 : 0;
}

namespace validate {

namespace {

// ---- calls with a record -----------------------------------------------------------

intptr_t dispatchTraced(const Plugin& plugin, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                        float opt, const char* ptrText) {
    crumb(0, "dispatcher(%s, index %d, value %" PRIdPTR ", ptr %s, opt %s)", opcodeName(opcode).c_str(), index,
          value, ptrText, floatText(opt).c_str());
    const intptr_t answer = plugin.dispatch(opcode, index, value, ptr, opt);
    callReturned(0);
    return answer;
}

void setParameterTraced(const Plugin& plugin, int32_t index, float value) {
    crumb(0, "setParameter(%d, %s)", index, floatText(value).c_str());
    plugin.setParameter(index, value);
    callReturned(0);
}

float getParameterTraced(const Plugin& plugin, int32_t index) {
    crumb(0, "getParameter(%d)", index);
    const float value = plugin.getParameter(index);
    callReturned(0);
    return value;
}

intptr_t VSTCALLBACK zeroHost(AEffect*, int32_t, int32_t, intptr_t, void*, float) { return 0; }

// ---- step 1: load and unload ---------------------------------------------------------

constexpr int32_t kKnownFlags = 1 | 2 | 4 | 8 | 16 | 32 | 256 | 512 | 1024 | 2048 | 4096;
constexpr int32_t kFlagDoubleReplacing = 4096;

// Empty when the record is one a host can use: the mark, the entry points
// it calls and counts it can allocate for. Anything else crashes hosts.
std::string recordFault(const AEffect* e) {
    if (e->magic != kEffectMagic) return format("magic is 0x%08X, not VstP", static_cast<unsigned>(e->magic));
    if (!e->dispatcher || !e->process || !e->setParameter || !e->getParameter)
        return "an entry point (dispatcher, process, setParameter or getParameter) is null";
    if ((e->flags & effFlagsCanReplacing) && !e->processReplacing)
        return "declares replacing processing but processReplacing is null";
    if (e->numPrograms < 0 || e->numPrograms > 100000) return format("numPrograms is %d", e->numPrograms);
    if (e->numParams < 0 || e->numParams > 100000) return format("numParams is %d", e->numParams);
    if (e->numInputs < 0 || e->numInputs > 256) return format("numInputs is %d", e->numInputs);
    if (e->numOutputs < 0 || e->numOutputs > 256) return format("numOutputs is %d", e->numOutputs);
    return {};
}

// Empty when the record keeps VST 2's conventions and declares what `first`
// declared.
std::string recordProblem(const AEffect* e, const AEffect* first) {
    if (e->flags & ~kKnownFlags)
        return format("flags 0x%X hold bits VST 2 does not define", static_cast<unsigned>(e->flags));
    if (e->initialDelay < 0) return format("initialDelay is %d", e->initialDelay);
    if (!std::isfinite(e->ioRatio)) return "ioRatio is not a finite number";
    if (e->uniqueID == 0) return "uniqueID is 0 (hosts tell plug-ins and their settings apart by it)";
    if (e->user) return "the host's user field is not null";
    if (e->reservedSlot && !(e->flags & kFlagDoubleReplacing))
        return "the slot after processReplacing is set without the double-precision flag";
    for (size_t i = 0; i < sizeof e->future; ++i)
        if (e->future[i]) return format("reserved byte %zu at the end of the record is not zero", i);
    if (first) {
        const bool same = e->numPrograms == first->numPrograms && e->numParams == first->numParams &&
                          e->numInputs == first->numInputs && e->numOutputs == first->numOutputs &&
                          e->flags == first->flags && e->initialDelay == first->initialDelay &&
                          e->uniqueID == first->uniqueID && e->version == first->version &&
                          e->realQualities == first->realQualities && e->offQualities == first->offQualities &&
                          std::memcmp(&e->ioRatio, &first->ioRatio, sizeof e->ioRatio) == 0;
        if (!same) return "declares other counts, flags, IDs or ratios than the first instance";
    }
    return {};
}

AEffect* mainTraced(const PluginLibrary& library, audioMasterCallback host, const char* what, int cycle) {
    crumb(0, "main(%s), cycle %d", what, cycle);
    AEffect* e = library.mainProc()(host);
    callReturned(0);
    return e;
}

void closeTraced(AEffect* e, int cycle) {
    crumb(0, "dispatcher(effClose (1)), cycle %d", cycle);
    e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
    callReturned(0);
}

AEffect* openChecked(const PluginLibrary& library, const AEffect* first, int cycle) {
    AEffect* e = mainTraced(library, validatorHost, "host answering 2400 to audioMasterVersion", cycle);
    if (!e) failStep("%s returned no effect on cycle %d", library.entryName(), cycle);
    const std::string fault = recordFault(e);
    if (!fault.empty()) failStep("record from %s on cycle %d: %s", library.entryName(), cycle, fault.c_str());
    const std::string problem = recordProblem(e, first);
    if (!problem.empty())
        convention("record", true, "record from %s on cycle %d: %s", library.entryName(), cycle, problem.c_str());
    return e;
}

// What a host does with an instance between opening and closing it: any
// prefix of open, rate and size, resume, a block, with or without suspend.
void exercise(AEffect* e, Random& random, std::vector<std::vector<float>>& audio, int cycle) {
    if (random.chance(0.9)) {
        crumb(0, "dispatcher(effOpen (0)), cycle %d", cycle);
        e->dispatcher(e, effOpen, 0, 0, nullptr, 0.0f);
    }
    if (random.chance(0.5)) {
        crumb(0, "dispatcher(effSetSampleRate (10), opt 48000), cycle %d", cycle);
        e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, 48000.0f);
        crumb(0, "dispatcher(effSetBlockSize (11), value 64), cycle %d", cycle);
        e->dispatcher(e, effSetBlockSize, 0, 64, nullptr, 0.0f);
    }
    if (random.chance(0.5)) {
        crumb(0, "dispatcher(effMainsChanged (12), value 1), cycle %d", cycle);
        e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0.0f);
        if (random.chance(0.5)) {
            std::vector<float*> in, out;
            for (int32_t c = 0; c < std::max(e->numInputs, 1); ++c) in.push_back(audio[0].data());
            for (int32_t c = 0; c < std::max(e->numOutputs, 1); ++c) out.push_back(audio[1 + (c % 2)].data());
            std::fill(audio[0].begin(), audio[0].end(), 0.25f);
            crumb(0, "processReplacing(64 frames), cycle %d", cycle);
            if ((e->flags & effFlagsCanReplacing) && e->processReplacing)
                e->processReplacing(e, in.data(), out.data(), 64);
            else
                e->process(e, in.data(), out.data(), 64);
        }
        if (random.chance(0.5)) {  // else closed while running
            crumb(0, "dispatcher(effMainsChanged (12), value 0), cycle %d", cycle);
            e->dispatcher(e, effMainsChanged, 0, 0, nullptr, 0.0f);
        }
    }
    callReturned(0);
}

}  // namespace

StepResult stepLoad(const Context& context) {
    Random random = Random(context.seed).fork(1);
    RtMonitor& monitor = RtMonitor::instance();
    auto library = openLibrary(context);

    // A host that does not speak VST 2 gets nothing, and nothing is left behind.
    int64_t before = 0, after = 0;
    const bool measured = monitor.liveBytes(before);
    bool measuredZero = measured;
    for (int i = 0; i < 3; ++i) {
        AEffect* e = mainTraced(*library, zeroHost, "host answering 0 to audioMasterVersion", i);
        if (e) {
            convention("version-zero-host", true,
                       "%s returned an effect to a host that answered 0 to audioMasterVersion (expected null)",
                       library->entryName());
            closeTraced(e, i);
            measuredZero = false;
        }
    }
    if (measuredZero && monitor.liveBytes(after) && after != before)
        failStep("main left %" PRId64 " bytes allocated for a host that answered 0 to audioMasterVersion",
                 after - before);

    // Instances opened and closed one after another, in bursts of several
    // alive at once, each used a little as hosts do.
    std::vector<std::vector<float>> audio(3, std::vector<float>(64));
    std::vector<AEffect*> burst;
    burst.reserve(8);
    AEffect first{};
    {
        AEffect* e = openChecked(*library, nullptr, 0);
        first = *e;
        closeTraced(e, 0);
    }
    const int cycles = 100 * context.strictness;
    const int warmUp = 5;
    int64_t mark = 0, middle = 0, end = 0;
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        if (cycle == warmUp && measured) monitor.liveBytes(mark);
        if (cycle == (cycles + warmUp) / 2 && measured) monitor.liveBytes(middle);
        if (cycle % 100 == 50) {
            for (int k = 0; k < 8; ++k) {
                burst.push_back(openChecked(*library, &first, cycle));
                exercise(burst.back(), random, audio, cycle);
            }
            while (!burst.empty()) {
                const size_t k = random.below(static_cast<uint32_t>(burst.size()));
                closeTraced(burst[k], cycle);
                burst.erase(burst.begin() + static_cast<std::ptrdiff_t>(k));
            }
            continue;
        }
        AEffect* e = openChecked(*library, &first, cycle);
        exercise(e, random, audio, cycle);
        closeTraced(e, cycle);
    }
    const bool endMeasured = measured && monitor.liveBytes(end);
    std::string leakText = "leaks not measured: " + monitor.description();
    if (endMeasured) {
        // One-time allocations (tables, planners) may happen in the first
        // half; a leak keeps growing in the second.
        if (end > mark && end > middle)
            failStep("%" PRId64 " bytes were not freed over %d open/close cycles (about %" PRId64
                     " bytes per cycle; %" PRId64 " in the second half alone)",
                     end - mark, cycles - warmUp, (end - mark) / (cycles - warmUp), end - middle);
        leakText = "nothing leaked";
    }

    // The library itself unloaded and loaded again, with an instance each time.
    const int loads = context.strictness + 1;
    for (int i = 0; i < loads; ++i) {
        library.reset();
        crumb(0, "unloading and loading the library again (load %d)", i + 2);
        library = openLibrary(context);
        AEffect* e = openChecked(*library, &first, cycles + i + 1);
        exercise(e, random, audio, cycles + i + 1);
        closeTraced(e, cycles + i + 1);
    }
    return {Outcome::Pass,
            format("null for a host answering 0; %d instances opened and closed (with bursts of 8 alive at once), "
                   "%d library loads, record sound each time; %s",
                   cycles + 1, loads + 1, leakText.c_str())};
}

// ---- step 2: texts ---------------------------------------------------------------------

namespace {

// Host buffer sizes: parameter texts get 64 bytes, as hosts give them in
// practice (the historical 8-character limit is exceeded by many plug-ins);
// program names get the VST 2 limit of 24 characters and the terminator;
// effect name, vendor and product get 64.
constexpr size_t kParameterText = 64;
constexpr size_t kProgramText = kTextMax + 1;
constexpr size_t kIdentityText = 64;
constexpr size_t kShortText = 8;

const char* textWhat(int32_t opcode) {
    switch (opcode) {
        case effGetParamName: return "name";
        case effGetParamLabel: return "label";
        case effGetParamDisplay: return "display text";
        case effGetProgramName: return "program name";
        case effGetProgramNameIndexed: return "program name";
        case effGetEffectName: return "effect name";
        case effGetVendorString: return "vendor text";
        case effGetProductString: return "product text";
        default: return "text";
    }
}

// Reads one text twice, into a buffer of `capacity` bytes filled with a
// marker and into one filled with zeros; both must be terminated inside the
// buffer, leave the guards alone and agree. Returns false when the plug-in
// wrote nothing (allowed unless mustWrite).
bool readText(const Plugin& plugin, int32_t opcode, int32_t index, size_t capacity, bool mustWrite,
              const std::string& where, std::string& text) {
    GuardedText marked(capacity), zeroed(capacity);
    zeroed.fill(0);
    const std::string ptrText = format("<%zu-byte buffer>", capacity);
    const intptr_t answer = dispatchTraced(plugin, opcode, index, 0, marked.data(), 0.0f, ptrText.c_str());
    std::string damage = marked.guardDamage();
    if (!damage.empty())
        failStep("%s of %s (%s, index %d): %s", textWhat(opcode), where.c_str(), opcodeName(opcode).c_str(),
                 index, damage.c_str());
    const bool optional = opcode == effGetProgramNameIndexed || opcode == effGetEffectName ||
                          opcode == effGetVendorString || opcode == effGetProductString;
    if (marked.untouched(GuardedText::kFill)) {
        if (mustWrite)
            convention("no-text", true, "%s of %s (%s, index %d): wrote no text into the host's buffer",
                       textWhat(opcode), where.c_str(), opcodeName(opcode).c_str(), index);
        return false;
    }
    if (optional && answer == 0)
        convention("unserved-but-written", true,
                   "%s (index %d) answered 0 (not served) but wrote into the host's buffer",
                   opcodeName(opcode).c_str(), index);
    if (!marked.terminatedText(text))
        failStep("%s of %s (%s, index %d): not terminated within the host's %zu-byte buffer", textWhat(opcode),
                 where.c_str(), opcodeName(opcode).c_str(), index, capacity);
    dispatchTraced(plugin, opcode, index, 0, zeroed.data(), 0.0f, ptrText.c_str());
    damage = zeroed.guardDamage();
    std::string again;
    if (!damage.empty() || !zeroed.terminatedText(again))
        failStep("%s of %s (%s, index %d): %s", textWhat(opcode), where.c_str(), opcodeName(opcode).c_str(), index,
                 damage.empty() ? "not terminated on a second read" : damage.c_str());
    if (again != text)
        convention("unstable-text", true,
                   "%s of %s (%s, index %d) differs between two reads (\"%s\", then \"%s\"): the plug-in leaves "
                   "part of the text unwritten or writes uninitialised memory",
                   textWhat(opcode), where.c_str(), opcodeName(opcode).c_str(), index, text.c_str(), again.c_str());
    // VST 2 gave parameter texts 8 characters; hosts give more room in
    // practice, and many sound plug-ins (ours among them) use it, so this one
    // is noted and never fails, not even under --strict.
    const bool parameterText = opcode == effGetParamName || opcode == effGetParamLabel || opcode == effGetParamDisplay;
    if (parameterText && text.size() > kShortText)
        convention("long-text", false,
                   "%s of %s (%s, index %d) is \"%s\", %zu characters: hosts that keep to VST 2's %zu show it cut",
                   textWhat(opcode), where.c_str(), opcodeName(opcode).c_str(), index, text.c_str(), text.size(),
                   kShortText);
    return true;
}

// A text query for an index that names nothing leaves the buffer as it was,
// or at most writes the empty text: no host can show anything else for it,
// and anything else comes from reading past the plug-in's own tables.
void expectUntouched(const Plugin& plugin, int32_t opcode, int32_t index, size_t capacity) {
    GuardedText buffer(capacity);
    const std::string ptrText = format("<%zu-byte buffer>", capacity);
    dispatchTraced(plugin, opcode, index, 0, buffer.data(), 0.0f, ptrText.c_str());
    const std::string damage = buffer.guardDamage();
    if (!damage.empty())
        failStep("%s for out-of-range index %d: %s", opcodeName(opcode).c_str(), index, damage.c_str());
    const bool emptyText = buffer.data()[0] == '\0' && buffer.untouched(GuardedText::kFill, 1);
    if (!emptyText && !buffer.untouched(GuardedText::kFill)) {
        std::string text;
        const bool terminated = buffer.terminatedText(text);
        convention("index-names-nothing", true,
                   "%s for out-of-range index %d wrote %s into the host's buffer (texts for indices that name "
                   "nothing are left untouched or empty)",
                   opcodeName(opcode).c_str(), index,
                   terminated ? format("the text \"%s\"", text.c_str()).c_str() : "unterminated bytes");
    }
}

// Indices that name no parameter (or program, for count = numPrograms).
std::vector<int32_t> badIndices(int32_t count, Random& random) {
    std::vector<int32_t> indices = {-1, count, count + 1, INT_MIN, INT_MAX, -1000};
    indices.push_back(count + static_cast<int32_t>(random.below(100000)));
    indices.push_back(-static_cast<int32_t>(random.below(100000)) - 2);
    return indices;
}

// A program name as hosts send them: up to `maxLength` characters of any
// non-zero byte, mostly printable.
std::string programNameText(Random& random, size_t maxLength) {
    const size_t length = random.chance(0.2) ? maxLength : random.below(static_cast<uint32_t>(maxLength + 1));
    std::string name;
    for (size_t i = 0; i < length; ++i)
        name += random.chance(0.9) ? static_cast<char>(32 + random.below(95))
                                   : static_cast<char>(128 + random.below(128));
    return name;
}

void setProgramNameTraced(const Plugin& plugin, const std::string& name) {
    std::vector<char> text(name.begin(), name.end());
    text.push_back('\0');
    const std::string ptrText = format("\"%s\" (%zu characters)", name.c_str(), name.size());
    dispatchTraced(plugin, effSetProgramName, 0, 0, text.data(), 0.0f, ptrText.c_str());
}

std::vector<float> parameterValues(const Plugin& plugin) {
    std::vector<float> values;
    for (int32_t i = 0; i < plugin.numParams(); ++i) values.push_back(getParameterTraced(plugin, i));
    return values;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

}  // namespace

StepResult stepTexts(const Context& context) {
    Random random = Random(context.seed).fork(2);
    auto library = openLibrary(context);
    auto plugin = newEffect(*library);
    const Plugin& p = *plugin;
    const int32_t params = p.numParams(), programs = p.numPrograms();
    dispatchTraced(p, effOpen, 0, 0, nullptr, 0.0f, "null");

    const int rounds = 10 * context.strictness;
    long texts = 0;
    size_t longest = 0;
    std::string text;
    for (int round = 0; round < rounds; ++round) {
        std::string where;
        if (programs > 1 && random.chance(0.5))
            dispatchTraced(p, effSetProgram, 0, static_cast<intptr_t>(random.below(static_cast<uint32_t>(programs))),
                           nullptr, 0.0f, "null");
        const int changes = round == 0 ? 0 : static_cast<int>(random.below(static_cast<uint32_t>(params) + 1));
        for (int k = 0; k < changes; ++k)
            setParameterTraced(p, static_cast<int32_t>(random.below(static_cast<uint32_t>(params))),
                               parameterValue(random));
        if (programs > 0 && random.chance(0.3)) setProgramNameTraced(p, programNameText(random, kTextMax));
        const int32_t program = static_cast<int32_t>(dispatchTraced(p, effGetProgram, 0, 0, nullptr, 0.0f, "null"));

        for (int32_t i = 0; i < params; ++i) {
            where = format("parameter %d (value %s, program %d)", i, floatText(getParameterTraced(p, i)).c_str(),
                           program);
            for (int32_t opcode : {effGetParamName, effGetParamLabel, effGetParamDisplay}) {
                if (readText(p, opcode, i, kParameterText, opcode != effGetParamLabel, where, text)) {
                    ++texts;
                    longest = std::max(longest, text.size());
                }
            }
        }
        if (programs > 0) {
            where = format("program %d", program);
            if (readText(p, effGetProgramName, 0, kProgramText, true, where, text)) ++texts;
            for (int32_t k = 0; k < programs; ++k)
                if (readText(p, effGetProgramNameIndexed, k, kProgramText, false, format("program %d", k), text))
                    ++texts;
        }
        for (int32_t bad : badIndices(params, random))
            for (int32_t opcode : {effGetParamName, effGetParamLabel, effGetParamDisplay})
                expectUntouched(p, opcode, bad, kParameterText);
        for (int32_t bad : badIndices(programs, random))
            expectUntouched(p, effGetProgramNameIndexed, bad, kProgramText);
        if (round % 10 == 0)
            for (int32_t opcode : {effGetEffectName, effGetVendorString, effGetProductString})
                if (readText(p, opcode, 0, kIdentityText, false, "the plug-in", text)) ++texts;
    }

    // A host that sends a name longer than VST 2 allows must not damage the
    // effect: the record and the parameters stay as they were.
    if (programs > 0) {
        auto other = newEffect(*library);
        const AEffect before = *other->effect();
        const std::vector<float> values = parameterValues(*other);
        const std::string name = programNameText(random, 300) + std::string(300, 'x');
        const std::string overlong = format("a %zu-character program name from the host (VST 2 allows %d)",
                                            name.size(), kTextMax);
        setProgramNameTraced(*other, name);
        if (std::memcmp(&before, other->effect(), sizeof before) != 0)
            failStep("%s changed the plug-in's record", overlong.c_str());
        if (!sameBits(values, parameterValues(*other)))
            failStep("%s changed parameter values", overlong.c_str());
        GuardedText buffer(256);
        dispatchTraced(*other, effGetProgramName, 0, 0, buffer.data(), 0.0f, "<256-byte buffer>");
        const std::string damage = buffer.guardDamage();
        if (!damage.empty()) failStep("after %s, effGetProgramName %s", overlong.c_str(), damage.c_str());
        // The host broke the rule first; a plug-in that then hands back the
        // name cut without its terminator has not kept the convention, but
        // only such a host can meet it.
        if (!buffer.terminatedText(text))
            convention("overlong-program-name", true,
                       "after %s, effGetProgramName gives no terminated text within 256 bytes", overlong.c_str());
    }
    return {Outcome::Pass,
            format("%ld texts of %d parameter%s and %d program%s after random settings: terminated, within the "
                   "host's buffers (parameters %zu bytes, program names %zu), stable, untouched for out-of-range "
                   "indices; longest parameter text %zu characters",
                   texts, params, params == 1 ? "" : "s", programs, programs == 1 ? "" : "s", kParameterText,
                   kProgramText, longest)};
}

// ---- step 3: opcodes ---------------------------------------------------------------------

namespace {

constexpr size_t kOpcodeBuffer = 2048;

intptr_t randomValue(Random& random, int32_t params) {
    switch (random.below(8)) {
        case 0: return 0;
        case 1: return 1;
        case 2: return -1;
        case 3: return static_cast<intptr_t>(random.below(17));
        case 4: return static_cast<intptr_t>(params) + static_cast<intptr_t>(random.below(3)) - 1;
        case 5: return random.chance(0.5) ? INT_MAX : INT_MIN;
        case 6: return static_cast<intptr_t>(static_cast<int32_t>(random.next()));
        default: return static_cast<intptr_t>(random.next());
    }
}

float randomOpt(Random& random) {
    switch (random.below(10)) {
        case 0: return 0.0f;
        case 1: return 1.0f;
        case 2: return -1.0f;
        case 3: return 44100.0f;
        case 4: return static_cast<float>(random.unit());
        case 5: return static_cast<float>((random.unit() * 2.0 - 1.0) * 1e6);
        case 6: return 1e-40f;
        case 7: return std::numeric_limits<float>::quiet_NaN();
        case 8: return random.chance(0.5) ? std::numeric_limits<float>::infinity()
                                          : -std::numeric_limits<float>::infinity();
        default: return static_cast<float>(8000.0 + random.unit() * 376000.0);
    }
}

const char* const kCanDoTexts[] = {"sendVstEvents", "receiveVstEvents", "receiveVstMidiEvent", "receiveVstTimeInfo",
                                   "offline", "plugAsChannelInsert", "plugAsSend", "mixDryWet", "noRealTime",
                                   "multipass", "metapass", "1in1out", "2in2out", "bypass", "midiProgramNames",
                                   "", "x"};

// After a call, the parts of the record a host relies on (the mark, the
// entry points, the counts it allocated for, the object) are as they were;
// other fields change only by convention breach. The initial delay may
// follow the sample rate, as VST 2 allows.
void expectRecordKept(const AEffect& before, const AEffect& now, const std::string& call) {
    if (now.magic != before.magic || now.dispatcher != before.dispatcher || now.process != before.process ||
        now.setParameter != before.setParameter || now.getParameter != before.getParameter ||
        now.processReplacing != before.processReplacing || now.numPrograms != before.numPrograms ||
        now.numParams != before.numParams || now.numInputs != before.numInputs ||
        now.numOutputs != before.numOutputs || now.object != before.object)
        failStep("%s changed the plug-in's record (its mark, entry points, counts or object)", call.c_str());
    AEffect a = before, b = now;
    a.initialDelay = b.initialDelay = 0;
    if (std::memcmp(&a, &b, sizeof a) != 0)
        convention("record-changed", true, "%s changed the plug-in's record (flags, IDs or reserved fields)",
                   call.c_str());
}

// Guard-checks a buffer after a call.
void expectGuards(const GuardedText& buffer, const char* call, const char* which) {
    const std::string damage = buffer.guardDamage();
    if (!damage.empty()) failStep("%s: %s (%s)", call, damage.c_str(), which);
}

// A host that keeps to the rules gets a working effect back after the abuse:
// sane rate and size, every parameter set again, resume, finite input in,
// finite output out.
void expectStillWorks(const Plugin& p, Random& random) {
    dispatchTraced(p, effMainsChanged, 0, 0, nullptr, 0.0f, "null");
    dispatchTraced(p, effSetSampleRate, 0, 0, nullptr, 44100.0f, "null");
    dispatchTraced(p, effSetBlockSize, 0, 512, nullptr, 0.0f, "null");
    for (int32_t i = 0; i < p.numParams(); ++i) setParameterTraced(p, i, parameterValue(random));
    dispatchTraced(p, effMainsChanged, 0, 1, nullptr, 0.0f, "null");
    AudioBuffers buffers(p.numInputs(), p.numOutputs(), 512);
    for (int block = 0; block < 8; ++block) {
        Call call;
        call.replacing = (p.effect()->flags & effFlagsCanReplacing) && p.effect()->processReplacing;
        call.frames = 512;
        call.kind = InputKind::Noise;
        buffers.prepare(call, random);
        runCall(p, buffers, call, nullptr, 0,
                "after the opcode abuse, with sample rate, block size and parameters set again");
        std::string problem = buffers.check(call);
        if (!problem.empty()) failStep("after the opcode abuse, %s: %s", call.describe().c_str(), problem.c_str());
        if (!buffers.outputsFinite(call, problem))
            failStep("after the opcode abuse and a sane reset, %s: %s from finite input", call.describe().c_str(),
                     problem.c_str());
    }
}

}  // namespace

StepResult stepOpcodes(const Context& context) {
    Random random = Random(context.seed).fork(3);
    auto library = openLibrary(context);
    auto plugin = newEffect(*library);
    const Plugin& p = *plugin;
    const int32_t params = p.numParams(), programs = p.numPrograms();
    const AEffect record = *p.effect();

    // Editor opcodes only on request: a host opens an editor only where
    // there is a display to show it on, which the validator does not have.
    auto editorOpcode = [](int32_t opcode) {
        return (opcode >= effEditGetRect && opcode <= effEditIdle + 2) || opcode == 59 || opcode == 60;
    };
    std::vector<int32_t> opcodes;
    for (int32_t opcode = -1; opcode <= 127; ++opcode)
        if (opcode != effClose && (context.editor || !editorOpcode(opcode)))  // closing is step 1's business
            opcodes.push_back(opcode);

    GuardedText buffer(kOpcodeBuffer), valueBuffer(kOpcodeBuffer);
    const int rounds = 4 * context.strictness;
    long calls = 0;
    char description[160];
    for (int round = 0; round < rounds; ++round) {
        for (size_t i = opcodes.size(); i > 1; --i)
            std::swap(opcodes[i - 1], opcodes[random.below(static_cast<uint32_t>(i))]);
        for (int32_t opcode : opcodes) {
            const int32_t index = static_cast<int32_t>(randomValue(random, params));
            intptr_t value = randomValue(random, params);
            const float opt = randomOpt(random);
            buffer.fill(0);
            valueBuffer.fill(0);
            std::snprintf(description, sizeof description, "<%zu-byte zeroed buffer>", kOpcodeBuffer);
            // Where VST 2 gives the pointer a meaning, hosts pass what it
            // means: text for the text-taking opcodes, a size that fits for
            // a chunk, structures (zeroed, so counts are 0) elsewhere.
            if (opcode == effSetProgramName || opcode == effString2Parameter || opcode == effCanDo) {
                const std::string text = opcode == effCanDo
                                             ? kCanDoTexts[random.below(sizeof kCanDoTexts / sizeof kCanDoTexts[0])]
                                             : programNameText(random, kTextMax);
                std::memcpy(buffer.data(), text.c_str(), text.size() + 1);
                std::snprintf(description, sizeof description, "\"%s\"", text.c_str());
            } else if (opcode == 24) {  // set chunk: value is its size in bytes
                for (size_t k = 0; k < kOpcodeBuffer; ++k) buffer.data()[k] = static_cast<char>(random.below(256));
                value = static_cast<intptr_t>(random.below(kOpcodeBuffer + 1));
                std::snprintf(description, sizeof description, "<%zu random bytes>", static_cast<size_t>(value));
            } else if (opcode == 42 || opcode == 69) {  // speaker arrangements: value is a pointer too
                value = reinterpret_cast<intptr_t>(valueBuffer.data());
            }
            dispatchTraced(p, opcode, index, value, buffer.data(), opt, description);
            ++calls;
            const std::string call = format("dispatcher(%s, index %d, value %" PRIdPTR ", ptr %s, opt %s)",
                                            opcodeName(opcode).c_str(), index, value, description,
                                            floatText(opt).c_str());
            expectGuards(buffer, call.c_str(), "the ptr buffer");
            expectGuards(valueBuffer, call.c_str(), "the buffer passed in value");
            expectRecordKept(record, *p.effect(), call);
        }
    }

    // Programs that do not exist are not selected.
    if (programs > 0) {
        const intptr_t current = dispatchTraced(p, effGetProgram, 0, 0, nullptr, 0.0f, "null");
        for (int32_t bad : badIndices(programs, random)) {
            dispatchTraced(p, effSetProgram, 0, bad, nullptr, 0.0f, "null");
            const intptr_t now = dispatchTraced(p, effGetProgram, 0, 0, nullptr, 0.0f, "null");
            if (now != current)
                convention("program-out-of-range", true,
                           "effSetProgram with %d (of %d programs) changed the program from %" PRIdPTR " to %" PRIdPTR,
                           bad, programs, current, now);
        }
    }

    // Parameters that do not exist change nothing; those that do keep 0..1.
    for (int32_t i = 0; i < params; ++i) {
        const float value = parameterValue(random);
        setParameterTraced(p, i, value);
        const float back = getParameterTraced(p, i);
        if (!(back >= 0.0f && back <= 1.0f))
            convention("parameter-range", true, "getParameter(%d) gives %s after setParameter(%d, %s) (values are 0..1)",
                       i, floatText(back).c_str(), i, floatText(value).c_str());
    }
    const std::vector<float> values = parameterValues(p);
    for (int32_t bad : badIndices(params, random)) {
        setParameterTraced(p, bad, parameterValue(random));
        (void)getParameterTraced(p, bad);
        if (std::memcmp(&record, p.effect(), sizeof record) != 0)
            failStep("setParameter(%d, ...) for a parameter that does not exist changed the record", bad);
        if (!sameBits(values, parameterValues(p)))
            failStep("setParameter(%d, ...) for a parameter that does not exist changed another parameter", bad);
    }
    // Values outside 0..1 that careless hosts send: nothing breaks.
    const float odd[] = {-1.0f, 2.0f, -0.0f, 1e30f, -1e30f, 1e-45f, std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
    std::string texts;
    for (int32_t i = 0; i < params; ++i)
        for (float value : odd) {
            setParameterTraced(p, i, value);
            (void)getParameterTraced(p, i);
            for (int32_t opcode : {effGetParamDisplay, effGetParamName, effGetParamLabel})
                readText(p, opcode, i, kParameterText, false, format("parameter %d after setParameter(%d, %s)", i, i,
                                                                     floatText(value).c_str()),
                         texts);
        }

    expectStillWorks(p, random);
    return {Outcome::Pass,
            format("%ld dispatcher calls (opcodes -1 to 127 but effClose%s, random index, value, ptr and opt), "
                   "out-of-range programs and parameters, parameter values outside 0..1: no crash, guards intact, "
                   "record unchanged, works normally afterwards",
                   calls, context.editor ? "" : " and the editor's")};
}

}  // namespace validate
}  // namespace maruvane
