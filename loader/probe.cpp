// SPDX-License-Identifier: GPL-2.0-or-later
#include "probe.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "childprocess.h"
#include "loader.h"
#endif

namespace maruvane {

#ifdef _WIN32

ProbeResult probePlugin(const std::string&, double) {
    ProbeResult result;
    result.ok = true;
    return result;
}

#else

namespace {

// What the child was doing; the parent reads it when the child dies.
enum Stage : int { kLoading, kEntry, kRecord, kOpen, kClose, kDone, kFailed };

struct ProbeShared {
    volatile int stage;
    char entry[32];
    char error[1024];
};

std::string stageText(int stage, const std::string& entry) {
    switch (stage) {
        case kLoading:
            return "while loading";
        case kEntry:
            return "in " + entry;
        case kRecord:
            return "while its record was read";
        case kOpen:
            return "in effOpen";
        case kClose:
            return "in effClose";
        default:
            return "after closing its effect";
    }
}

void childProbe(const std::string& path, ProbeShared& shared) {
    // The library's own chatter is not ours to show twice: the command
    // loads it again in-process when it passes.
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
    }
    std::string error;
    shared.stage = kLoading;
    std::unique_ptr<PluginLibrary> library = PluginLibrary::open(path, error);
    if (!library) {
        std::snprintf(shared.error, sizeof shared.error, "%s", error.c_str());
        shared.stage = kFailed;
        return;
    }
    std::snprintf(shared.entry, sizeof shared.entry, "%s", library->entryName());
    shared.stage = kEntry;
    AEffect* effect = library->mainProc()(standardHost);
    shared.stage = kRecord;
    const std::string where = "'" + path + "': " + library->entryName();
    const std::string problem = effectProblem(effect);
    if (!problem.empty()) {
        std::snprintf(shared.error, sizeof shared.error, "%s %s", where.c_str(), problem.c_str());
        shared.stage = kFailed;
        return;
    }
    shared.stage = kOpen;
    effect->dispatcher(effect, effOpen, 0, 0, nullptr, 0.0f);
    shared.stage = kClose;
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    shared.stage = kDone;
}

}  // namespace

ProbeResult probePlugin(const std::string& path, double timeoutSeconds) {
    ProbeResult result;
    const SharedMemory<ProbeShared> memory;
    if (!memory.get()) {
        result.error =
            "cannot map memory to look at the plug-in: " + std::string(std::strerror(errno));
        return result;
    }
    ProbeShared& shared = *memory.get();
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid < 0) {
        result.error =
            "cannot start a process to look at the plug-in: " + std::string(std::strerror(errno));
        return result;
    }
    if (pid == 0) {
        childProbe(path, shared);
        // _exit: the library's unload and exit handlers are not looked at
        // here, and must not print or flush anything of the parent's.
        _exit(0);
    }

    const ChildEnd end = waitForChild(pid, timeoutSeconds);
    const int stage = shared.stage;
    const std::string entry(shared.entry, strnlen(shared.entry, sizeof shared.entry));
    const std::string error(shared.error, strnlen(shared.error, sizeof shared.error));
    const std::string who = "'" + path + "'";
    const std::string where = stageText(stage, entry);
    result.entry = entry;
    if (end.kind == ChildEnd::Kind::Hung) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%g", timeoutSeconds);
        result.error = who + " hangs " + where + ": no answer within " + seconds + " s";
    } else if (end.kind == ChildEnd::Kind::Signalled) {
        result.error = who + " crashed " + where + " (" + signalText(end.signal) + ")";
    } else if (end.kind == ChildEnd::Kind::Lost) {
        result.error = "lost the process that looked at " + who;
    } else if (stage == kFailed) {
        result.error = error;
    } else if (end.code != 0 || stage != kDone) {
        result.error =
            who + " ended the process " + where + " (exit status " + std::to_string(end.code) + ")";
    } else {
        result.ok = true;
    }
    return result;
}

#endif

}  // namespace maruvane
