// SPDX-License-Identifier: GPL-2.0-or-later
// A first look at a library in a child process: loading it, calling its
// entry, checking the record and opening and closing the effect. Whatever a
// broken library does there (crash, hang, abort) ends the child only, and
// the caller gets one line that says what happened.
#pragma once

#include <string>

namespace maruvane {

struct ProbeResult {
    bool ok = false;
    std::string entry;  // the entry function found (VSTPluginMain or main)
    std::string error;  // one line when !ok
};

// Runs the probe with a limit of timeoutSeconds for all of it. Where there
// are no child processes (Windows) the library is not probed and the result
// is ok with no entry named.
ProbeResult probePlugin(const std::string& path, double timeoutSeconds);

}  // namespace maruvane
