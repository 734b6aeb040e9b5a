// SPDX-License-Identifier: GPL-2.0-or-later
// The frame engine of SmearfoldEffect, driven through the class.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <string>
#include <vector>

#include "reference.h"
#include "smearfold.h"
#include "testing.h"
#include "wisdom.h"

namespace {

using testing_support::bitsOf;
using testing_support::noise;

// Host value that selects size index i (its step's middle).
float sizeValue(int index) { return (static_cast<float>(index) + 0.5f) / 9.5f; }

struct Stereo {
    std::vector<float> left, right;
    explicit Stereo(size_t n = 0) : left(n), right(n) {}
    size_t size() const { return left.size(); }
};

// Processes the whole input in calls of at most `block` frames.
Stereo render(SmearfoldEffect& effect, const Stereo& in, size_t block) {
    Stereo out(in.size());
    for (size_t start = 0; start < in.size(); start += block) {
        const size_t count = std::min(block, in.size() - start);
        float* inputs[2] = {const_cast<float*>(in.left.data() + start),
                            const_cast<float*>(in.right.data() + start)};
        float* outputs[2] = {out.left.data() + start, out.right.data() + start};
        effect.processReplacing(inputs, outputs, static_cast<int32_t>(count));
    }
    return out;
}

Stereo stereoNoise(size_t n, uint32_t seed, float amplitude = 1.0f) {
    Stereo s;
    s.left = noise(n, seed, amplitude);
    s.right = noise(n, seed + 101, amplitude);
    return s;
}

double maxDifference(const std::vector<float>& a, const std::vector<float>& b, size_t from = 0) {
    double worst = 0.0;
    for (size_t i = from; i < a.size(); ++i)
        worst = std::max(worst, std::fabs(static_cast<double>(a[i]) - static_cast<double>(b[i])));
    return worst;
}

double maxAbs(const std::vector<float>& a, size_t from = 0) {
    double worst = 0.0;
    for (size_t i = from; i < a.size(); ++i)
        worst = std::max(worst, std::fabs(static_cast<double>(a[i])));
    return worst;
}

// ---- Against the independent model ----------------------------------------

struct ReferenceCase {
    int sizeIndex;
    float diffusion;
};

class AgainstReference : public ::testing::TestWithParam<ReferenceCase> {};

// Full-scale noise, several frames, the same random draws: the effect stays
// within 1e-6 of full scale of the model with its own plain transforms and libm.
TEST_P(AgainstReference, StaysWithinOneMillionthOfFullScale) {
    const ReferenceCase c = GetParam();
    SmearfoldEffect effect;
    ASSERT_TRUE(effect.isComplete());
    effect.setParameter(0, sizeValue(c.sizeIndex));
    effect.setParameter(1, c.diffusion);
    smearfold_test::ReferenceEngine model(128 << c.sizeIndex);
    model.setSizeIndex(c.sizeIndex);
    model.diffusion = c.diffusion;

    const size_t n = static_cast<size_t>(128 << c.sizeIndex);
    const Stereo in = stereoNoise(5 * n + 37, 7);
    const Stereo out = render(effect, in, 333);
    Stereo expected(in.size());
    model.run(in.left.data(), in.right.data(), expected.left.data(), expected.right.data(),
              static_cast<int>(in.size()));
    EXPECT_GT(maxAbs(expected.left, 2 * n), 0.05);  // the comparison covers real output
    EXPECT_LE(maxDifference(out.left, expected.left), 1e-6);
    EXPECT_LE(maxDifference(out.right, expected.right), 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Sizes, AgainstReference,
                         ::testing::Values(ReferenceCase{0, 0.0f}, ReferenceCase{0, 1.0f},
                                           ReferenceCase{0, 0.37f}, ReferenceCase{1, 0.0f},
                                           ReferenceCase{1, 1.0f}, ReferenceCase{3, 0.5f},
                                           ReferenceCase{4, 1.0f}),
                         [](const ::testing::TestParamInfo<ReferenceCase>& info) {
                             return "N" + std::to_string(128 << info.param.sizeIndex) + "_d" +
                                    std::to_string(
                                        static_cast<int>(info.param.diffusion * 100.0f + 0.5f));
                         });

// Size changes between calls, including several in a row and one to the size
// already set, against the model that folds the positions after every call.
TEST(SizeChange, FollowsTheModelAcrossChanges) {
    SmearfoldEffect effect;
    smearfold_test::ReferenceEngine model(2048);
    model.reset();
    effect.setParameter(1, 0.6f);
    model.diffusion = 0.6f;
    const Stereo in = stereoNoise(9000, 3, 0.8f);
    // (sample at which the sizes are set, sizes set one after another)
    const std::vector<std::pair<size_t, std::vector<int>>> changes = {
        {500, {0}}, {1200, {2}}, {1500, {2}}, {2100, {4, 0, 3}}, {4000, {1, 4}}, {6000, {3}}};
    Stereo out(in.size()), expected(in.size());
    size_t at = 0;
    for (size_t k = 0; k <= changes.size(); ++k) {
        const size_t end = k < changes.size() ? changes[k].first : in.size();
        float* inputs[2] = {const_cast<float*>(in.left.data() + at),
                            const_cast<float*>(in.right.data() + at)};
        float* outputs[2] = {out.left.data() + at, out.right.data() + at};
        effect.processReplacing(inputs, outputs, static_cast<int32_t>(end - at));
        model.run(in.left.data() + at, in.right.data() + at, expected.left.data() + at,
                  expected.right.data() + at, static_cast<int>(end - at));
        at = end;
        if (k < changes.size())
            for (int index : changes[k].second) {
                effect.setParameter(0, sizeValue(index));
                model.setSizeIndex(index);
            }
        EXPECT_EQ(effect.currentPositionA(), model.posA) << "after change " << k;
        EXPECT_EQ(effect.currentPositionB(), model.posB) << "after change " << k;
        EXPECT_EQ(effect.currentFftSize(), model.n);
    }
    EXPECT_LE(maxDifference(out.left, expected.left), 1e-6);
    EXPECT_LE(maxDifference(out.right, expected.right), 1e-6);
}

TEST(SizeChange, FoldsPositionsIntoTheNewSize) {
    SmearfoldEffect effect;
    effect.setParameter(0, 1.0f);  // 65536: A at 0, B at 32768
    EXPECT_EQ(effect.currentFftSize(), 65536);
    EXPECT_EQ(effect.currentPositionA(), 0);
    EXPECT_EQ(effect.currentPositionB(), 32768);
    const Stereo in = stereoNoise(40000, 5, 0.5f);
    render(effect, in, 4096);
    EXPECT_EQ(effect.currentPositionA(), 40000);
    EXPECT_EQ(effect.currentPositionB(), 7232);

    effect.setParameter(0, 0.0f);  // 128
    EXPECT_EQ(effect.currentFftSize(), 128);
    EXPECT_EQ(effect.currentPositionA(), 64);
    EXPECT_EQ(effect.currentPositionB(), 0);

    // Reading the value back and writing it again keeps both positions.
    effect.setParameter(0, effect.getParameter(0));
    EXPECT_EQ(effect.currentPositionA(), 64);
    EXPECT_EQ(effect.currentPositionB(), 0);

    // 128 then 65536 before the next sample: modulo 128, then B half of 65536 on.
    effect.setParameter(0, 1.0f);
    EXPECT_EQ(effect.currentFftSize(), 65536);
    EXPECT_EQ(effect.currentPositionA(), 64);
    EXPECT_EQ(effect.currentPositionB(), 64 + 32768);
}

TEST(SizeChange, SettingTheCurrentSizeLeavesTheOutputUntouched) {
    SmearfoldEffect plain, touched;
    plain.setParameter(0, sizeValue(1));
    touched.setParameter(0, sizeValue(1));
    const Stereo in = stereoNoise(3000, 11);
    Stereo a(in.size()), b(in.size());
    for (size_t at = 0; at < in.size(); at += 100) {
        float* inputs[2] = {const_cast<float*>(in.left.data() + at),
                            const_cast<float*>(in.right.data() + at)};
        float* outA[2] = {a.left.data() + at, a.right.data() + at};
        float* outB[2] = {b.left.data() + at, b.right.data() + at};
        plain.processReplacing(inputs, outA, 100);
        touched.setParameter(0, touched.getParameter(0));
        touched.setParameter(0, 0.2f);  // another value in the same step
        touched.processReplacing(inputs, outB, 100);
    }
    for (size_t i = 0; i < in.size(); ++i) {
        ASSERT_EQ(bitsOf(a.left[i]), bitsOf(b.left[i])) << i;
        ASSERT_EQ(bitsOf(a.right[i]), bitsOf(b.right[i])) << i;
    }
}

// ---- Signals with known results --------------------------------------------

// Diffusion 0 keeps every phase: a sum of sines with whole periods per frame
// has no mean and no Nyquist part, so it comes out unchanged, N samples late.
TEST(DiffusionZero, DelaysBySizeExactly) {
    const double pi = std::acos(-1.0);
    for (int index : {0, 4, 9}) {
        SmearfoldEffect effect;
        effect.setParameter(0, sizeValue(index));
        effect.setParameter(1, 0.0f);
        const size_t n = static_cast<size_t>(128 << index);
        Stereo in(4 * n);
        for (size_t t = 0; t < in.size(); ++t) {
            const double phase = 2.0 * pi * static_cast<double>(t) / static_cast<double>(n);
            in.left[t] =
                static_cast<float>(0.5 * std::sin(5.0 * phase) + 0.4 * std::cos(17.0 * phase));
            in.right[t] = static_cast<float>(0.9 * std::sin(3.0 * phase + 1.0));
        }
        const Stereo out = render(effect, in, 4096);
        double worst = 0.0;
        for (size_t t = 2 * n; t < in.size(); ++t) {
            worst = std::max(worst, std::fabs(static_cast<double>(out.left[t]) - in.left[t - n]));
            worst = std::max(worst, std::fabs(static_cast<double>(out.right[t]) - in.right[t - n]));
        }
        EXPECT_LE(worst, 1e-6) << "N = " << n;
        // Before the first full frames the output is the cleared frames: zero.
        EXPECT_EQ(maxAbs(std::vector<float>(out.left.begin(),
                                            out.left.begin() + static_cast<long>(n / 2))),
                  0.0);
    }
}

TEST(Signals, SilenceConstantAndNyquistGiveSilence) {
    for (float d : {0.0f, 0.5f, 1.0f}) {
        SCOPED_TRACE(d);
        const size_t n = 256;
        Stereo silence(6 * n), constant(6 * n), alternating(6 * n);
        for (size_t t = 0; t < silence.size(); ++t) {
            constant.left[t] = 0.75f;
            constant.right[t] = -1.0f;
            alternating.left[t] = (t % 2) ? -1.0f : 1.0f;
            alternating.right[t] = (t % 2) ? 0.5f : -0.5f;
        }
        for (const Stereo* in : {&silence, &constant, &alternating}) {
            SmearfoldEffect effect;
            effect.setParameter(0, sizeValue(1));
            effect.setParameter(1, d);
            const Stereo out = render(effect, *in, 512);
            if (in == &silence) {
                EXPECT_EQ(maxAbs(out.left), 0.0);
                EXPECT_EQ(maxAbs(out.right), 0.0);
            } else {
                EXPECT_LE(maxAbs(out.left, 2 * n), 1e-6);
                EXPECT_LE(maxAbs(out.right, 2 * n), 1e-6);
            }
        }
    }
}

TEST(Signals, ChannelsDifferOnlyWithDiffusion) {
    const Stereo mono = [] {
        Stereo s;
        s.left = noise(3000, 21);
        s.right = s.left;
        return s;
    }();
    for (float d : {0.0f, 0.3f, 1.0f}) {
        SmearfoldEffect effect;
        effect.setParameter(0, sizeValue(2));
        effect.setParameter(1, d);
        const Stereo out = render(effect, mono, 3000);
        if (d == 0.0f) {
            for (size_t i = 0; i < out.size(); ++i)
                ASSERT_EQ(bitsOf(out.left[i]), bitsOf(out.right[i])) << i;
        } else {
            EXPECT_GT(maxDifference(out.left, out.right), 0.01) << d;
        }
    }
}

// ---- One frame's spectrum --------------------------------------------------

std::vector<std::complex<double>> naiveDft(const double* x, int n) {
    const double pi = std::acos(-1.0);
    std::vector<std::complex<double>> out(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
        std::complex<double> sum;
        for (int j = 0; j < n; ++j)
            sum += x[j] *
                   std::polar(
                       1.0, -2.0 * pi * static_cast<double>((static_cast<int64_t>(j) * k) % n) / n);
        out[static_cast<size_t>(k)] = sum;
    }
    return out;
}

// Feeds one frame of stream A (from position 0) and returns its input and the
// transformed output frame of both channels.
struct OneFrame {
    Stereo input;
    std::vector<double> output[2];
};

OneFrame transformOneFrame(float d, uint32_t seed, int n) {
    SmearfoldEffect effect;
    effect.setParameter(0, 0.0f);
    effect.setParameter(1, d);
    OneFrame f;
    f.input = stereoNoise(static_cast<size_t>(n), seed);
    EXPECT_EQ(effect.currentPositionA(), 0);
    render(effect, f.input, static_cast<size_t>(n));
    for (int c = 0; c < 2; ++c) {
        const double* frame = effect.outputFrame(0, c);
        f.output[c].assign(frame, frame + n);
    }
    return f;
}

TEST(Frame, KeepsMagnitudesAtEveryDiffusion) {
    const int n = 128;
    for (float d : {0.0f, 0.25f, 0.5f, 1.0f}) {
        SCOPED_TRACE(d);
        const OneFrame f = transformOneFrame(d, 9, n);
        for (int c = 0; c < 2; ++c) {
            const std::vector<float>& x = c == 0 ? f.input.left : f.input.right;
            const std::vector<double> xd(x.begin(), x.end());
            const auto before = naiveDft(xd.data(), n);
            const auto after = naiveDft(f.output[c].data(), n);
            for (int k = 1; k < n / 2; ++k) {
                const double expected = std::abs(before[static_cast<size_t>(k)]);
                EXPECT_NEAR(std::abs(after[static_cast<size_t>(k)]), expected,
                            1e-6 * expected + 1e-9)
                    << k;
            }
            EXPECT_NEAR(std::abs(after[0]), 0.0, 1e-9);
            EXPECT_NEAR(std::abs(after[static_cast<size_t>(n / 2)]), 0.0, 1e-9);
        }
    }
}

TEST(Frame, FullDiffusionPhasesDoNotDependOnTheInput) {
    const int n = 128;
    const OneFrame a = transformOneFrame(1.0f, 1, n);
    const OneFrame b = transformOneFrame(1.0f, 2, n);
    const OneFrame half = transformOneFrame(0.5f, 2, n);
    int differing = 0;
    for (int c = 0; c < 2; ++c) {
        const auto sa = naiveDft(a.output[c].data(), n);
        const auto sb = naiveDft(b.output[c].data(), n);
        const auto sh = naiveDft(half.output[c].data(), n);
        for (int k = 1; k < n / 2; ++k) {
            const size_t i = static_cast<size_t>(k);
            // Same random draws, so the same angle whatever the magnitude.
            EXPECT_NEAR(std::remainder(std::arg(sa[i]) - std::arg(sb[i]), 2.0 * std::acos(-1.0)),
                        0.0, 1e-5)
                << k;
            if (std::fabs(std::remainder(std::arg(sh[i]) - std::arg(sb[i]),
                                         2.0 * std::acos(-1.0))) > 1e-3)
                ++differing;
        }
    }
    EXPECT_GT(differing, 100);  // at half diffusion the input's phase still shows
}

// ---- Calls -----------------------------------------------------------------

TEST(Calls, BlockLengthsDoNotChangeTheOutput) {
    const Stereo in = stereoNoise(9000, 13);
    for (int index : {0, 4}) {
        SmearfoldEffect whole;
        whole.setParameter(0, sizeValue(index));
        const Stereo reference = render(whole, in, in.size());
        for (size_t block : {size_t{1}, size_t{7}, size_t{4096}}) {
            SmearfoldEffect split;
            split.setParameter(0, sizeValue(index));
            const Stereo out = render(split, in, block);
            for (size_t i = 0; i < in.size(); ++i) {
                ASSERT_EQ(bitsOf(out.left[i]), bitsOf(reference.left[i])) << block << " at " << i;
                ASSERT_EQ(bitsOf(out.right[i]), bitsOf(reference.right[i])) << block << " at " << i;
            }
        }
    }
}

TEST(Calls, InPlaceAndProcessEqualSeparateReplacing) {
    const Stereo in = stereoNoise(2000, 17);
    SmearfoldEffect separate, inPlace, accumulating;
    for (SmearfoldEffect* e : {&separate, &inPlace, &accumulating}) e->setParameter(0, 0.0f);
    const Stereo expected = render(separate, in, 300);

    Stereo buffer = in;
    Stereo summed(in.size());
    std::fill(summed.left.begin(), summed.left.end(), 5.0f);  // must be overwritten
    std::fill(summed.right.begin(), summed.right.end(), -5.0f);
    for (size_t at = 0; at < in.size(); at += 300) {
        const int32_t count = static_cast<int32_t>(std::min<size_t>(300, in.size() - at));
        float* io[2] = {buffer.left.data() + at, buffer.right.data() + at};
        inPlace.processReplacing(io, io, count);
        float* inputs[2] = {const_cast<float*>(in.left.data() + at),
                            const_cast<float*>(in.right.data() + at)};
        float* outputs[2] = {summed.left.data() + at, summed.right.data() + at};
        accumulating.process(inputs, outputs, count);
    }
    for (size_t i = 0; i < in.size(); ++i) {
        ASSERT_EQ(bitsOf(buffer.left[i]), bitsOf(expected.left[i])) << i;
        ASSERT_EQ(bitsOf(buffer.right[i]), bitsOf(expected.right[i])) << i;
        ASSERT_EQ(bitsOf(summed.left[i]), bitsOf(expected.left[i])) << i;
        ASSERT_EQ(bitsOf(summed.right[i]), bitsOf(expected.right[i])) << i;
    }
}

TEST(Calls, EmptyCallsChangeNothing) {
    SmearfoldEffect effect;
    effect.setParameter(0, 0.0f);
    const Stereo in = stereoNoise(100, 19);
    render(effect, in, 100);
    float sentinel[2] = {3.0f, 3.0f};
    float* io[2] = {&sentinel[0], &sentinel[1]};
    effect.processReplacing(io, io, 0);
    effect.processReplacing(io, io, -5);
    effect.process(io, io, 0);
    EXPECT_EQ(sentinel[0], 3.0f);
    EXPECT_EQ(sentinel[1], 3.0f);
    EXPECT_EQ(effect.currentPositionA(), 100);
    EXPECT_EQ(effect.currentPositionB(), 36);
}

// ---- Construction ----------------------------------------------------------

TEST(Construction, StartState) {
    SmearfoldEffect effect;
    EXPECT_TRUE(effect.isComplete());
    EXPECT_EQ(effect.currentFftSize(), 2048);
    EXPECT_EQ(effect.currentPositionA(), 0);
    EXPECT_EQ(effect.currentPositionB(), 1024);
    EXPECT_EQ(effect.getParameter(0), 0.5f);
    EXPECT_EQ(effect.getParameter(1), 0.5f);
}

// Every buffer and every plan in turn cannot be obtained: the factory gives
// null, the incomplete effect processes nothing, and AddressSanitizer sees
// every block and plan obtained before the failure released.
TEST(Construction, AnyMissingResourceGivesNoEffect) {
    for (int32_t k = 0; k < SmearfoldEffect::acquisitionCount; ++k) {
        EXPECT_EQ(createSmearfold(k), nullptr) << k;
        SmearfoldEffect incomplete(k);
        EXPECT_FALSE(incomplete.isComplete());
        float sample[2] = {0.25f, 0.25f};
        float* io[2] = {&sample[0], &sample[1]};
        incomplete.processReplacing(io, io, 1);
        EXPECT_EQ(sample[0], 0.25f);
    }
    maruvane::Effect* effect = createSmearfold(SmearfoldEffect::acquisitionCount);
    ASSERT_NE(effect, nullptr);
    delete effect;
}

}  // namespace

namespace {

// The build's record of the plans must name exactly the plans FFTW finds by
// searching on this processor: loading it may only save the search. Plans
// as the effect makes them (estimated, out of place, every size in turn),
// once from a clean planner and once after loading the record.
std::vector<std::string> describePlans(const char* wisdom) {
    fftw_cleanup();
    if (wisdom) {
        EXPECT_EQ(fftw_import_wisdom_from_string(wisdom), 1);
    }
    constexpr int32_t kLargest = SmearfoldEffect::maxFftSize;
    double* real = fftw_alloc_real(kLargest);
    double* realOut = fftw_alloc_real(kLargest);
    fftw_complex* spectrum = fftw_alloc_complex(kLargest / 2 + 1);
    fftw_complex* diffused = fftw_alloc_complex(kLargest / 2 + 1);
    std::vector<std::string> texts;
    for (int32_t n : SmearfoldEffect::fftSizes) {
        const fftw_plan plans[2] = {fftw_plan_dft_r2c_1d(n, real, spectrum, FFTW_ESTIMATE),
                                    fftw_plan_dft_c2r_1d(n, diffused, realOut, FFTW_ESTIMATE)};
        for (fftw_plan plan : plans) {
            char* text = fftw_sprint_plan(plan);
            texts.push_back(text);
            free(text);
            fftw_destroy_plan(plan);
        }
    }
    fftw_free(real);
    fftw_free(realOut);
    fftw_free(spectrum);
    fftw_free(diffused);
    fftw_cleanup();
    return texts;
}

TEST(Construction, RecordedPlansAreThePlansFftwFinds) {
    const char* wisdom = smearfold::usableWisdom();
    if (!wisdom) GTEST_SKIP() << "no record of the plans for this build and processor";
    const std::vector<std::string> searched = describePlans(nullptr);
    const std::vector<std::string> recorded = describePlans(wisdom);
    ASSERT_EQ(searched.size(), 20u);
    EXPECT_EQ(searched, recorded);
}

}  // namespace
