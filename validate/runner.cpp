// SPDX-License-Identifier: GPL-2.0-or-later
// The runner of `maruvane validate`: the steps in their order, each run in a
// process of its own (child.cpp) with a fresh load of the library, their
// lines and verdicts, the summary and the report.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "child.h"
#include "childprocess.h"
#include "findings.h"
#include "json.h"
#include "plugincalls.h"
#include "report.h"
#include "rtmonitor.h"
#include "steps.h"
#include "validate.h"

namespace maruvane {

using namespace validate;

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

const char* validateStepKey(const std::string& keyOrName) {
    const StepInfo* step = findStep(keyOrName);
    return step ? step->key : nullptr;
}

std::string validateStepKeys() { return stepKeys(); }

int runValidation(ValidateOptions options) {
    json::Value replayed;
    if (!options.replay.empty()) applyReplay(options, replayed);
    if (!options.report.empty()) checkReportPath(options.report);
    preloadInterposer(options.arguments);

    const SharedMemory<SharedState> memory;
    if (!memory.get()) throw std::runtime_error("cannot map memory to share with the steps");
    SharedState& shared = *memory.get();
    const Context context{options.plugin, options.seed, options.strictness, options.seconds,
                          options.editor};

    // A library that is no plug-in at all gets the command line's usual
    // one-line error instead of seven failing steps. The first line of the
    // text is for people, the second the plug-in's identity for the report.
    const ChildResult loadable = runInChild(
        shared,
        [&]() -> StepResult {
            auto library = openLibrary(context);
            auto plugin = newEffect(*library);
            const AEffect* e = plugin->effect();
            const std::string id = uniqueIdChars(e->uniqueID);
            return {Outcome::Pass,
                    format("ID %s, %d in, %d out, %d parameter%s, %d program%s\n", id.c_str(),
                           e->numInputs, e->numOutputs, e->numParams, e->numParams == 1 ? "" : "s",
                           e->numPrograms, e->numPrograms == 1 ? "" : "s") +
                        format("{\"path\": %s, \"entry\": %s, \"uniqueID\": %s, "
                               "\"uniqueIDNumber\": %d, \"version\": %d, "
                               "\"inputs\": %d, \"outputs\": %d, \"parameters\": %d, \"programs\": "
                               "%d, \"flags\": %d}",
                               json::quote(options.plugin).c_str(),
                               json::quote(library->entryName()).c_str(), json::quote(id).c_str(),
                               e->uniqueID, e->version, e->numInputs, e->numOutputs, e->numParams,
                               e->numPrograms, e->flags)};
        },
        options.hangTime, false);
    if (loadable.outcome != Outcome::Pass)
        throw std::runtime_error(loadable.text.find("crashed") == 0 ||
                                         loadable.text.find("the step") == 0 ||
                                         loadable.text.find("hung") == 0
                                     ? "'" + options.plugin + "': " + loadable.text
                                     : loadable.text);
    const size_t newline = loadable.text.find('\n');
    const std::string identity = loadable.text.substr(0, newline);
    const std::string identityJson =
        newline == std::string::npos ? "{}" : loadable.text.substr(newline + 1);

    std::vector<const StepInfo*> chosen;
    for (const StepInfo& step : kSteps)
        if (options.steps.empty() ||
            std::find(options.steps.begin(), options.steps.end(), step.key) != options.steps.end())
            chosen.push_back(&step);
    const int count = static_cast<int>(chosen.size());
    std::printf("validating %s (%s): seed %" PRIu64 ", strictness %d, threads for %g s%s\n",
                options.plugin.c_str(), identity.c_str(), options.seed, options.strictness,
                options.seconds, options.strict ? ", strict (conventions fail too)" : "");
    const auto start = std::chrono::steady_clock::now();
    int passed = 0, failed = 0, skipped = 0, faults = 0, warnings = 0, notes = 0;
    const bool terminal = isatty(STDOUT_FILENO) != 0;
    std::vector<StepRun> runs;
    for (int i = 0; i < count; ++i) {
        const StepInfo& step = *chosen[static_cast<size_t>(i)];
        const auto stepStart = std::chrono::steady_clock::now();
        if (terminal) std::printf("[%d/%d] %s: running...", i + 1, count, step.name);
        std::fflush(stdout);
        // A hang costs at most --hang-time: the step's process is killed when
        // no call into the plug-in has been made or returned for that long,
        // the step fails with the calls it was in, and the next step goes
        // on, as after a crash.
        ChildResult child = runInChild(
            shared, [&] { return step.run(context); }, options.hangTime);
        if (terminal) std::printf("\r\033[K");
        StepRun run{
            step.key,           step.name, child.outcome, child.text, secondsSince(stepStart),
            step.deterministic, {}};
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
                    lead ? findingLine(run.findings.front()).c_str() : run.text.c_str(),
                    run.seconds);
        static const char* const kinds[] = {"fault", "convention", "note"};
        for (size_t k = lead ? 1 : 0; k < run.findings.size(); ++k)
            std::printf("      %s: %s\n", kinds[rank(run.findings[k])],
                        findingLine(run.findings[k]).c_str());
        std::fflush(stdout);
        for (const Finding& f : run.findings)
            (f.fault ? faults : rank(f) == 1 ? warnings : notes)++;
        if (std::strcmp(verdict, "FAIL") == 0)
            ++failed;
        else if (run.outcome == Outcome::Skip)
            ++skipped;
        else
            ++passed;
        runs.push_back(std::move(run));
    }

    std::string verdict;
    const Finding* first = firstToFix(runs);
    const auto stepName = [&](const Finding& f) { return findStep(f.step)->name; };
    const std::string counted = format("%d fault%s, %d warning%s", faults, faults == 1 ? "" : "s",
                                       warnings, warnings == 1 ? "" : "s");
    const std::string noted = notes ? format("; %d note%s", notes, notes == 1 ? "" : "s") : "";
    if (failed)
        verdict = "the plug-in FAILS validation (" + counted + noted + "); fix first, in " +
                  stepName(*first) + ": " + first->message;
    else if (first)
        verdict = format(
            "the plug-in passes, with %d warning%s about conventions hosts cope with (--strict "
            "fails "
            "them)%s; first, in %s: %s",
            warnings, warnings == 1 ? "" : "s", noted.c_str(), stepName(*first),
            first->message.c_str());
    else
        verdict = "the plug-in passes" + noted;
    std::printf("summary: %d passed, %d failed, %d skipped in %.1f s: %s\n", passed, failed,
                skipped, secondsSince(start), verdict.c_str());
    if (!options.editor)
        std::printf(
            "editor opcodes were not sent: without a display no host opens an editor (--editor "
            "sends them)\n");

    if (!options.replay.empty()) reportReplay(replayed, runs);
    if (!options.report.empty())
        writeReport(options.report, reportDocument(options, identityJson, runs,
                                                   {faults, warnings, notes, failed > 0}));
    return failed ? 1 : 0;
}

}  // namespace maruvane
