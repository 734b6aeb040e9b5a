// SPDX-License-Identifier: GPL-2.0-or-later
#include "temporaryoutput.h"

#include <fcntl.h>
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "command_support.h"

namespace maruvane {

namespace {

// The temporary file being written, removed should the user interrupt the
// render (Ctrl-C reaches every job of a batch as well).
char pendingTemporary[4096];

extern "C" void removePendingTemporary(int signal) {
    if (pendingTemporary[0]) unlink(pendingTemporary);
    _exit(128 + signal);
}

}  // namespace

TemporaryOutput::TemporaryOutput(const std::string& target)
    : target_(target), path_(nameFor(target, getpid())) {
    if (path_.size() >= sizeof pendingTemporary)
        throw Failure{"'" + target + "': the path is too long"};
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0) throw Failure{"cannot write '" + target + "': " + std::strerror(errno)};
    std::memcpy(pendingTemporary, path_.c_str(), path_.size() + 1);
    signal(SIGINT, removePendingTemporary);
    signal(SIGTERM, removePendingTemporary);
    signal(SIGHUP, removePendingTemporary);
}

TemporaryOutput::~TemporaryOutput() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) unlink(path_.c_str());
    pendingTemporary[0] = '\0';
}

void TemporaryOutput::commit() {
    if (rename(path_.c_str(), target_.c_str()) != 0)
        throw Failure{"cannot write '" + target_ + "': " + std::strerror(errno)};
    committed_ = true;
    pendingTemporary[0] = '\0';
}

}  // namespace maruvane
