// SPDX-License-Identifier: GPL-2.0-or-later
// SievenestEffect: parameters, texts, programs, the meter and the block
// operations, mostly through the built library's main as a host sees them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "coefficienttables.h"
#include "numbertext.h"
#include "sievenest.h"
#include "testing.h"

namespace {

using testing_support::bitsOf;
using testing_support::load;
using testing_support::LoadedPlugin;

// float2string text of a value, for texts computed here.
std::string floatText(double value) {
    char text[16] = {};
    numbertext::float2string(static_cast<float>(value), text);
    return text;
}

struct Rendered {
    std::vector<float> left, right;
};

// processReplacing over the whole input in blocks of blockSize.
Rendered render(const LoadedPlugin& p, const std::vector<float>& input, size_t blockSize) {
    Rendered out{std::vector<float>(input.size()), std::vector<float>(input.size())};
    for (size_t done = 0; done < input.size(); done += blockSize) {
        const size_t n = std::min(blockSize, input.size() - done);
        float* ins[] = {const_cast<float*>(input.data() + done)};
        float* outs[] = {out.left.data() + done, out.right.data() + done};
        p->processReplacing(ins, outs, static_cast<int32_t>(n));
    }
    return out;
}

// Settings that make every part of the cascade work: four stages, the
// resonator, a quick glide, a partly dry mix.
void busySettings(const LoadedPlugin& p) {
    p->setParameter(4, 1.0f);    // four stages
    p->setParameter(1, 0.7f);    // resonator step 13
    p->setParameter(2, 0.002f);  // glide period 8
    p->setParameter(0, 0.8f);    // row 63
    p->setParameter(5, 0.7f);
    p->setParameter(6, 0.6f);
}

void expectSameBits(const std::vector<float>& a, const std::vector<float>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(bitsOf(a[i]), bitsOf(b[i])) << "sample " << i;
}

}  // namespace

TEST(Sievenest, NamesLabelsAndStartTexts) {
    auto p = load("sievenest");
    ASSERT_TRUE(p.plugin);
    const char* const names[] = {"Freq", "Res", "Smooth", "Type", "Cutoff", "Dry/Wet", "Level"};
    const char* const labels[] = {"Hz", "amount", "amount", "type", "dB/Oct", "mix", "dB"};
    const double row39 = sievenest::coefficientTables().frequencyGrid[39] * 44100.0;
    const std::string texts[] = {floatText(row39), "0.000000", "0.100000", "LowPass",
                                 "     12",        "1.000000", "0.000000"};
    for (int32_t i = 0; i < 7; ++i) {
        EXPECT_EQ(p->parameterName(i), names[i]);
        EXPECT_EQ(p->parameterLabel(i), labels[i]);
        EXPECT_EQ(p->parameterDisplay(i), texts[i]) << i;
    }
    EXPECT_EQ(p->parameterDisplay(0).substr(0, 7), "5101.87");  // truncated, not rounded
    EXPECT_EQ(p->programName(), "Init");
    const float startValues[] = {0.5f, 0.0f, 0.1f, 0.0f, 0.0f, 1.0f, 0.5f};
    for (int32_t i = 0; i < 7; ++i) EXPECT_EQ(p->getParameter(i), startValues[i]) << i;
    // Indices outside the table leave texts alone and read as 0.
    EXPECT_EQ(p->parameterName(7), "");
    EXPECT_EQ(p->parameterDisplay(7), "");
    EXPECT_EQ(p->getParameter(7), 0.0f);
}

TEST(Sievenest, FrequencyTextIsTheTargetRowAtTheCurrentRate) {
    auto p = load("sievenest");
    ASSERT_TRUE(p.plugin);
    p->setParameter(0, 0.0f);
    EXPECT_EQ(p->parameterDisplay(0).substr(0, 6), "334.33");
    p->setParameter(0, 1.0f);
    EXPECT_EQ(p->parameterDisplay(0).substr(0, 8), "18563.54");
    p->dispatch(effSetSampleRate, 0, 0, nullptr, 96000.0f);
    const double top = sievenest::coefficientTables().frequencyGrid[79] * 96000.0;
    EXPECT_EQ(p->parameterDisplay(0), floatText(top));
    // The text shows where the glide goes, not where it is.
    p->setParameter(0, 0.6f);
    EXPECT_EQ(p->parameterDisplay(0),
              floatText(sievenest::coefficientTables().frequencyGrid[47] * 96000.0));
}

TEST(Sievenest, TypeCutoffAndLevelTexts) {
    auto p = load("sievenest");
    ASSERT_TRUE(p.plugin);
    const struct {
        float value;
        const char* text;
    } types[] = {{0.0f, "LowPass"},    {0.12f, "LowPass"},   {0.13f, "HighPass"},
                 {0.25f, "HighPass"},  {0.375f, "BandPass"}, {0.5f, "BandPass"},
                 {0.625f, "Resonant"}, {0.75f, "Resonant"},  {0.875f, "Thru"},
                 {1.0f, "Thru"}};
    for (const auto& t : types) {
        p->setParameter(3, t.value);
        EXPECT_EQ(p->parameterDisplay(3), t.text) << t.value;
    }
    const struct {
        float value;
        const char* text;
    } cutoffs[] = {{0.0f, "     12"}, {0.16f, "     12"}, {0.17f, "     24"},
                   {0.5f, "     36"}, {0.84f, "     48"}, {1.0f, "     48"}};
    for (const auto& c : cutoffs) {
        p->setParameter(4, c.value);
        EXPECT_EQ(p->parameterDisplay(4), c.text) << c.value;
    }
    p->setParameter(6, 1.0f);
    EXPECT_EQ(p->parameterDisplay(6), "6.020599");
    p->setParameter(6, 0.0f);
    EXPECT_EQ(p->parameterDisplay(6), "   -\xB0   ");
    p->setParameter(5, 0.25f);
    EXPECT_EQ(p->parameterDisplay(5), "0.250000");
    p->setParameter(2, 1.0f);
    EXPECT_EQ(p->parameterDisplay(2), "1.000000");
    p->setParameter(1, 0.7f);
    EXPECT_EQ(p->parameterDisplay(1), "0.699999");
}

TEST(Sievenest, HostValuesAreClampedIntoRange) {
    auto p = load("sievenest");
    ASSERT_TRUE(p.plugin);
    p->setParameter(4, 2.0f);
    EXPECT_EQ(p->getParameter(4), 1.0f);
    EXPECT_EQ(p->parameterDisplay(4), "     48");
    p->setParameter(4, -1.0f);
    EXPECT_EQ(p->parameterDisplay(4), "     12");
    p->setParameter(3, std::nanf(""));
    EXPECT_EQ(p->getParameter(3), 0.0f);
    EXPECT_EQ(p->parameterDisplay(3), "LowPass");
    p->setParameter(3, 7.0f);
    EXPECT_EQ(p->parameterDisplay(3), "Thru");
    p->setParameter(0, -0.5f);
    EXPECT_EQ(p->parameterDisplay(0).substr(0, 6), "334.33");
    p->setParameter(6, 3.0f);
    EXPECT_EQ(p->parameterDisplay(6), "6.020599");
}

TEST(Sievenest, ResonanceOnlyOnTheLastStage) {
    SievenestEffect effect;
    const struct {
        float value;
        int step;
    } steps[] = {{0.0f, -1}, {0.04f, -1}, {0.05f, 0}, {0.5f, 9}, {1.0f, 19}};
    for (const auto& s : steps) {
        effect.setParameter(1, s.value);
        EXPECT_EQ(effect.stage(0).targetResonanceStep(), s.step) << s.value;
    }
    effect.setParameter(1, 0.6f);
    effect.setParameter(0, 0.3f);
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(effect.stage(i).targetFrequencyRow(), 23) << i;
        EXPECT_EQ(effect.stage(i).targetResonanceStep(), i == 0 ? 11 : -1) << i;
    }
}

TEST(Sievenest, ProgramsKeepTheirOwnEdits) {
    auto p = load("sievenest");
    ASSERT_TRUE(p.plugin);
    p->dispatch(effSetProgram, 0, 1);
    EXPECT_EQ(p->dispatch(effGetProgram), 1);
    p->setParameter(0, 0.7f);
    p->setParameter(3, 0.5f);
    char name[] = "Sweep";
    p->dispatch(effSetProgramName, 0, 0, name);

    p->dispatch(effSetProgram, 0, 0);
    EXPECT_EQ(p->getParameter(0), 0.5f);
    EXPECT_EQ(p->parameterDisplay(3), "LowPass");
    EXPECT_EQ(p->programName(), "Init");

    p->dispatch(effSetProgram, 0, 1);
    EXPECT_EQ(p->getParameter(0), 0.7f);
    EXPECT_EQ(p->getParameter(3), 0.5f);
    EXPECT_EQ(p->parameterDisplay(3), "BandPass");
    EXPECT_EQ(p->programName(), "Sweep");

    // Out-of-range program numbers change nothing.
    p->dispatch(effSetProgram, 0, 2);
    p->dispatch(effSetProgram, 0, -1);
    EXPECT_EQ(p->dispatch(effGetProgram), 1);
}

TEST(Sievenest, ProgramNamesKeepTwentyThreeCharacters) {
    auto p = load("sievenest");
    ASSERT_TRUE(p.plugin);
    char longName[] = "A very long program name indeed";
    p->dispatch(effSetProgramName, 0, 0, longName);
    EXPECT_EQ(p->programName(), std::string(longName, 23));
}

TEST(Sievenest, StartsGlidingFromRow19ToRow39) {
    SievenestEffect effect;
    std::vector<float> in(7601, 0.1f), left(7601), right(7601);
    float* ins[] = {in.data()};
    float* outs[] = {left.data(), right.data()};
    effect.processReplacing(ins, outs, 7600);
    EXPECT_EQ(effect.stage(0).frequencyRow(), 38);
    float* ins2[] = {in.data() + 7600};
    float* outs2[] = {left.data() + 7600, right.data() + 7600};
    effect.processReplacing(ins2, outs2, 1);
    EXPECT_EQ(effect.stage(0).frequencyRow(), 39);
}

TEST(Sievenest, MeterReportsThePositivePeakOnce) {
    auto p = load("sievenest");
    ASSERT_TRUE(p.plugin);
    p->setParameter(3, 1.0f);  // Thru, level 0.5: unity gain
    std::vector<float> half(64, 0.5f), negative(64, -0.9f);
    render(p, half, 64);
    EXPECT_EQ(p->dispatch(effGetVu), 16383);
    EXPECT_EQ(p->dispatch(effGetVu), 0);
    render(p, negative, 64);
    EXPECT_EQ(p->dispatch(effGetVu), 0);
    // A peak that was not read stays through later negative blocks.
    half[10] = 0.75f;
    render(p, half, 64);
    render(p, negative, 64);
    EXPECT_EQ(p->dispatch(effGetVu), static_cast<intptr_t>(0.75 * 32767));
}

TEST(Sievenest, FullyDryOutputIsTheInputWhileTheStagesRun) {
    SievenestEffect effect;
    effect.setParameter(5, 0.0f);
    effect.setParameter(1, 0.5f);
    const std::vector<float> in = testing_support::noise(2000, 11, 1.0f);
    std::vector<float> left(in.size()), right(in.size());
    float* ins[] = {const_cast<float*>(in.data())};
    float* outs[] = {left.data(), right.data()};
    effect.processReplacing(ins, outs, static_cast<int32_t>(in.size()));
    expectSameBits(left, in);
    expectSameBits(right, in);
    EXPECT_EQ(effect.stage(0).frequencyRow(), 24);  // gliding up from 19 meanwhile
    EXPECT_EQ(effect.stage(0).resonanceStep(), 4);
    EXPECT_NE(effect.stage(0).audioStates().s1, 0.0f);
}

TEST(Sievenest, BlockSizesInPlaceAndAddingGiveTheSameSignal) {
    const std::vector<float> in = testing_support::noise(12000, 5, 1.2f);
    Rendered whole;
    {
        auto p = load("sievenest");
        ASSERT_TRUE(p.plugin);
        busySettings(p);
        whole = render(p, in, in.size());
        expectSameBits(whole.left, whole.right);
    }
    for (const size_t block : {size_t{1}, size_t{7}, size_t{4096}}) {
        SCOPED_TRACE(block);
        auto p = load("sievenest");
        ASSERT_TRUE(p.plugin);
        busySettings(p);
        const Rendered blocks = render(p, in, block);
        expectSameBits(blocks.left, whole.left);
        expectSameBits(blocks.right, whole.left);
    }
    {
        SCOPED_TRACE("in place");
        auto p = load("sievenest");
        ASSERT_TRUE(p.plugin);
        busySettings(p);
        std::vector<float> buffer = in, other(in.size());
        for (size_t done = 0; done < in.size(); done += 333) {
            const int32_t n = static_cast<int32_t>(std::min<size_t>(333, in.size() - done));
            float* ins[] = {buffer.data() + done};
            float* outs[] = {buffer.data() + done, other.data() + done};
            p->processReplacing(ins, outs, n);
        }
        expectSameBits(buffer, whole.left);
        expectSameBits(other, whole.left);
    }
    {
        SCOPED_TRACE("process adds");
        auto p = load("sievenest");
        ASSERT_TRUE(p.plugin);
        busySettings(p);
        std::vector<float> left = testing_support::noise(in.size(), 77, 0.5f);
        std::vector<float> right = testing_support::noise(in.size(), 78, 0.5f);
        std::vector<float> expectedLeft(in.size()), expectedRight(in.size());
        for (size_t i = 0; i < in.size(); ++i) {
            expectedLeft[i] = left[i] + whole.left[i];
            expectedRight[i] = right[i] + whole.left[i];
        }
        for (size_t done = 0; done < in.size(); done += 500) {
            const int32_t n = static_cast<int32_t>(std::min<size_t>(500, in.size() - done));
            float* ins[] = {const_cast<float*>(in.data() + done)};
            float* outs[] = {left.data() + done, right.data() + done};
            p->process(ins, outs, n);
        }
        expectSameBits(left, expectedLeft);
        expectSameBits(right, expectedRight);
    }
}

TEST(Sievenest, EmptyBlocksTouchNothing) {
    auto p = load("sievenest");
    ASSERT_TRUE(p.plugin);
    float in[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    float left[4] = {1, 2, 3, 4}, right[4] = {5, 6, 7, 8};
    float* ins[] = {in};
    float* outs[] = {left, right};
    p->processReplacing(ins, outs, 0);
    p->process(ins, outs, -5);
    EXPECT_EQ(left[0], 1.0f);
    EXPECT_EQ(right[3], 8.0f);
    EXPECT_EQ(p->dispatch(effGetVu), 0);
}

TEST(Sievenest, SuspendClearsTheFilterButKeepsRowsAndMeter) {
    SievenestEffect effect;
    const std::vector<float> in = testing_support::noise(1000, 21, 0.5f);
    std::vector<float> left(in.size()), right(in.size());
    float* ins[] = {const_cast<float*>(in.data())};
    float* outs[] = {left.data(), right.data()};
    effect.processReplacing(ins, outs, 1000);
    const int row = effect.stage(0).frequencyRow();
    effect.suspend();
    float zero[1] = {0.0f};
    float* zeroIn[] = {zero};
    effect.processReplacing(zeroIn, outs, 1);
    EXPECT_EQ(bitsOf(left[0]), bitsOf(0.0f));
    EXPECT_EQ(effect.stage(0).frequencyRow(), row);
    EXPECT_GT(effect.getVu(), 0.0f);
}

TEST(Sievenest, TwoEffectsBuiltAtOnce) {
    // The first use of the tables happens on two threads at once.
    LoadedPlugin a, b;
    std::thread other([&] { b = load("sievenest"); });
    a = load("sievenest");
    other.join();
    ASSERT_TRUE(a.plugin);
    ASSERT_TRUE(b.plugin);
    const std::vector<float> in = testing_support::noise(3000, 2, 0.9f);
    expectSameBits(render(a, in, 256).left, render(b, in, 256).left);
}

TEST(Sievenest, ParametersAndAudioOnTwoThreads) {
    auto p = load("sievenest");
    ASSERT_TRUE(p.plugin);
    std::atomic<bool> done{false};
    std::thread audio([&] {
        const std::vector<float> in = testing_support::noise(256, 4, 1.0f);
        std::vector<float> left(256), right(256);
        float* ins[] = {const_cast<float*>(in.data())};
        float* outs[] = {left.data(), right.data()};
        for (int block = 0; block < 400; ++block) {
            p->processReplacing(ins, outs, 256);
            p->process(ins, outs, 256);
        }
        done = true;
    });
    const std::vector<float> values = testing_support::noise(4096, 8, 1.0f);
    size_t k = 0;
    while (!done) {
        const float v = std::fabs(values[k % values.size()]);
        p->setParameter(static_cast<int32_t>(k % 7), v);
        p->parameterDisplay(static_cast<int32_t>((k + 3) % 7));
        p->getParameter(static_cast<int32_t>(k % 7));
        p->dispatch(effGetVu);
        if (k % 50 == 0) p->dispatch(effSetProgram, 0, static_cast<intptr_t>((k / 50) % 2));
        if (k % 70 == 0) p->dispatch(effMainsChanged, 0, 0);
        if (k % 70 == 1) p->dispatch(effMainsChanged, 0, 1);
        ++k;
    }
    audio.join();
}

TEST(Sievenest, CascadeMatchesItsStagesRunOneByOne) {
    // The effect runs a cascade whose stages rest (no glide, nothing to take)
    // through a leaner loop that interleaves the stages; the stages run one
    // sample at a time, in cascade order, must give the same bits.
    SievenestEffect effect;
    sievenest::FilterStage reference[4];
    sievenest::GlideCounters counters;
    for (auto& stage : reference) stage.setTargets(0.5f, 0.0f);
    int length = 1;
    float mainResonance = 0.0f, mainFrequency = 0.5f;
    auto setFrequency = [&](float f) {
        effect.setParameter(0, f);
        mainFrequency = f;
        reference[0].setTargets(f, mainResonance);
        for (int s = 1; s < 4; ++s) reference[s].setTargets(f, 0.0f);
    };
    auto setResonance = [&](float q) {
        effect.setParameter(1, q);
        mainResonance = q;
        reference[0].setTargets(mainFrequency, q);
    };
    auto setLength = [&](int n) {
        effect.setParameter(4, (static_cast<float>(n) - 1.0f) / 3.0f);
        length = n;
    };
    auto setType = [&](int type) {
        effect.setParameter(3, static_cast<float>(type) / 4.0f);
        for (auto& stage : reference) stage.setType(type);
    };
    setLength(4);
    setResonance(0.7f);
    effect.setParameter(2, 0.015625f);  // glide period trunc(62.5) = 62
    for (auto& stage : reference) stage.setSmoothingPeriod(62);

    const std::vector<float> in = testing_support::noise(40000, 31, 0.9f);
    std::vector<float> left(in.size()), right(in.size());
    size_t done = 0;
    int event = 0;
    while (done < in.size()) {
        const size_t n = std::min<size_t>(in.size() - done, 100 + 37 * (event % 11));
        float* ins[] = {const_cast<float*>(in.data() + done)};
        float* outs[] = {left.data() + done, right.data() + done};
        effect.processReplacing(ins, outs, static_cast<int32_t>(n));
        for (size_t i = done; i < done + n; ++i) {
            float v = in[i];
            for (int s = 1; s < length; ++s) v = reference[s].process(v, counters);
            const float y = reference[0].process(v, counters);
            const float expected = static_cast<float>(1.0 * y + 0.0 * in[i]);
            ASSERT_EQ(bitsOf(left[i]), bitsOf(expected)) << "sample " << i;
        }
        done += n;
        switch (event++ % 40) {
            case 10:
                setFrequency(0.3f);
                break;
            case 17:
                setLength(2);
                break;
            case 20:
                setType(2);
                break;
            case 25:
                setResonance(0.0f);
                break;
            case 30:
                setLength(3);
                break;
            case 33:
                setType(0);
                setResonance(1.0f);
                break;
            case 38:
                setLength(4);
                setFrequency(0.9f);
                break;
            default:
                break;
        }
    }
}
