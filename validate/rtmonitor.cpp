// SPDX-License-Identifier: GPL-2.0-or-later
#include "rtmonitor.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "rtcheck/rtcheck.h"
#include "step.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MARUVANE_SANITIZED 1
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, size_t),
                                              void (*freeHook)(const volatile void*));
size_t __sanitizer_get_current_allocated_bytes();
}
#else
#define MARUVANE_SANITIZED 0
#endif

namespace maruvane::validate {

std::string RtCounts::describe() const {
    std::string text;
    auto add = [&text](uint64_t n, const char* one, const char* many) {
        if (!n) return;
        if (!text.empty()) text += ", ";
        text += format("%" PRIu64 " %s", n, n == 1 ? one : many);
    };
    add(allocations, "allocation", "allocations");
    add(frees, "free", "frees");
    add(locks, "lock", "locks");
    add(systemCalls, "system call", "system calls");
    if (!first.empty()) text += " (first: " + first + ")";
    return text;
}

bool sanitizedBuild() { return MARUVANE_SANITIZED != 0; }

#if MARUVANE_SANITIZED
namespace {
// The sanitizer runtime calls these for the program's own heap calls only;
// its internal allocations do not pass through them.
struct HookState {
    bool active;
    uint64_t allocations, frees;
};
thread_local HookState hookState{};
void mallocHook(const volatile void*, size_t) {
    if (hookState.active) ++hookState.allocations;
}
void freeHook(const volatile void*) {
    if (hookState.active) ++hookState.frees;
}
}  // namespace
#endif

RtMonitor& RtMonitor::instance() {
    static RtMonitor monitor;
    return monitor;
}

RtMonitor::RtMonitor() {
#ifdef _WIN32
    description_ = "not counted on Windows";
#elif MARUVANE_SANITIZED
    if (__sanitizer_install_malloc_and_free_hooks(mallocHook, freeHook)) {
        kind_ = Kind::SanitizerHooks;
        description_ =
            "heap calls counted through the sanitizer's allocator hooks; locks and system calls "
            "not counted, since the interposer cannot be preloaded under sanitizers";
    } else {
        description_ = "the sanitizer runtime refused the allocator hooks";
    }
#else
    begin_ = reinterpret_cast<void (*)()>(dlsym(RTLD_DEFAULT, "maruvane_rt_begin"));
    end_ = dlsym(RTLD_DEFAULT, "maruvane_rt_end");
    liveBytes_ = reinterpret_cast<int64_t (*)()>(dlsym(RTLD_DEFAULT, "maruvane_rt_live_bytes"));
    if (begin_ && end_ && liveBytes_) {
        kind_ = Kind::Interposer;
        description_ = "counted by the preloaded maruvane-rtcheck.so";
    } else {
        begin_ = nullptr;
        end_ = nullptr;
        liveBytes_ = nullptr;
        description_ =
            "maruvane-rtcheck.so is not preloaded (it was not found beside the maruvane program "
            "or in its library folder)";
    }
#endif
}

void RtMonitor::begin() {
#if MARUVANE_SANITIZED
    hookState = HookState{true, 0, 0};
#else
    if (begin_) begin_();
#endif
}

RtCounts RtMonitor::end() {
    RtCounts counts;
#if MARUVANE_SANITIZED
    hookState.active = false;
    counts.allocations = hookState.allocations;
    counts.frees = hookState.frees;
    if (counts.allocations)
        counts.first = "malloc or operator new";
    else if (counts.frees)
        counts.first = "free or operator delete";
#else
    if (end_) {
        MaruvaneRtCounts raw{};
        reinterpret_cast<void (*)(MaruvaneRtCounts*)>(end_)(&raw);
        counts.allocations = raw.allocations;
        counts.frees = raw.frees;
        counts.locks = raw.locks;
        counts.systemCalls = raw.systemCalls;
        if (raw.first) counts.first = raw.first;
    }
#endif
    return counts;
}

bool RtMonitor::liveBytes(int64_t& bytes) const {
#if MARUVANE_SANITIZED
    bytes = static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
    return true;
#else
    if (!liveBytes_) return false;
    bytes = liveBytes_();
    return true;
#endif
}

// ---- the interposer -----------------------------------------------------------------

namespace {

std::string selfPath() {
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    buffer[n] = '\0';
    return buffer;
}

}  // namespace

void preloadInterposer(const std::vector<std::string>& validateArguments) {
#ifndef _WIN32
    if (sanitizedBuild() || RtMonitor::instance().kind() != RtMonitor::Kind::None) return;
    if (std::getenv("MARUVANE_RTCHECK_STARTED")) return;  // tried once already
    const std::string self = selfPath();
    const size_t slash = self.find_last_of('/');
    if (slash == std::string::npos) return;
    // Beside the program in a build folder; in the program's private library
    // folder (MARUVANE_RTCHECK_FROM_BIN, relative to the program's folder:
    // /usr/lib/<architecture>/maruvane for /usr/bin/maruvane) when installed.
    const std::string folder = self.substr(0, slash);
    std::string interposer;
    for (const std::string& candidate :
         {folder + "/maruvane-rtcheck.so",
          folder + "/" MARUVANE_RTCHECK_FROM_BIN "/maruvane-rtcheck.so"}) {
        struct stat st;
        if (stat(candidate.c_str(), &st) == 0) {
            interposer = candidate;
            break;
        }
    }
    if (interposer.empty()) return;
    const char* previous = std::getenv("LD_PRELOAD");
    const std::string preload =
        interposer + (previous && *previous ? ":" + std::string(previous) : "");
    setenv("LD_PRELOAD", preload.c_str(), 1);
    setenv("MARUVANE_RTCHECK_STARTED", "1", 1);
    std::vector<const char*> argv = {self.c_str(), "validate"};
    for (const std::string& arg : validateArguments) argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    std::fflush(stdout);
    execv(self.c_str(), const_cast<char* const*>(argv.data()));
    // Could not start again: go on without counting.
#else
    (void)validateArguments;
#endif
}

}  // namespace maruvane::validate
