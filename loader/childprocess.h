// SPDX-License-Identifier: GPL-2.0-or-later
// Work that a broken plug-in may crash or hang, run in a child process:
// memory shared with the parent, the wait with a time limit, and the words
// for how the child ended. The first look at a library before the commands
// load it and every step of the validator run this way.
#pragma once

#ifndef _WIN32

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>

namespace maruvane {

// How a child process ended.
struct ChildEnd {
    enum class Kind { Exited, Signalled, Hung, Lost };
    Kind kind = Kind::Lost;
    int code = 0;    // its exit status (Exited)
    int signal = 0;  // the signal that ended it (Signalled)
};

// Waits for the child pid; one still running after timeoutSeconds is
// killed and reported hung. With progress, the time counts from the last
// change of its value instead: a child that keeps changing it is never
// hung. Lost when the child cannot be waited for.
ChildEnd waitForChild(pid_t pid, double timeoutSeconds,
                      const std::function<unsigned long()>& progress = {});

// A signal as people read it ("SIGSEGV, segmentation fault", "signal 7").
std::string signalText(int signal);

// Zeroed memory shared with the child processes forked while it is mapped,
// or null (errno set) when it cannot be mapped.
void* mapShared(size_t bytes);
void unmapShared(void* memory, size_t bytes);

// One T in shared memory, unmapped when this is destroyed.
template <typename T>
class SharedMemory {
public:
    SharedMemory() : memory_(static_cast<T*>(mapShared(sizeof(T)))) {}
    ~SharedMemory() {
        if (memory_) unmapShared(memory_, sizeof(T));
    }
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    // Null when the memory could not be mapped.
    T* get() const { return memory_; }

private:
    T* memory_;
};

}  // namespace maruvane

#endif
