// SPDX-License-Identifier: GPL-2.0-or-later
// Smearfold through the built library's exported main, as a host sees it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "aeffect.h"
#include "testing.h"

namespace {

using testing_support::bitsOf;
using testing_support::load;
using testing_support::LoadedPlugin;

TEST(SmearfoldPlugin, DeclaresItselfToTheHost) {
    LoadedPlugin p = load("smearfold");
    ASSERT_TRUE(p.plugin);
    const AEffect* e = p->effect();
    EXPECT_EQ(e->uniqueID, fourCharCode('M', 'S', 'm', 'f'));
    EXPECT_EQ(e->numPrograms, 1);
    EXPECT_EQ(e->numParams, 2);
    EXPECT_EQ(e->numInputs, 2);
    EXPECT_EQ(e->numOutputs, 2);
    EXPECT_EQ(e->flags, effFlagsCanMono | effFlagsCanReplacing);
    EXPECT_EQ(e->initialDelay, 0);  // the one-frame lag is not reported
    EXPECT_EQ(p->programName(), "Maruvane");
    EXPECT_EQ(p->parameterName(0), "FFT size");
    EXPECT_EQ(p->parameterLabel(0), "samples");
    EXPECT_EQ(p->parameterName(1), "Diffusion");
    EXPECT_EQ(p->parameterLabel(1), "%");
    EXPECT_EQ(p->parameterDisplay(0), "   2048");
    EXPECT_EQ(p->parameterDisplay(1), "50.00000");
    EXPECT_EQ(p->getParameter(0), 0.5f);
    EXPECT_EQ(p->getParameter(1), 0.5f);
}

TEST(SmearfoldPlugin, SizeTextsFollowTheHostValue) {
    LoadedPlugin p = load("smearfold");
    ASSERT_TRUE(p.plugin);
    struct Case {
        float value;
        const char* text;
    };
    const Case cases[] = {
        {1.0f, "  65536"},
        {0.947f, "  32768"},
        {0.0f, "    128"},
        {0.5f, "   2048"},
        {0.3f, "    512"},
        {0.1052f, "    128"},
        {0.1053f, "    256"},
        // Outside 0..1 the size still stays one of the ten.
        {1.5f, "  65536"},
        {-0.5f, "    128"},
        {std::nanf(""), "    128"},
        {1e30f, "  65536"},
    };
    for (const Case& c : cases) {
        p->setParameter(0, c.value);
        EXPECT_EQ(p->parameterDisplay(0), c.text) << c.value;
    }
    p->setParameter(0, 0.3f);
    EXPECT_EQ(p->getParameter(0), 0.3f);  // the value as set, not the size's
    EXPECT_EQ(p->parameterDisplay(0), "    512");
}

TEST(SmearfoldPlugin, DiffusionTextsAndRange) {
    LoadedPlugin p = load("smearfold");
    ASSERT_TRUE(p.plugin);
    p->setParameter(1, 0.25f);
    EXPECT_EQ(p->parameterDisplay(1), "25.00000");
    p->setParameter(1, 0.7f);
    EXPECT_EQ(p->getParameter(1), 0.7f);
    EXPECT_EQ(p->parameterDisplay(1), "70.00000");  // 0.7f * 100 rounds to 70 in float
    p->setParameter(1, 3.0f);
    EXPECT_EQ(p->getParameter(1), 1.0f);
    p->setParameter(1, std::nanf(""));
    EXPECT_EQ(p->getParameter(1), 0.0f);
    // Unknown indices: ignored, 0, texts untouched.
    p->setParameter(2, 0.9f);
    EXPECT_EQ(p->getParameter(2), 0.0f);
    EXPECT_EQ(p->parameterName(2), "");
    EXPECT_EQ(p->parameterLabel(2), "");
    EXPECT_EQ(p->parameterDisplay(2), "");
}

TEST(SmearfoldPlugin, ProgramNameIsKeptAndCut) {
    LoadedPlugin p = load("smearfold");
    ASSERT_TRUE(p.plugin);
    char name[] = "Wide smear";
    p->dispatch(effSetProgramName, 0, 0, name);
    EXPECT_EQ(p->programName(), "Wide smear");
    EXPECT_EQ(p->parameterDisplay(0), "   2048");
    char longName[] = "A program name much longer than any host shows";
    p->dispatch(effSetProgramName, 0, 0, longName);
    EXPECT_EQ(p->programName(), std::string(longName).substr(0, kTextMax));
}

// With Diffusion 0 the output is the input N samples late: after construction
// N is 2048, then the smallest and largest sizes.
TEST(SmearfoldPlugin, LatencyIsOneFrame) {
    const double pi = std::acos(-1.0);
    for (float sizeValue : {0.5f, 0.0f, 1.0f}) {
        LoadedPlugin p = load("smearfold");
        ASSERT_TRUE(p.plugin);
        if (sizeValue != 0.5f) p->setParameter(0, sizeValue);
        p->setParameter(1, 0.0f);
        const size_t n = sizeValue == 0.5f ? 2048 : sizeValue == 0.0f ? 128 : 65536;
        std::vector<float> in(3 * n), out0(in.size()), out1(in.size());
        for (size_t t = 0; t < in.size(); ++t)
            in[t] = static_cast<float>(
                0.8 * std::sin(2.0 * pi * 7.0 * static_cast<double>(t) / static_cast<double>(n)));
        for (size_t at = 0; at < in.size(); at += 512) {
            float* inputs[2] = {in.data() + at, in.data() + at};
            float* outputs[2] = {out0.data() + at, out1.data() + at};
            p->processReplacing(inputs, outputs,
                                static_cast<int32_t>(std::min<size_t>(512, in.size() - at)));
        }
        double worst = 0.0;
        for (size_t t = 2 * n; t < in.size(); ++t)
            worst = std::max(worst, std::fabs(static_cast<double>(out0[t]) - in[t - n]));
        EXPECT_LE(worst, 1e-6) << n;
    }
}

// Each effect has its own random generator: two effects processed in turns
// give the same bits as one effect alone, and every run gives the same bits.
TEST(SmearfoldPlugin, EffectsDoNotShareRandomNumbers) {
    const std::vector<float> in = testing_support::noise(4096, 31);
    auto run = [&](const LoadedPlugin& p, std::vector<float>& out, size_t from, size_t count) {
        std::vector<float> right(count);
        float* inputs[2] = {const_cast<float*>(in.data() + from),
                            const_cast<float*>(in.data() + from)};
        float* outputs[2] = {out.data() + from, right.data()};
        p->processReplacing(inputs, outputs, static_cast<int32_t>(count));
    };
    std::vector<float> alone(in.size()), first(in.size()), second(in.size());
    {
        LoadedPlugin p = load("smearfold");
        ASSERT_TRUE(p.plugin);
        p->setParameter(0, 0.0f);
        run(p, alone, 0, in.size());
    }
    LoadedPlugin a = load("smearfold");
    LoadedPlugin b = load("smearfold");
    ASSERT_TRUE(a.plugin && b.plugin);
    a->setParameter(0, 0.0f);
    b->setParameter(0, 0.0f);
    for (size_t at = 0; at < in.size(); at += 64) {
        run(a, first, at, 64);
        run(b, second, at, 64);
    }
    for (size_t i = 0; i < in.size(); ++i) {
        ASSERT_EQ(bitsOf(first[i]), bitsOf(alone[i])) << i;
        ASSERT_EQ(bitsOf(second[i]), bitsOf(alone[i])) << i;
    }
}

// Parameters change on one thread while another processes; under
// ThreadSanitizer this must stay free of data races, and the output must
// stay finite and bounded whatever sizes the changes land on.
TEST(SmearfoldPlugin, ParametersChangeWhileProcessing) {
    LoadedPlugin p = load("smearfold");
    ASSERT_TRUE(p.plugin);
    std::atomic<bool> stop{false};
    std::thread changer([&] {
        uint32_t state = 12345;
        while (!stop.load()) {
            state = state * 1664525u + 1013904223u;
            const float v = static_cast<float>(state >> 8) / 16777216.0f;
            p->setParameter(0, v * 0.45f);  // sizes 128..2048, so frames keep completing
            p->setParameter(1, 1.0f - v);
            (void)p->parameterDisplay(0);
            (void)p->parameterDisplay(1);
            (void)p->getParameter(0);
        }
    });
    const std::vector<float> in = testing_support::noise(256, 5);
    std::vector<float> out0(in.size()), out1(in.size());
    double worst = 0.0;
    for (int block = 0; block < 600; ++block) {
        float* inputs[2] = {const_cast<float*>(in.data()), const_cast<float*>(in.data())};
        float* outputs[2] = {out0.data(), out1.data()};
        p->processReplacing(inputs, outputs, static_cast<int32_t>(in.size()));
        for (float y : out0)
            worst = std::max(worst, std::isfinite(y) ? std::fabs(static_cast<double>(y)) : 1e9);
    }
    stop.store(true);
    changer.join();
    EXPECT_LT(worst, 100.0);
}

// Effects of one library share their transform plans: two of them
// processing at once on two threads (under ThreadSanitizer: without a data
// race) give the same output as one of them alone, at every size.
TEST(SmearfoldPlugin, EffectsProcessingAtOnceGiveTheOutputOfOneAlone) {
    const std::vector<float> in = testing_support::noise(16384, 9);
    auto render = [&](const LoadedPlugin& p, std::vector<float>& out) {
        out.assign(3 * in.size(), 0.0f);
        std::vector<float> right(in.size());
        for (int32_t size = 0; size < 3; ++size) {
            p->setParameter(0, (static_cast<float>(size) * 3.0f + 0.5f) / 9.5f);  // 128, 1024, 8192
            for (size_t at = 0; at < in.size(); at += 256) {
                float* inputs[2] = {const_cast<float*>(in.data()) + at,
                                    const_cast<float*>(in.data()) + at};
                float* outputs[2] = {out.data() + static_cast<size_t>(size) * in.size() + at,
                                     right.data() + at};
                p->processReplacing(inputs, outputs, 256);
            }
        }
    };
    std::vector<float> alone, first, second;
    {
        LoadedPlugin p = load("smearfold");
        ASSERT_TRUE(p.plugin);
        render(p, alone);
    }
    LoadedPlugin a = load("smearfold");
    LoadedPlugin b = load("smearfold");
    ASSERT_TRUE(a.plugin && b.plugin);
    std::thread other([&] { render(b, second); });
    render(a, first);
    other.join();
    ASSERT_EQ(first.size(), alone.size());
    for (size_t i = 0; i < alone.size(); ++i) {
        ASSERT_EQ(testing_support::bitsOf(first[i]), testing_support::bitsOf(alone[i])) << i;
        ASSERT_EQ(testing_support::bitsOf(second[i]), testing_support::bitsOf(alone[i])) << i;
    }
}

TEST(SmearfoldPlugin, EffectsBuiltOnSeveralThreadsAtOnce) {
    std::vector<std::thread> builders;
    std::atomic<int> built{0};
    for (int t = 0; t < 4; ++t)
        builders.emplace_back([&] {
            for (int i = 0; i < 3; ++i) {
                LoadedPlugin p = load("smearfold");
                if (p.plugin) ++built;
            }
        });
    for (auto& t : builders) t.join();
    EXPECT_EQ(built.load(), 12);
}

}  // namespace
