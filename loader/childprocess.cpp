// SPDX-License-Identifier: GPL-2.0-or-later
#include "childprocess.h"

#ifndef _WIN32

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace maruvane {

ChildEnd waitForChild(pid_t pid, double timeoutSeconds,
                      const std::function<unsigned long()>& progress) {
    ChildEnd end;
    auto start = std::chrono::steady_clock::now();
    unsigned long seen = progress ? progress() : 0;
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) return end;  // lost
        const auto now = std::chrono::steady_clock::now();
        if (progress) {
            const unsigned long value = progress();
            if (value != seen) {
                seen = value;
                start = now;
            }
        }
        if (std::chrono::duration<double>(now - start).count() > timeoutSeconds) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            end.kind = ChildEnd::Kind::Hung;
            return end;
        }
        usleep(2000);
    }
    if (WIFEXITED(status)) {
        end.kind = ChildEnd::Kind::Exited;
        end.code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        end.kind = ChildEnd::Kind::Signalled;
        end.signal = WTERMSIG(status);
    }
    return end;
}

std::string signalText(int signal) {
    switch (signal) {
        case SIGSEGV:
            return "SIGSEGV, segmentation fault";
        case SIGBUS:
            return "SIGBUS, bus error";
        case SIGFPE:
            return "SIGFPE, arithmetic exception";
        case SIGILL:
            return "SIGILL, illegal instruction";
        case SIGABRT:
            return "SIGABRT, abort";
        case SIGKILL:
            return "SIGKILL";
        case SIGTRAP:
            return "SIGTRAP";
        default:
            return "signal " + std::to_string(signal);
    }
}

void* mapShared(size_t bytes) {
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    return memory == MAP_FAILED ? nullptr : memory;
}

void unmapShared(void* memory, size_t bytes) { munmap(memory, bytes); }

}  // namespace maruvane

#endif
