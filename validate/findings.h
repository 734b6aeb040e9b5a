// SPDX-License-Identifier: GPL-2.0-or-later
// What the runner keeps of each step: its outcome, its findings (faults and
// conventions, with the call that showed each), and the verdicts drawn
// from them.
#pragma once

#include <string>
#include <vector>

#include "step.h"

namespace maruvane::validate {

struct Finding {
    bool fault = false;       // else a convention
    bool strictFails = true;  // a convention that --strict fails
    std::string check;        // what kind of finding ("crash", "index-names-nothing", ...)
    std::string message;
    std::string call;  // the call into the plug-in that showed it
    int count = 1;     // findings of this check in the step
    std::string step;  // the step's key
};

struct StepRun {
    std::string key, name;
    Outcome outcome;
    std::string text;
    double seconds;
    bool deterministic;
    std::vector<Finding> findings;  // the fault first, if any
};

// Faults first (0), then conventions --strict fails (1), then notes (2).
int rank(const Finding& f);
// "pass", "warn", "FAIL" or "skipped".
const char* verdictText(const StepRun& run, bool strict);
bool failsRun(const Finding& finding, bool strict);
// The finding's message, with how many more of its kind there were.
std::string findingLine(const Finding& f);
// What to fix first: a crash, hang or sanitizer report before anything
// else, then other faults by step (each first under calls hosts make), then
// conventions by step; notes never. Null when there is nothing to fix.
const Finding* firstToFix(const std::vector<StepRun>& runs);

}  // namespace maruvane::validate
