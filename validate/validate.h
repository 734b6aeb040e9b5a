// SPDX-License-Identifier: GPL-2.0-or-later
// The validator of `maruvane validate`: loads a VST 2 plug-in through its
// entry and abuses it the way real hosts do (hundreds of instances, every
// opcode, odd block sizes and sample rates, NaN and denormal input,
// parameters changed from another thread), reporting each step on one line
// and the result in the exit code. The command line is read in cli/.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace maruvane {

struct ValidateOptions {
    std::string plugin;              // path of the library
    uint64_t seed = 1;               // every random choice follows from it
    int strictness = 5;              // 1..10: how many cycles, rounds and calls
    double seconds = 2.0;            // how long the threads step runs
    double hangTime = 60.0;          // a step with no call made or returned for so long hangs
    bool strict = false;             // conventions fail the run too
    bool editor = false;             // send the editor opcodes (a host does only with a display)
    std::vector<std::string> steps;  // only these steps (all when empty)
    std::string report;              // write the JSON report here
    std::string replay;              // replay the faults of this report
    std::vector<std::string> arguments;  // as given, to start the program again with them
};

// The key of the step called keyOrName (its key or its name for people),
// or null when there is none; and every key, for messages.
const char* validateStepKey(const std::string& keyOrName);
std::string validateStepKeys();

// Runs the steps on options.plugin (a resolved path). Prints one line per
// step and a summary on stdout; returns 0 when the plug-in passes, 1 when a
// step fails. Throws std::runtime_error with a one-line message when the
// library cannot be loaded as a plug-in at all or a file cannot be used.
int runValidation(ValidateOptions options);

}  // namespace maruvane
