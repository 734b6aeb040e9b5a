// SPDX-License-Identifier: GPL-2.0-or-later
// What a step of `maruvane validate` is given and how it reports: its
// outcome, the faults that end it, the conventions it notes and the record
// of the last call into the plug-in, all kept in memory shared with the
// runner so that a crash can be reported with the call that caused it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace maruvane::validate {

// The plug-in under test and how hard to try.
struct Context {
    std::string path;
    uint64_t seed;
    int strictness;
    double seconds;
    bool editor;  // send the editor opcodes too
};

enum class Outcome { Pass, Fail, Skip };

struct StepResult {
    Outcome outcome;
    std::string text;
};

// ---- failures ---------------------------------------------------------------

// Findings come in two classes. A fault is something that breaks a host or
// the sound: a crash, a hang, memory written outside a buffer, a sanitizer
// report, allocation, locks or system calls on the audio path, non-finite
// output from finite input, a data race, output that differs between two
// fresh instances given the same calls. It ends its step and fails the run.
// A convention is something hosts cope with (texts for indices that name
// nothing, long texts, output from silence, the cost of denormals): the
// step goes on, and the run fails for it only under --strict.

// Thrown by a check that found a fault; the message becomes the step's line.
struct StepFailure {
    std::string message;
};

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void failStep(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Records a convention the plug-in does not keep and goes on. `check` names
// the convention; of several findings of one check in a step the first is
// kept and the others counted. Where `strictFails` is false even --strict
// only warns (a convention that sound plug-ins commonly break by design).
void convention(const char* check, bool strictFails, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));

// ---- what the plug-in was doing ----------------------------------------------

// The last call made into the plug-in by each thread of a step, kept in
// memory shared with the parent so that a crash can be reported with it.
// Slot 0 is the step's main thread, 1 the audio thread, 2 a thread that
// opens further instances.
constexpr int kCrumbSlots = 3;
constexpr size_t kCrumbLength = 600;
constexpr size_t kResultLength = 4000;

constexpr int kMaxConventions = 16;
constexpr size_t kCheckLength = 40;
constexpr size_t kFindingLength = 1000;

// A convention found by the step's process, as the parent reads it.
struct SharedConvention {
    int strictFails;
    int count;  // findings of this check in the step
    char check[kCheckLength];
    char message[kFindingLength];
    char call[kCrumbLength];  // the call that showed it (the last one made)
};

struct SharedState {
    char crumbs[kCrumbSlots][kCrumbLength];
    volatile int inCall[kCrumbSlots];  // the recorded call has not returned yet
    // Calls recorded and returned on each slot: while these change, the
    // step is not hung, however long it takes.
    volatile unsigned progress[kCrumbSlots];
    char result[kResultLength];
    char failedCall[kCrumbLength];  // the last call made when a check found a fault
    int conventionCount;
    SharedConvention conventions[kMaxConventions];
};

// Records "what is being called" for slot. Cheap: one snprintf into
// shared memory. Each slot is written by one thread at a time.
void crumb(int slot, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// The call recorded for slot has returned.
void callReturned(int slot);
void setSharedState(SharedState* state);

// Seconds elapsed since start.
double secondsSince(const std::chrono::steady_clock::time_point& start);

}  // namespace maruvane::validate
