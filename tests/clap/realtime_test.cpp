// SPDX-License-Identifier: GPL-2.0-or-later
// The CLAP process path in real time: with maruvane-rtcheck.so preloaded (the
// interposer the validator counts through), many process calls of every
// plug-in, each with parameter events at several frames (values out of range,
// not a number and for no parameter among them), call no heap, lock or
// kernel function.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "rtcount.h"
#include "testing.h"

namespace {

using testing_support::xorshift;

class ClapRealTime : public ::testing::TestWithParam<std::string> {};

TEST_P(ClapRealTime, ProcessCallsNoHeapLockOrKernelFunction) {
    const testing_support::RtInterposer rt;
    ASSERT_TRUE(rt.preloaded());

    testing_support::LoadedClap clap =
        testing_support::loadClap(GetParam(), testing_support::kOpenHost);
    ASSERT_TRUE(clap.plugin);
    constexpr uint32_t kBlock = 512;
    std::vector<std::vector<float>> in, out;
    for (uint32_t c = 0; c < clap->inputChannels(); ++c)
        in.push_back(testing_support::noise(kBlock, c + 1, 0.9f));
    out.assign(clap->outputChannels(), std::vector<float>(kBlock));
    std::vector<float*> inPtr, outPtr;
    for (auto& c : in) inPtr.push_back(c.data());
    for (auto& c : out) outPtr.push_back(c.data());

    // Every parameter at three frames, and one event for no parameter; the
    // values change in place between calls, across each parameter's range
    // (0..1, or a menu's entries).
    const uint32_t count = clap->paramCount();
    maruvane::ClapEvents events;
    std::vector<clap_event_param_value_t*> values;
    std::vector<double> spans;
    for (uint32_t frame : {0u, 200u, 511u})
        for (uint32_t i = 0; i < count; ++i) {
            clap_param_info_t info{};
            ASSERT_TRUE(clap->paramInfo(i, info));
            values.push_back(&events.add(frame, i, 0.5));
            spans.push_back(info.max_value);
        }
    events.add(300, count + 3, 0.5);

    ASSERT_TRUE(clap->activate(48000.0, 1, kBlock));
    ASSERT_TRUE(clap->startProcessing());
    for (int run = 0; run < 4; ++run) clap->process(inPtr.data(), outPtr.data(), kBlock, &events);

    const double unusual[] = {std::nan(""), -0.5, 1.5, 0.0, 1.0};
    uint32_t state = 2025;
    rt.expectNoHeapLockOrKernelCall([&] {
        for (int run = 0; run < 300; ++run) {
            for (size_t k = 0; k < values.size(); ++k) {
                const uint32_t r = xorshift(state);
                values[k]->value = r % 8 == 0 ? unusual[(r >> 3) % 5]
                                              : spans[k] * static_cast<double>(r >> 8) / 16777216.0;
            }
            clap->process(inPtr.data(), outPtr.data(), kBlock, &events);
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Built, ClapRealTime, ::testing::ValuesIn(testing_support::builtPlugins()),
                         [](const auto& info) { return info.param; });

}  // namespace
