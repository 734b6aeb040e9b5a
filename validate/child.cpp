// SPDX-License-Identifier: GPL-2.0-or-later
#include "child.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "childprocess.h"
#include "rtmonitor.h"

namespace maruvane::validate {

namespace {

constexpr int kExitPass = 0;
constexpr int kExitFail = 10;
constexpr int kExitSkip = 11;

// Where to look for the reason of an unexpected exit.
std::string exitNote(int status) {
#ifdef __SANITIZE_THREAD__
    if (status == 66) return " (ThreadSanitizer's report is above)";
#endif
    (void)status;
    return sanitizedBuild() ? " (see the sanitizer's report above)" : "";
}

// The calls the step's threads were making, for a crash report.
std::string lastCalls(const SharedState& shared) {
    static const char* const threads[kCrumbSlots] = {
        "", "on the audio thread: ", "on the thread opening other instances: "};
    std::string text;
    for (int slot = 0; slot < kCrumbSlots; ++slot) {
        const std::string call(shared.crumbs[slot], strnlen(shared.crumbs[slot], kCrumbLength));
        if (call.empty()) continue;
        if (!text.empty()) text += "; ";
        text += threads[slot];
        text += (shared.inCall[slot] ? "during " : "after ") + call;
    }
    return text.empty() ? "before the first call into the plug-in" : text;
}

template <size_t N>
std::string sharedText(const char (&text)[N]) {
    return std::string(text, strnlen(text, N));
}

// A plug-in that allocates for whatever block size or sample rate it is
// told can ask for more memory than the machine has; the step's process
// gets at most half of it (8 GiB at most), so that such a plug-in fails its
// step instead of the machine. Sanitizer runtimes reserve vast address
// ranges of their own, so their builds go without the limit.
void limitMemory() {
    if (sanitizedBuild()) return;
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return;
    const rlim_t half = static_cast<rlim_t>(pages) * static_cast<rlim_t>(pageSize) / 2;
    const rlim_t limit = std::min<rlim_t>(half, rlim_t{8} << 30);
    const struct rlimit r = {limit, limit};
    setrlimit(RLIMIT_AS, &r);
}

}  // namespace

ChildResult runInChild(SharedState& shared, const std::function<StepResult()>& body,
                       double hangTime, bool checkExit) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::memset(&shared, 0, sizeof shared);
    ChildResult result;
    result.fault.fault = true;
    const pid_t pid = fork();
    if (pid < 0) {
        result.text = result.fault.message =
            format("cannot start the step's process: %s", std::strerror(errno));
        return result;
    }
    if (pid == 0) {
        setSharedState(&shared);
        limitMemory();
        StepResult step{Outcome::Fail, "no result"};
        try {
            step = body();
        } catch (const StepFailure& failure) {
            step = {Outcome::Fail, failure.message};
        } catch (const std::exception& error) {
            step = {Outcome::Fail, std::string("the validator itself failed: ") + error.what()};
        }
        std::snprintf(shared.result, kResultLength, "%s", step.text.c_str());
        std::fflush(stdout);
        const int code = step.outcome == Outcome::Pass   ? kExitPass
                         : step.outcome == Outcome::Skip ? kExitSkip
                                                         : kExitFail;
        if (!checkExit) _exit(code);
        // exit, not _exit: the library's unload and the sanitizers' exit
        // checks (leaks, thread reports) are part of the step.
        for (int slot = 0; slot < kCrumbSlots; ++slot) callReturned(slot);
        crumb(0, "the process's exit (the library's unload%s)",
              sanitizedBuild() ? " and the sanitizer's checks for leaks and races" : "");
        std::exit(code);
    }

    const ChildEnd end = waitForChild(pid, hangTime, [&shared] {
        unsigned long calls = 0;
        for (int slot = 0; slot < kCrumbSlots; ++slot) calls += shared.progress[slot];
        return calls;
    });
    for (int i = 0; i < std::min(shared.conventionCount, kMaxConventions); ++i) {
        const SharedConvention& c = shared.conventions[i];
        result.conventions.push_back({false,
                                      c.strictFails != 0,
                                      sharedText(c.check),
                                      sharedText(c.message),
                                      sharedText(c.call),
                                      c.count,
                                      {}});
    }
    const std::string text = sharedText(shared.result);
    result.fault.check = "fault";
    result.fault.count = 1;
    if (end.kind == ChildEnd::Kind::Hung) {
        result.fault.check = "hang";
        result.text =
            format("hung: no call returned within %g s, %s", hangTime, lastCalls(shared).c_str());
        result.fault.call = lastCalls(shared);
    } else if (end.kind == ChildEnd::Kind::Exited &&
               (end.code == kExitPass || end.code == kExitSkip)) {
        result.outcome = end.code == kExitPass ? Outcome::Pass : Outcome::Skip;
        result.text = text;
        return result;
    } else if (end.kind == ChildEnd::Kind::Exited && end.code == kExitFail) {
        result.text = text;
        result.fault.call = sharedText(shared.failedCall);
        if (result.fault.call.empty()) result.fault.call = lastCalls(shared);
    } else if (end.kind == ChildEnd::Kind::Exited) {
        // A sanitizer's report ends the process with its own status.
        result.fault.check = sanitizedBuild() ? "sanitizer" : "exit";
        result.text = format("the step's process ended with exit status %d %s%s", end.code,
                             lastCalls(shared).c_str(), exitNote(end.code).c_str());
        result.fault.call = lastCalls(shared);
    } else if (end.kind == ChildEnd::Kind::Signalled) {
        result.fault.check = "crash";
        result.text = format("crashed (%s) %s%s", signalText(end.signal).c_str(),
                             lastCalls(shared).c_str(), exitNote(-1).c_str());
        result.fault.call = lastCalls(shared);
    } else {
        result.text = "lost the step's process";
    }
    result.fault.message = result.text;
    return result;
}

}  // namespace maruvane::validate
