// SPDX-License-Identifier: GPL-2.0-or-later
// Pieces shared by the steps of `maruvane validate`: the random source,
// guarded buffers, the record of the last call into the plug-in, the
// real-time monitor and the step context.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "aeffect.h"
#include "loader.h"

namespace maruvane::validate {

// ---- randomness -----------------------------------------------------------

// splitmix64: the same sequence for a seed on every target and compiler.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 <= result < n (n > 0).
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }
    int32_t range(int32_t lo, int32_t hi) {  // lo..hi inclusive
        return lo + static_cast<int32_t>(below(static_cast<uint32_t>(hi - lo) + 1u));
    }
    // Uniform in [0, 1).
    double unit() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
    bool chance(double p) { return unit() < p; }
    template <typename T>
    const T& pick(const std::vector<T>& items) { return items[below(static_cast<uint32_t>(items.size()))]; }
    // A child generator for an independent part of the run.
    Random fork(uint64_t tag) { return Random(next() ^ (tag * 0xD6E8FEB86659FD93ull)); }

private:
    uint64_t state_;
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
void convention(const char* check, bool strictFails, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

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
    char result[kResultLength];
    char failedCall[kCrumbLength];  // the last call made when a check found a fault
    int conventionCount;
    SharedConvention conventions[kMaxConventions];
};

// Records "what is being called" for slot. Cheap: one snprintf into
// shared memory.
void crumb(int slot, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// The call recorded for slot has returned.
void callReturned(int slot);
void setSharedState(SharedState* state);

// Texts for the call records and failure lines.
std::string opcodeName(int32_t opcode);
std::string floatText(float value);
std::string sampleText(float value);  // value and bits

// ---- guarded memory ---------------------------------------------------------

// A byte buffer of `capacity` bytes with guard bytes on both sides.
class GuardedText {
public:
    static constexpr size_t kGuard = 64;
    static constexpr unsigned char kFill = 0xA5;

    explicit GuardedText(size_t capacity);
    char* data() { return reinterpret_cast<char*>(bytes_.data() + kGuard); }
    size_t capacity() const { return capacity_; }
    void fill(unsigned char value);
    // Every byte of the buffer still holds `value` (from byte `from` on).
    bool untouched(unsigned char value, size_t from = 0) const;
    // Empty when the guards are intact; otherwise says which side was hit.
    std::string guardDamage() const;
    // The text up to the first zero, or false when there is none inside.
    bool terminatedText(std::string& text) const;

private:
    size_t capacity_;
    std::vector<unsigned char> bytes_;
};

// ---- the real-time monitor ------------------------------------------------------

struct RtCounts {
    uint64_t allocations = 0, frees = 0, locks = 0, systemCalls = 0;
    std::string first;
    bool any() const { return allocations || frees || locks || systemCalls; }
    std::string describe() const;
};

// Counts what the audio thread calls during a processing call: through the
// preloaded interposer (maruvane-rtcheck.so) in plain builds, through the
// allocator hooks of the sanitizer runtime in sanitizer builds (where only
// heap calls can be counted), or not at all.
class RtMonitor {
public:
    enum class Kind { None, Interposer, SanitizerHooks };
    static RtMonitor& instance();

    Kind kind() const { return kind_; }
    bool countsLocksAndSystemCalls() const { return kind_ == Kind::Interposer; }
    // Why nothing is counted, or how counting is done.
    const std::string& description() const { return description_; }

    void begin();   // calling thread starts counting
    RtCounts end(); // and stops

    // Bytes currently allocated by the process; false when not measurable.
    bool liveBytes(int64_t& bytes) const;

private:
    RtMonitor();
    Kind kind_ = Kind::None;
    std::string description_;
    void (*begin_)() = nullptr;
    void* end_ = nullptr;
    int64_t (*liveBytes_)() = nullptr;
};

// True in builds with AddressSanitizer or ThreadSanitizer.
bool sanitizedBuild();

// ---- the plug-in under test ---------------------------------------------------

struct Context {
    std::string path;
    uint64_t seed;
    int strictness;
    double seconds;
    bool editor;  // send the editor opcodes too
};

// A library loaded in the step's process; main is called through it.
std::unique_ptr<PluginLibrary> openLibrary(const Context& context);

// A new effect from main with the validator's host; fails the step when
// main gives none.
std::unique_ptr<Plugin> newEffect(const PluginLibrary& library);

// Host callback answering version 2400 and nothing else.
intptr_t VSTCALLBACK validatorHost(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float);

// Values a host may send for a parameter: anywhere in 0..1 with the ends
// and their neighbours often.
float parameterValue(Random& random);

// The x86 floating-point control and status register without its sticky
// exception flags, or 0 elsewhere.
uint32_t floatControl();
// The processor's sticky floating-point flags (x86): cleared, and whether an
// instruction has had a denormal operand since (and clears that again).
// floatFlagsReadable() is false where there are no such flags.
bool floatFlagsReadable();
void clearFloatFlags();
bool denormalOperandSeen();

// Seconds elapsed since start.
double secondsSince(const std::chrono::steady_clock::time_point& start);

// ---- audio ------------------------------------------------------------------------

// What a processing call is fed.
enum class InputKind {
    Silence, Noise, Square, Sine, Impulse, Constant, Denormals, Tiny, Loud,  // finite
    NoiseWithInfinities, NoiseWithNaN, AllNaN, Infinities                   // not finite
};
constexpr int kFiniteKinds = 9;
constexpr int kAllKinds = 13;
bool isFinite(InputKind kind);
const char* kindName(InputKind kind);
void fillInput(float* out, int32_t frames, InputKind kind, Random& random);

// One processing call as the validator makes it.
struct Call {
    bool replacing = true;   // processReplacing, else process (adds to the outputs)
    int32_t frames = 0;
    int32_t offset = 0;      // samples from an aligned start, 0..15
    InputKind kind = InputKind::Noise;
    bool inPlace = false;    // outputs are the input buffers
    std::string describe() const;
};

// Sample buffers for the plug-in's channels with guard samples on both
// sides. Before a call the output area holds a marker (processReplacing) or
// random samples (process); afterwards the guards, the inputs and, for
// processReplacing, every output sample are checked.
class AudioBuffers {
public:
    static constexpr int32_t kGuard = 32;
    static constexpr int32_t kMaxOffset = 15;

    AudioBuffers(int32_t inputs, int32_t outputs, int32_t maxFrames);
    // Lays out and fills the buffers for call (frames <= maxFrames).
    void prepare(const Call& call, Random& random);
    float** inputs() { return inputPointers_.data(); }
    float** outputs() { return outputPointers_.data(); }
    // Empty when the call kept to its buffers; otherwise the first problem.
    std::string check(const Call& call) const;
    // The output samples of channel c for the last prepared call.
    const float* output(int32_t c) const { return outputPointers_[static_cast<size_t>(c)]; }
    int32_t numOutputs() const { return outs_; }
    bool outputsFinite(const Call& call, std::string& where) const;
    uint64_t outputHash(const Call& call) const;

private:
    int32_t ins_, outs_, max_;
    std::vector<std::vector<float>> in_, out_;   // guard + offset + frames + guard
    std::vector<std::vector<float>> inCopy_;     // input as generated
    std::vector<float*> inputPointers_, outputPointers_;
    std::vector<float*> inputBase_, outputBase_; // start of each area (after the front guard)
};

// Calls the plug-in's processing entry for call, recorded in crumb slot
// `slot`; with `counts` set, the real-time monitor counts what it calls.
// `context` is added to the record (what led up to the call).
void runCall(const Plugin& plugin, AudioBuffers& buffers, const Call& call, RtCounts* counts,
             int slot = 0, const char* context = "");

// ---- steps ---------------------------------------------------------------------

enum class Outcome { Pass, Fail, Skip };

struct StepResult {
    Outcome outcome;
    std::string text;
};

StepResult stepLoad(const Context& context);
StepResult stepTexts(const Context& context);
StepResult stepOpcodes(const Context& context);
StepResult stepProcessing(const Context& context);
StepResult stepRealTime(const Context& context);
StepResult stepThreads(const Context& context);
StepResult stepDenormals(const Context& context);

}  // namespace maruvane::validate
