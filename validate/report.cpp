// SPDX-License-Identifier: GPL-2.0-or-later
#include "report.h"

#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace maruvane::validate {

namespace {

// The shortest decimal text that reads back as the same double.
std::string shortest(double value) {
    for (int digits = 1; digits <= 17; ++digits) {
        const std::string text = format("%.*g", digits, value);
        if (std::strtod(text.c_str(), nullptr) == value) return text;
    }
    return format("%.17g", value);
}

std::string replayCommand(const ValidateOptions& options, const StepRun& run) {
    const std::string hangTime = options.hangTime == ValidateOptions{}.hangTime
                                     ? ""
                                     : " --hang-time " + shortest(options.hangTime);
    return format("maruvane validate '%s' --step %s --seed %" PRIu64
                  " --strictness %d --seconds %s%s%s%s",
                  options.plugin.c_str(), run.key.c_str(), options.seed, options.strictness,
                  shortest(options.seconds).c_str(), hangTime.c_str(),
                  options.editor ? " --editor" : "", options.strict ? " --strict" : "");
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string reportDocument(const ValidateOptions& options, const std::string& identityJson,
                           const std::vector<StepRun>& runs, const Tally& tally) {
    std::string findings;
    for (const StepRun& run : runs)
        for (const Finding& f : run.findings) {
            findings += findings.empty() ? "\n    " : ",\n    ";
            findings += format(
                "{\"class\": \"%s\", \"step\": %s, \"check\": %s, \"failsRun\": %s, "
                "\"failsUnderStrict\": %s, "
                "\"message\": %s, \"call\": %s, \"count\": %d, \"replay\": {\"step\": %s, "
                "\"seed\": %" PRIu64
                ", \"strictness\": %d, \"seconds\": %s, \"editor\": %s, \"command\": %s}}",
                f.fault ? "fault" : "convention", json::quote(f.step).c_str(),
                json::quote(f.check).c_str(), failsRun(f, options.strict) ? "true" : "false",
                f.fault || f.strictFails ? "true" : "false", json::quote(f.message).c_str(),
                json::quote(f.call).c_str(), f.count, json::quote(f.step).c_str(), options.seed,
                options.strictness, shortest(options.seconds).c_str(),
                options.editor ? "true" : "false",
                json::quote(replayCommand(options, run)).c_str());
        }
    std::string steps;
    for (const StepRun& run : runs)
        steps +=
            (steps.empty() ? "\n    " : ",\n    ") +
            format(
                "{\"step\": %s, \"name\": %s, \"verdict\": %s, \"text\": %s, \"seconds\": %.3f, "
                "\"deterministic\": %s}",
                json::quote(run.key).c_str(), json::quote(run.name).c_str(),
                json::quote(verdictText(run, options.strict)).c_str(),
                json::quote(run.text).c_str(), run.seconds, run.deterministic ? "true" : "false");
    return format(
        "{\n  \"report\": \"maruvane validate\",\n  \"plugin\": %s,\n  \"seed\": %" PRIu64
        ",\n  \"strictness\": %d,\n  \"seconds\": %s,\n  \"hangTime\": %s,\n  \"strict\": %s,\n"
        "  \"editor\": %s,\n  \"verdict\": \"%s\",\n  \"faults\": %d,\n  \"warnings\": %d,\n"
        "  \"notes\": %d,\n  \"steps\": [%s\n  ],\n"
        "  \"findings\": [%s\n  ]\n}\n",
        identityJson.c_str(), options.seed, options.strictness, shortest(options.seconds).c_str(),
        shortest(options.hangTime).c_str(), options.strict ? "true" : "false",
        options.editor ? "true" : "false", tally.failed ? "fail" : "pass", tally.faults,
        tally.warnings, tally.notes, steps.c_str(), findings.c_str());
}

void checkReportPath(const std::string& path) {
    if (access(folderOf(path).c_str(), W_OK) != 0)
        throw std::runtime_error("cannot write the report '" + path + "': no folder '" +
                                 folderOf(path) + "' to write in");
}

void writeReport(const std::string& path, const std::string& document) {
    // Written beside its place and renamed, so that a report is whole or absent.
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary);
        out << document;
        if (!out.flush()) {
            std::remove(temporary.c_str());
            throw std::runtime_error("cannot write the report '" + path + "'");
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        throw std::runtime_error("cannot write the report '" + path + "'");
    }
}

void applyReplay(ValidateOptions& options, json::Value& report) {
    std::ifstream in(options.replay, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read the report '" + options.replay + "'");
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    const std::string what = "'" + options.replay + "' is not a report of maruvane validate";
    if (!json::parse(text.str(), report, error))
        throw std::runtime_error(what + " (" + error + ")");
    using Type = json::Value::Type;
    const json::Value &seed = report["seed"], &strictness = report["strictness"],
                      &seconds = report["seconds"];
    if (report["report"].text != "maruvane validate" || seed.type != Type::Number ||
        strictness.type != Type::Number || seconds.type != Type::Number ||
        report["findings"].type != Type::Array)
        throw std::runtime_error(what);
    options.seed = std::strtoull(seed.text.c_str(), nullptr, 10);
    options.strictness = static_cast<int>(strictness.number);
    options.seconds = seconds.number;
    // Reports written before the hang time was recorded keep this run's.
    if (report["hangTime"].type == Type::Number) options.hangTime = report["hangTime"].number;
    if (options.strictness < 1 || options.strictness > 10 ||
        !(options.seconds > 0.0 && options.seconds <= 3600.0) ||
        !(options.hangTime > 0.0 && options.hangTime <= 3600.0))
        throw std::runtime_error(what + " (its strictness, seconds or hang time are out of range)");
    options.editor = report["editor"].boolean;
    options.strict = options.strict || report["strict"].boolean;
    options.steps.clear();
    for (const json::Value& finding : report["findings"].items)
        if (finding["class"].text == "fault" && !finding["step"].text.empty()) {
            const std::string& step = finding["step"].text;
            bool seen = false;
            for (const std::string& s : options.steps) seen = seen || s == step;
            if (!seen) options.steps.push_back(step);
        }
    if (options.steps.empty())
        throw std::runtime_error("the report '" + options.replay + "' holds no faults to replay");
}

void reportReplay(const json::Value& report, const std::vector<StepRun>& runs) {
    int reproduced = 0, total = 0;
    for (const json::Value& finding : report["findings"].items) {
        if (finding["class"].text != "fault") continue;
        ++total;
        const std::string& step = finding["step"].text;
        const Finding* again = nullptr;
        for (const StepRun& run : runs)
            if (run.key == step)
                for (const Finding& f : run.findings)
                    if (f.fault && !again) again = &f;
        if (!again) {
            std::printf("replay: the fault in %s did NOT reproduce: %s\n", step.c_str(),
                        finding["message"].text.c_str());
            continue;
        }
        ++reproduced;
        if (again->message == finding["message"].text)
            std::printf("replay: the fault in %s reproduced, the same: %s\n", step.c_str(),
                        again->message.c_str());
        else
            std::printf("replay: the fault in %s reproduced, now as: %s\n", step.c_str(),
                        again->message.c_str());
    }
    std::printf("replay: %d of %d fault%s reproduced\n", reproduced, total, total == 1 ? "" : "s");
}

}  // namespace maruvane::validate
