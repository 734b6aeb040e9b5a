// SPDX-License-Identifier: GPL-2.0-or-later
#include "step.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace maruvane::validate {

// ---- failures and the record of calls ------------------------------------------

namespace {

std::string vformat(const char* fmt, va_list args) {
    char small[512];
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (n < 0) return fmt;
    if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), fmt, args);
    text.resize(static_cast<size_t>(n));
    return text;
}

SharedState* shared = nullptr;

}  // namespace

std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string text = vformat(fmt, args);
    va_end(args);
    return text;
}

void failStep(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string text = vformat(fmt, args);
    va_end(args);
    if (shared) std::memcpy(shared->failedCall, shared->crumbs[0], kCrumbLength);
    throw StepFailure{text};
}

void convention(const char* check, bool strictFails, const char* fmt, ...) {
    if (!shared) return;
    for (int i = 0; i < shared->conventionCount; ++i)
        if (std::strcmp(shared->conventions[i].check, check) == 0) {
            ++shared->conventions[i].count;
            return;
        }
    if (shared->conventionCount >= kMaxConventions) return;
    SharedConvention& found = shared->conventions[shared->conventionCount++];
    va_list args;
    va_start(args, fmt);
    const std::string text = vformat(fmt, args);
    va_end(args);
    found.strictFails = strictFails ? 1 : 0;
    found.count = 1;
    std::snprintf(found.check, kCheckLength, "%s", check);
    std::snprintf(found.message, kFindingLength, "%s", text.c_str());
    std::memcpy(found.call, shared->crumbs[0], kCrumbLength);
}

void setSharedState(SharedState* state) { shared = state; }

void crumb(int slot, const char* fmt, ...) {
    if (!shared || slot < 0 || slot >= kCrumbSlots) return;
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(shared->crumbs[slot], kCrumbLength, fmt, args);
    va_end(args);
    shared->inCall[slot] = 1;
    shared->progress[slot] = shared->progress[slot] + 1u;
}

void callReturned(int slot) {
    if (!shared || slot < 0 || slot >= kCrumbSlots) return;
    shared->inCall[slot] = 0;
    shared->progress[slot] = shared->progress[slot] + 1u;
}

double secondsSince(const std::chrono::steady_clock::time_point& start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace maruvane::validate
