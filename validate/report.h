// SPDX-License-Identifier: GPL-2.0-or-later
// The JSON report of `maruvane validate`: the plug-in's identity, the seed
// and strictness, each step's verdict, and every finding with the call that
// showed it and the arguments that replay its step; and the replay of a
// report's faults.
#pragma once

#include <string>
#include <vector>

#include "findings.h"
#include "json.h"
#include "validate.h"

namespace maruvane::validate {

// What the run found, in numbers.
struct Tally {
    int faults = 0, warnings = 0, notes = 0;
    bool failed = false;
};

// The report of a run: identityJson is the plug-in's identity as a JSON object.
std::string reportDocument(const ValidateOptions& options, const std::string& identityJson,
                           const std::vector<StepRun>& runs, const Tally& tally);

// Fails with one line when the report cannot be written to path.
void checkReportPath(const std::string& path);
void writeReport(const std::string& path, const std::string& document);

// Reads the report options.replay names into report and sets the options
// to replay its faults: its seed, strictness, seconds, hang time and editor
// choice, and the steps in which it found faults.
void applyReplay(ValidateOptions& options, json::Value& report);

// One line per fault of the replayed report: whether the replayed step
// found a fault again, with the same message or another one.
void reportReplay(const json::Value& report, const std::vector<StepRun>& runs);

}  // namespace maruvane::validate
