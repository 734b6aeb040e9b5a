// SPDX-License-Identifier: GPL-2.0-or-later
// The tests' strict host lock (loader/hostgate.h): a callback from inside a
// call on the same thread is recorded at once instead of hanging; a callback
// from another thread waits for the call to end; a wait that runs out is
// recorded; an open gate records nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "hostgate.h"

namespace {

using maruvane::HostGate;
using namespace std::chrono_literals;

TEST(HostGate, CallbackFromInsideACallIsRecordedWithoutWaiting) {
    HostGate gate(true, 60s);
    const auto start = std::chrono::steady_clock::now();
    {
        HostGate::Call call(gate, "setParamNormalized");
        HostGate::Call nested(gate, "getParamNormalized");  // the host's own nesting
        gate.callback("restartComponent");
    }
    gate.callback("restartComponent");  // outside any call: fine
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    ASSERT_EQ(gate.faults().size(), 1u);
    // Named by the call that took the lock.
    EXPECT_EQ(gate.faults()[0], "restartComponent inside setParamNormalized");
}

TEST(HostGate, CallbackFromAnotherThreadWaitsForTheCall) {
    HostGate gate(true, 60s);
    std::thread other;
    {
        HostGate::Call call(gate, "process");
        other = std::thread([&] { gate.callback("restartComponent"); });
        std::this_thread::sleep_for(20ms);
    }
    other.join();
    EXPECT_TRUE(gate.faults().empty());
}

TEST(HostGate, AWaitThatRunsOutIsRecorded) {
    HostGate gate(true, 10ms);
    HostGate::Call call(gate, "setState");
    std::thread([&] { gate.callback("params rescan"); }).join();
    ASSERT_EQ(gate.faults().size(), 1u);
    EXPECT_EQ(gate.faults()[0], "params rescan waited 10 ms for setState");
}

TEST(HostGate, AnOpenGateRecordsNothing) {
    HostGate gate(false);
    HostGate::Call call(gate, "process");
    gate.callback("request_restart");
    EXPECT_TRUE(gate.faults().empty());
}

}  // namespace
