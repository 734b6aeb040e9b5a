// SPDX-License-Identifier: GPL-2.0-or-later
// An output file written under a temporary name beside its place and
// renamed at the end: a failed or interrupted write leaves nothing behind
// and never a half-written file under the target's name.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <utility>

namespace maruvane {

// Writes to a temporary file beside the target and renames it at the end,
// so a failed render leaves nothing behind. The file is created as any
// other (mode 0666 less the umask), so the rendered file gets the
// permissions the user's umask gives. Its name holds the process number,
// so that whoever started the process can remove it should the process die.
class TemporaryOutput {
public:
    static std::string nameFor(const std::string& target, pid_t pid) {
        return target + ".tmp-" + std::to_string(pid);
    }
    // Throws Failure when the file cannot be made.
    explicit TemporaryOutput(const std::string& target);
    ~TemporaryOutput();
    TemporaryOutput(const TemporaryOutput&) = delete;
    TemporaryOutput& operator=(const TemporaryOutput&) = delete;
    int takeDescriptor() { return std::exchange(fd_, -1); }
    // Renames the file to the target; throws Failure when it cannot.
    void commit();

private:
    std::string target_, path_;
    int fd_ = -1;
    bool committed_ = false;
};

}  // namespace maruvane
