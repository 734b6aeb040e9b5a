// SPDX-License-Identifier: GPL-2.0-or-later
// The VST 3 process path in real time: with maruvane-rtcheck.so preloaded
// (the interposer the validator counts through), many process calls of
// every plug-in, each with changes of every parameter at several positions
// (values out of range and not a number among them, the bypass too, and
// program changes, which the audio thread passes over), call no heap, lock
// or kernel function.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "rtcount.h"
#include "testing.h"

namespace {

using namespace maruvane::vst3;
using testing_support::xorshift;

class Vst3RealTime : public ::testing::TestWithParam<std::string> {};

TEST_P(Vst3RealTime, ProcessCallsNoHeapLockOrKernelFunction) {
    const testing_support::RtInterposer rt;
    ASSERT_TRUE(rt.preloaded());

    testing_support::LoadedVst3 vst3 =
        testing_support::loadVst3(GetParam(), testing_support::kOpenHost);
    ASSERT_TRUE(vst3.plugin);
    constexpr int32_t kBlock = 512;
    ASSERT_EQ(vst3->start(48000.0, kBlock), kResultOk);
    std::vector<std::vector<float>> in, out;
    for (int32_t c = 0; c < vst3->inputChannels(); ++c)
        in.push_back(testing_support::noise(kBlock, static_cast<uint32_t>(c + 1), 0.9f));
    out.assign(static_cast<size_t>(vst3->outputChannels()), std::vector<float>(kBlock));
    std::vector<float*> inPtr, outPtr;
    for (auto& ch : in) inPtr.push_back(ch.data());
    for (auto& ch : out) outPtr.push_back(ch.data());
    const auto count = static_cast<ParamID>(vst3->controller()->getParameterCount());
    maruvane::ParameterChanges changes;
    for (int run = 0; run < 4; ++run)  // first calls resolve symbols
        vst3->process(inPtr.data(), outPtr.data(), kBlock, &changes);

    const double unusual[] = {std::nan(""), -0.5, 1.5, 0.0, 1.0};
    uint32_t state = 2024;
    rt.expectNoHeapLockOrKernelCall([&] {
        for (int run = 0; run < 400; ++run) {
            changes.clear();
            const int32_t frames = run % 7 == 0 ? 0 : kBlock - (run % 5) * 100;
            for (ParamID id = 0; id < count; ++id)
                for (int point = 0; point < 3; ++point) {
                    const uint32_t r = xorshift(state);
                    const double value = r % 8 == 0 ? unusual[(r >> 3) % 5]
                                                    : static_cast<double>(r >> 8) / 16777216.0;
                    changes.add(id, frames ? static_cast<int32_t>((r >> 4) % frames) : 0, value);
                }
            vst3->process(inPtr.data(), outPtr.data(), frames, &changes);
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Built, Vst3RealTime, ::testing::ValuesIn(testing_support::builtPlugins()),
                         [](const auto& info) { return info.param; });

}  // namespace
