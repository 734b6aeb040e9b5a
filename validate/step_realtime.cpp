// SPDX-License-Identifier: GPL-2.0-or-later
// Step 5, real time: the host's processing sequence and processing while
// another thread sets parameters, with every allocation, free, lock and
// system call on the audio thread counted.
#include <algorithm>

#include "hostthreads.h"
#include "plugincalls.h"
#include "rtmonitor.h"
#include "scenario.h"
#include "steps.h"

namespace maruvane::validate {

StepResult stepRealTime(const Context& context) {
#ifdef _WIN32
    return {Outcome::Skip, "not counted on Windows"};
#else
    RtMonitor& monitor = RtMonitor::instance();
    if (monitor.kind() == RtMonitor::Kind::None) return {Outcome::Skip, monitor.description()};
    auto library = openLibrary(context);
    ScenarioTotals totals;
    {
        auto plugin = newEffect(*library);
        totals = runScenario(*plugin, context, 5, true, [&](const CallRecord& r) {
            if (r.counts.any())
                failStep("%s during %s, %s", r.counts.describe().c_str(), r.call.describe().c_str(),
                         r.state.c_str());
        });
    }
    auto plugin = newEffect(*library);
    const ThreadRun run =
        runThreads(*plugin, context, 50, std::max(0.1, context.seconds / 4.0), true);
    const char* what = monitor.countsLocksAndSystemCalls()
                           ? "no allocation, free, lock or system call"
                           : "no allocation or free";
    return {
        Outcome::Pass,
        format("%ld processing calls (%lld frames) after every kind of host call, and %ld while "
               "another thread set parameters: %s (%s)",
               totals.calls, totals.frames, run.calls, what, monitor.description().c_str())};
#endif
}

}  // namespace maruvane::validate
