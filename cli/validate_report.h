// SPDX-License-Identifier: GPL-2.0-or-later
// What `maruvane validate` found, as the runner keeps it, and the JSON report
// written from it: the plug-in's identity, the seed and strictness, each
// step's verdict, and every finding with the call that showed it and the
// arguments that replay its step.
#pragma once

#include <string>
#include <vector>

#include "json.h"
#include "validate.h"
#include "validate_support.h"

namespace maruvane {

struct Finding {
    bool fault = false;       // else a convention
    bool strictFails = true;  // a convention that --strict fails
    std::string check;        // what kind of finding ("crash", "index-names-nothing", ...)
    std::string message;
    std::string call;         // the call into the plug-in that showed it
    int count = 1;            // findings of this check in the step
    std::string step;         // the step's key
};

struct StepRun {
    std::string key, name;
    validate::Outcome outcome;
    std::string text;
    double seconds;
    bool deterministic;
    std::vector<Finding> findings;  // the fault first, if any
};

// Fails with one line when the report cannot be written to path.
void checkReportPath(const std::string& path);
void writeReport(const std::string& path, const std::string& document);

// Reads the report options.replay names into report and sets the options
// to replay its faults: its seed, strictness, seconds and editor choice, and
// the steps in which it found faults.
void applyReplay(ValidateOptions& options, json::Value& report);

// One line per fault of the replayed report: whether the replayed step
// found a fault again, with the same message or another one.
void reportReplay(const json::Value& report, const std::vector<StepRun>& runs);

}  // namespace maruvane
