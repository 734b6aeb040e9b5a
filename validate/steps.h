// SPDX-License-Identifier: GPL-2.0-or-later
// The steps of `maruvane validate`, one file each (step_*.cpp). Each runs
// in a process of its own with a fresh load of the library; the runner
// (runner.cpp) lists them in order.
#pragma once

#include "step.h"

namespace maruvane::validate {

StepResult stepLoad(const Context& context);        // load and unload
StepResult stepTexts(const Context& context);       // texts
StepResult stepOpcodes(const Context& context);     // opcodes
StepResult stepProcessing(const Context& context);  // processing
StepResult stepRealTime(const Context& context);    // real time
StepResult stepThreads(const Context& context);     // threads
StepResult stepDenormals(const Context& context);   // denormals

}  // namespace maruvane::validate
