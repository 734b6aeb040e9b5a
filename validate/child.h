// SPDX-License-Identifier: GPL-2.0-or-later
// A step run in a child process of its own: a crash, a hang or a
// sanitizer report ends that step only and is reported with the last call
// the plug-in received.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "findings.h"
#include "step.h"

namespace maruvane::validate {

// What the parent learns of a step: its outcome and everything it found.
struct ChildResult {
    Outcome outcome = Outcome::Fail;
    std::string text;
    Finding fault;  // when outcome is Fail
    std::vector<Finding> conventions;
};

// Runs body in a child process; with checkExit, what happens as that
// process exits (the library's unload, the sanitizers' checks) counts too.
// A process in which no call into the plug-in has been made or has returned
// for hangTime seconds is killed, and the step fails as hung with the calls
// its threads were in; a step that keeps making calls may take as long as
// it needs.
ChildResult runInChild(SharedState& shared, const std::function<StepResult()>& body,
                       double hangTime, bool checkExit = true);

}  // namespace maruvane::validate
