// SPDX-License-Identifier: GPL-2.0-or-later
// The LV2 run path in real time: with maruvane-rtcheck.so preloaded (the
// interposer the validator counts through), many runs of every plug-in, with
// every control port changing before each run (values out of range and not a
// number among them), call no heap, lock or kernel function.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "rtcount.h"
#include "testing.h"

namespace {

using testing_support::xorshift;

class Lv2RealTime : public ::testing::TestWithParam<std::string> {};

TEST_P(Lv2RealTime, RunCallsNoHeapLockOrKernelFunction) {
    const testing_support::RtInterposer rt;
    ASSERT_TRUE(rt.preloaded());

    const auto ports = testing_support::readLv2Ports(GetParam());
    testing_support::LoadedLv2 lv2 = testing_support::loadLv2(GetParam(), 48000.0);
    ASSERT_TRUE(lv2.plugin);
    constexpr uint32_t kBlock = 512;
    std::vector<std::vector<float>> audio(ports.size());
    std::vector<float> values(ports.size(), 0.0f);
    std::vector<size_t> controls;
    for (const auto& port : ports) {
        if (port.audio) {
            audio[port.index] = testing_support::noise(kBlock, port.index + 1, 0.9f);
            lv2->connect(port.index, audio[port.index].data());
        } else {
            values[port.index] = port.defaultValue;
            lv2->connect(port.index, &values[port.index]);
            if (port.input) controls.push_back(port.index);
        }
    }
    lv2->activate();
    for (int run = 0; run < 4; ++run) lv2->run(kBlock);  // first calls resolve symbols

    const float unusual[] = {std::nanf(""), -0.5f, 1.5f, 0.0f, 1.0f};
    uint32_t state = 2024;
    rt.expectNoHeapLockOrKernelCall([&] {
        for (int run = 0; run < 400; ++run) {
            for (const size_t port : controls) {
                const uint32_t r = xorshift(state);
                values[port] = r % 8 == 0 ? unusual[(r >> 3) % 5]
                                          : static_cast<float>(r >> 8) * (1.0f / 16777216.0f);
            }
            lv2->run(run % 7 == 0 ? 0 : kBlock - static_cast<uint32_t>(run % 5) * 100);
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Built, Lv2RealTime, ::testing::ValuesIn(testing_support::builtPlugins()),
                         [](const auto& info) { return info.param; });

}  // namespace
