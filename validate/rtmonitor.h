// SPDX-License-Identifier: GPL-2.0-or-later
// What the audio thread calls during a processing call: heap, locks and
// system calls, counted through the preloaded interposer (rtcheck/) or the
// sanitizer runtime's hooks; and the bytes the process holds, for leaks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace maruvane::validate {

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

    void begin();    // calling thread starts counting
    RtCounts end();  // and stops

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

// Starts this program again with maruvane-rtcheck.so preloaded and the
// arguments of `maruvane validate`, so that the real-time step can count.
// Returns only when that is not possible or not needed.
void preloadInterposer(const std::vector<std::string>& validateArguments);

}  // namespace maruvane::validate
