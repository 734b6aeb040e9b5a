// SPDX-License-Identifier: GPL-2.0-or-later
// What a host must hear of that it did not do itself: the parameter values
// after a program change or a state load, a new latency. Whichever thread
// finds the change notes it here; the main thread takes the notes and tells
// the host once the host's own call that led to them has returned, at a time
// the host offers for it (a run loop's timer, a main-thread callback it was
// asked for). So no report reaches a host from inside one of its calls into
// the plug-in (strict hosts hold a lock across those calls and take it again
// in their callbacks: a report from inside hangs them) nor from the audio
// thread.
#pragma once

#include <atomic>
#include <cstdint>

namespace maruvane {

class HostNotices {
public:
    enum : uint32_t {
        kValues = 1u << 0,   // parameter values (and their texts) changed
        kLatency = 1u << 1,  // the latency changed
    };
    // Any thread, the audio thread too: lock-free.
    void note(uint32_t what) { pending.fetch_or(what, std::memory_order_relaxed); }
    // Main thread: every note since the last take, cleared.
    uint32_t take() { return pending.exchange(0, std::memory_order_relaxed); }
    bool any() const { return pending.load(std::memory_order_relaxed) != 0; }

private:
    std::atomic<uint32_t> pending{0};
    static_assert(std::atomic<uint32_t>::is_always_lock_free, "");
};

// The effect's latency as the audio thread last saw it. The main thread sets
// it when the effect is activated (nothing processes then); after each
// processing call the audio thread passes the effect's latency to update,
// which answers true once per change, so the change is noted once.
class LatencyWatch {
public:
    void activate(int32_t samples) { seen.store(clamped(samples), std::memory_order_relaxed); }
    bool update(int32_t samples) {
        const int32_t now = clamped(samples);
        if (now == seen.load(std::memory_order_relaxed)) return false;
        seen.store(now, std::memory_order_relaxed);
        return true;
    }
    // Any thread.
    int32_t current() const { return seen.load(std::memory_order_relaxed); }

private:
    static int32_t clamped(int32_t samples) { return samples > 0 ? samples : 0; }
    std::atomic<int32_t> seen{0};
};

}  // namespace maruvane
