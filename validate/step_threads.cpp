// SPDX-License-Identifier: GPL-2.0-or-later
// Step 6, threads: processing on one thread, parameters, programs, texts
// and rates on another, further instances opened and closed on a third.
#include "hostthreads.h"
#include "plugincalls.h"
#include "rtmonitor.h"
#include "steps.h"

namespace maruvane::validate {

StepResult stepThreads(const Context& context) {
    const LoadedPlugin loaded = openEffect(context);
    const ThreadRun run =
        runThreads(*loaded.plugin, context, 6, context.seconds, false, loaded.library.get());
    return {Outcome::Pass, format("%.1f s: %ld processing calls on one thread, %ld parameter, "
                                  "program, text and rate calls on "
                                  "another, %ld further instances opened, used and closed on a "
                                  "third: no crash, guards intact, finite "
                                  "output%s",
                                  context.seconds, run.calls, run.operations, run.instances,
                                  sanitizedBuild() ? ", no sanitizer report" : "")};
}

}  // namespace maruvane::validate
