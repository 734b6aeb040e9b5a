// SPDX-License-Identifier: GPL-2.0-or-later
#include "hostgate.h"

namespace maruvane {

bool HostGate::enter(const char* what) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (held_ && owner_ == std::this_thread::get_id()) {
        ++depth_;
        return true;
    }
    if (!free_.wait_for(lock, wait_, [this] { return !held_; })) {
        faults_.push_back(std::string(what) + " waited " + std::to_string(wait_.count()) +
                          " ms for " + current_);
        return false;
    }
    held_ = true;
    depth_ = 1;
    owner_ = std::this_thread::get_id();
    current_ = what;
    return true;
}

void HostGate::leave() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (--depth_ > 0) return;
    held_ = false;
    owner_ = std::thread::id();
    current_.clear();
    free_.notify_all();
}

HostGate::Call::Call(HostGate& gate, const char* what) : gate_(gate) {
    if (gate_.strict_) held_ = gate_.enter(what);
}

HostGate::Call::~Call() {
    if (held_) gate_.leave();
}

void HostGate::callback(const char* what) {
    if (!strict_) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (held_ && owner_ == std::this_thread::get_id()) {
            // A strict host would wait here for itself, for ever.
            faults_.push_back(std::string(what) + " inside " + current_);
            return;
        }
    }
    if (enter(what)) leave();
}

std::vector<std::string> HostGate::faults() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return faults_;
}

}  // namespace maruvane
