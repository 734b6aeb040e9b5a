// SPDX-License-Identifier: GPL-2.0-or-later
// A host's threads around one effect, as the real-time and threads steps
// drive them: audio on one thread, parameters, programs and texts on
// another, and further instances opened and closed on a third.
#pragma once

#include "loader.h"
#include "step.h"

namespace maruvane::validate {

struct ThreadRun {
    long calls = 0, operations = 0, instances = 0;
};

// The effect processes on a second thread for `seconds` while this thread
// sets parameters and reads texts and, with `library`, a third thread opens,
// uses and closes further instances.
ThreadRun runThreads(const Plugin& p, const Context& context, uint64_t tag, double seconds,
                     bool countRealTime, const PluginLibrary* library = nullptr);

}  // namespace maruvane::validate
