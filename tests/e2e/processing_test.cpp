// SPDX-License-Identifier: GPL-2.0-or-later
// Processing properties every plug-in keeps, through its exported main: the
// block size a host picks does not change the output bits, in-place buffers
// give the same bits as separate ones, and process relates to
// processReplacing as the plug-in declares.
#include <cmath>
#include <vector>

#include "e2e.h"

namespace {

using testing_support::bitsOf;
using testing_support::LoadedPlugin;

constexpr int32_t kFrames = 9000;

struct Buffers {
    std::vector<std::vector<float>> in, out;
    std::vector<float*> inPtr, outPtr;

    Buffers(int32_t ins, int32_t outs, int32_t frames, float outFill = 0.0f) {
        for (int32_t c = 0; c < ins; ++c)
            in.push_back(testing_support::noise(static_cast<size_t>(frames),
                                                static_cast<uint32_t>(11 + c), 0.9f));
        out.assign(static_cast<size_t>(outs),
                   std::vector<float>(static_cast<size_t>(frames), outFill));
    }
    // Pointers to frame `at` of every channel.
    void point(int32_t at) {
        inPtr.clear();
        outPtr.clear();
        for (auto& c : in) inPtr.push_back(c.data() + at);
        for (auto& c : out) outPtr.push_back(c.data() + at);
    }
};

enum class Call { Replacing, Accumulating };

// Renders the whole signal in blocks of `block` frames on a fresh effect.
std::vector<std::vector<float>> render(const EachPlugin& test, LoadedPlugin p, int32_t block,
                                       Call call = Call::Replacing, float outFill = 0.0f) {
    const AEffect* e = p->effect();
    Buffers buffers(e->numInputs, e->numOutputs, kFrames, outFill);
    p->dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
    p->dispatch(effSetBlockSize, 0, block);
    p->dispatch(effMainsChanged, 0, 1);
    for (int32_t at = 0; at < kFrames; at += block) {
        const int32_t n = std::min(block, kFrames - at);
        buffers.point(at);
        if (call == Call::Replacing)
            p->processReplacing(buffers.inPtr.data(), buffers.outPtr.data(), n);
        else
            p->process(buffers.inPtr.data(), buffers.outPtr.data(), n);
    }
    p->dispatch(effMainsChanged, 0, 0);
    (void)test;
    return buffers.out;
}

void expectSameBits(const std::vector<std::vector<float>>& a,
                    const std::vector<std::vector<float>>& b, const std::string& what) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t c = 0; c < a.size(); ++c)
        for (size_t i = 0; i < a[c].size(); ++i)
            if (bitsOf(a[c][i]) != bitsOf(b[c][i])) {
                ADD_FAILURE() << what << ": channel " << c << " frame " << i << ": " << a[c][i]
                              << " vs " << b[c][i];
                return;
            }
}

class Processing : public EachPlugin {};

TEST_P(Processing, OutputIsActiveAndFinite) {
    const auto out = render(*this, fresh(), kFrames);
    double energy = 0.0;
    for (const auto& channel : out)
        for (float x : channel) {
            ASSERT_TRUE(std::isfinite(x));
            energy += static_cast<double>(x) * x;
        }
    EXPECT_GT(energy, 0.0) << "the active settings should produce output";
}

TEST_P(Processing, BlockSizeDoesNotChangeTheBits) {
    const auto whole = render(*this, fresh(), kFrames);
    for (int32_t block : {1, 7, 4096})
        expectSameBits(render(*this, fresh(), block), whole, "block " + std::to_string(block));
}

TEST_P(Processing, InPlaceEqualsSeparateBuffers) {
    const auto separate = render(*this, fresh(), 512);
    LoadedPlugin p = fresh();
    const AEffect* e = p->effect();
    // In place: each output channel is the input channel of the same number
    // (a mono-in plug-in's second output gets its own buffer).
    Buffers buffers(e->numInputs, e->numOutputs, kFrames);
    std::vector<std::vector<float>> data = buffers.in;
    data.resize(static_cast<size_t>(std::max(e->numInputs, e->numOutputs)),
                std::vector<float>(static_cast<size_t>(kFrames), 0.0f));
    p->dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
    p->dispatch(effSetBlockSize, 0, 512);
    p->dispatch(effMainsChanged, 0, 1);
    for (int32_t at = 0; at < kFrames; at += 512) {
        std::vector<float*> in, out;
        for (int32_t c = 0; c < e->numInputs; ++c)
            in.push_back(data[static_cast<size_t>(c)].data() + at);
        for (int32_t c = 0; c < e->numOutputs; ++c)
            out.push_back(data[static_cast<size_t>(c)].data() + at);
        p->processReplacing(in.data(), out.data(), std::min(512, kFrames - at));
    }
    data.resize(static_cast<size_t>(e->numOutputs));
    expectSameBits(data, separate, "in place");
}

TEST_P(Processing, ProcessAddsOrOverwritesAsDeclared) {
    const auto replaced = render(*this, fresh(), 256);
    const auto ontoZero = render(*this, fresh(), 256, Call::Accumulating, 0.0f);
    const auto ontoQuarter = render(*this, fresh(), 256, Call::Accumulating, 0.25f);
    for (size_t c = 0; c < replaced.size(); ++c)
        for (size_t i = 0; i < replaced[c].size(); ++i) {
            const float r = replaced[c][i];
            if (expected->processAdds) {
                ASSERT_EQ(ontoZero[c][i], r) << "channel " << c << " frame " << i;
                ASSERT_NEAR(ontoQuarter[c][i], r + 0.25f, 1e-6f)
                    << "channel " << c << " frame " << i;
            } else {
                ASSERT_EQ(bitsOf(ontoQuarter[c][i]), bitsOf(r))
                    << "channel " << c << " frame " << i;
            }
        }
}

TEST_P(Processing, EmptyBlocksTouchNothing) {
    LoadedPlugin p = fresh();
    const AEffect* e = p->effect();
    Buffers buffers(e->numInputs, e->numOutputs, 16, 0.5f);
    buffers.point(0);
    p->dispatch(effMainsChanged, 0, 1);
    for (int32_t n : {0, -1, -4096}) {
        p->processReplacing(buffers.inPtr.data(), buffers.outPtr.data(), n);
        p->process(buffers.inPtr.data(), buffers.outPtr.data(), n);
    }
    p->processReplacing(nullptr, buffers.outPtr.data(), 16);
    p->processReplacing(buffers.inPtr.data(), nullptr, 16);
    for (const auto& channel : buffers.out)
        for (float x : channel) ASSERT_EQ(x, 0.5f);
}

MARUVANE_EACH_PLUGIN(Processing);

}  // namespace
