// SPDX-License-Identifier: GPL-2.0-or-later
// The lock a strict host holds across each of its calls into a plug-in and
// takes again in each callback the plug-in makes: the plug-in's calls back
// into such a host from inside one of the host's own calls hang it. The
// tests' hosts behave the same, but instead of hanging they record it: a
// callback on the thread that holds the lock is recorded at once and let
// through; one on another thread waits for the lock at most a few seconds,
// then is recorded too. A gate made open (strict = false) does nothing at
// all, for the benchmark and the real-time tests, which count the locks of
// the process path.
//
// Not every call from a plug-in is a callback that reports: asking for an
// interface or extension, counting references, and asking to be called back
// later on the main thread (CLAP's request_callback, a run loop's timer
// registration) are safe from anywhere by their contract and pass freely.
// The host's idle calls that exist for a plug-in's reports (CLAP's
// on_main_thread, a run loop's timer) run outside the gate, as hosts run
// them from their event loop.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace maruvane {

class HostGate {
public:
    explicit HostGate(bool strict = true,
                      std::chrono::milliseconds wait = std::chrono::milliseconds(5000))
        : strict_(strict), wait_(wait) {}
    HostGate(const HostGate&) = delete;
    HostGate& operator=(const HostGate&) = delete;

    // Holds the gate for one call into the plug-in (what names it). A call
    // the host makes from inside its own call on the same thread nests.
    class Call {
    public:
        Call(HostGate& gate, const char* what);
        ~Call();
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

    private:
        HostGate& gate_;
        bool held_ = false;
    };

    // A reporting callback from the plug-in (what names it): takes the gate
    // and gives it back, as a strict host does.
    void callback(const char* what);

    bool strict() const { return strict_; }
    // What the gate recorded: each callback from inside a call, and each
    // wait that ran out, as "CALLBACK inside CALL" or "... waited ...".
    std::vector<std::string> faults() const;

private:
    bool enter(const char* what);  // false when the wait ran out
    void leave();

    const bool strict_;
    const std::chrono::milliseconds wait_;
    mutable std::mutex mutex_;
    std::condition_variable free_;
    bool held_ = false;
    int depth_ = 0;
    std::thread::id owner_;
    std::string current_;
    std::vector<std::string> faults_;
};

}  // namespace maruvane
