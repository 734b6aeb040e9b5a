// SPDX-License-Identifier: GPL-2.0-or-later
// Orbitone's audio path: the per-frame rules, checked bit for bit against a
// plain model written from the description of one frame, and the edge cases
// that tell the two entry points and the three frequency modes apart.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <thread>
#include <vector>

#include "orbitone.h"
#include "testing.h"
#include "wavetables.h"

using testing_support::bitsOf;
using testing_support::noise;

namespace {

struct Settings {
    float modulator = 0.0f, modFreq = 0.5f, depth = 0.5f, mode = 0.0f, lfoWave = 0.0f,
          lfoFreq = 0.5f, lfo2Freq = 0.0f, lfo2Depth = 0.0f, thresh = 0.8f;
    float sampleRate = 44100.0f;
};

void apply(OrbitoneEffect& effect, const Settings& s) {
    effect.setSampleRate(s.sampleRate);
    const float values[] = {s.modulator, s.modFreq,  s.depth,     s.mode,  s.lfoWave,
                            s.lfoFreq,   s.lfo2Freq, s.lfo2Depth, s.thresh};
    for (int32_t i = 0; i < 9; ++i) effect.setParameter(i, values[i]);
}

// One frame after another, as the processing is described: restart, LFO
// read, factor, modulator step, LFO step, depth, modulator read, gain with
// its three float roundings, output. Phase wrap: one correction of 4096,
// else the remainder of the period, a non-finite phase is 0.
struct Model {
    explicit Model(const Settings& s) : settings(s) {
        const double rate = s.sampleRate;
        modStep = static_cast<float>(std::exp2(14.0 * s.modFreq) * 4096.0 / rate);
        lfoStep = static_cast<float>(std::exp2(10.0 * s.lfoFreq) / 64.0 * 4096.0 / rate);
        modWave = waveFor(s.modulator);
        lfoWave = waveFor(s.lfoWave);
        mode = s.mode < 0.34f ? 0 : (s.mode < 0.67f ? 1 : 2);
    }

    static const float* waveFor(float v) {
        const double x = 12.0 * v + static_cast<double>(0.49f);
        const int k = (x >= 0.0 && x < 13.0) ? static_cast<int>(x) : 0;
        return orbitone::waveTableFor(k);
    }

    static float wrap(float phase, float step) {
        float q = phase + step;
        if (q > 4096.0f)
            q -= 4096.0f;
        else if (q < 0.0f)
            q += 4096.0f;
        if (q >= 0.0f && q <= 4096.0f) return q;
        const float sum = phase + step;
        if (!std::isfinite(sum)) return 0.0f;
        double r = std::fmod(static_cast<double>(sum), 4096.0);
        if (r < 0.0) r += 4096.0;
        return static_cast<float>(r);
    }

    void run(const float* inL, const float* inR, float* outL, float* outR, int frames,
             bool adding) {
        for (int j = 0; j < frames; ++j) {
            const float l = inL[j], r = inR[j];
            if (std::fabs(l) > settings.thresh || std::fabs(r) > settings.thresh) lfoPhase = 0.0f;
            const float lfo = lfoWave[static_cast<int>(lfoPhase)];
            float factor = 1.0f;
            if (mode == 1)
                factor = adding
                             ? lfo * settings.lfo2Freq
                             : static_cast<float>(1.0 + static_cast<double>(lfo) *
                                                            static_cast<double>(settings.lfo2Freq));
            else if (mode == 2)
                factor = l + r;
            const float step = factor * modStep;
            modPhase = wrap(modPhase, step);
            lfoPhase = wrap(lfoPhase, lfoStep);
            const double lfoTerm = (static_cast<double>(lfo) + 1.0) * settings.lfo2Depth * 0.5;
            const float g =
                static_cast<float>(static_cast<double>(settings.depth) * (1.0 - lfoTerm));
            const float w = modWave[static_cast<int>(modPhase)];
            const float gw = g * w;
            const float rest = 1.0f - g;
            const float gain = gw + rest;
            if (adding) {
                outL[j] = static_cast<float>(static_cast<double>(gain) * l + outL[j]);
                outR[j] = static_cast<float>(static_cast<double>(gain) * r + outR[j]);
            } else {
                outL[j] = gain * l;
                outR[j] = gain * r;
            }
        }
    }

    Settings settings;
    float modStep, lfoStep;
    const float* modWave;
    const float* lfoWave;
    int mode;
    float modPhase = 0.0f, lfoPhase = 0.0f;
};

struct Stereo {
    std::vector<float> l, r;
    explicit Stereo(size_t n, float value = 0.0f) : l(n, value), r(n, value) {}
    Stereo(std::vector<float> left, std::vector<float> right)
        : l(std::move(left)), r(std::move(right)) {}
    size_t size() const { return l.size(); }
};

// Runs the effect over the whole signal in blocks of `block` frames.
void render(OrbitoneEffect& effect, const Stereo& in, Stereo& out, bool adding, size_t block) {
    for (size_t start = 0; start < in.size(); start += block) {
        const size_t n = std::min(block, in.size() - start);
        float* inputs[] = {const_cast<float*>(in.l.data() + start),
                           const_cast<float*>(in.r.data() + start)};
        float* outputs[] = {out.l.data() + start, out.r.data() + start};
        if (adding)
            effect.process(inputs, outputs, static_cast<int32_t>(n));
        else
            effect.processReplacing(inputs, outputs, static_cast<int32_t>(n));
    }
}

void expectSameBits(const Stereo& a, const Stereo& b, const std::string& what) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(bitsOf(a.l[i]), bitsOf(b.l[i])) << what << " left frame " << i;
        ASSERT_EQ(bitsOf(a.r[i]), bitsOf(b.r[i])) << what << " right frame " << i;
    }
}

// A signal with peaks above and below the usual thresholds.
Stereo music(size_t n, uint32_t seed) {
    Stereo s(noise(n, seed, 0.9f), noise(n, seed + 1, 0.9f));
    for (size_t i = 0; i < n; ++i) {
        const float swell = static_cast<float>(std::sin(static_cast<double>(i) * 0.001));
        s.l[i] *= swell;
        s.r[i] *= 0.5f * swell;
    }
    return s;
}

std::vector<Settings> variedSettings() {
    std::vector<Settings> all;
    Settings s;
    all.push_back(s);  // the start settings
    s = {};
    s.modulator = 0.13f;
    s.modFreq = 0.66f;
    s.depth = 1.0f;
    s.lfoFreq = 0.9f;
    s.lfo2Depth = 0.7f;
    s.thresh = 0.5f;
    all.push_back(s);  // Fixed, square, the LFO on the depth
    s = {};
    s.mode = 0.5f;
    s.modulator = 0.25f;
    s.lfoWave = 0.8f;
    s.lfoFreq = 1.0f;
    s.lfo2Freq = 0.9f;
    s.lfo2Depth = 0.3f;
    s.depth = 0.8f;
    s.thresh = 0.3f;
    all.push_back(s);  // LFO mode, CPWM LFO sweeping a saw modulator
    s = {};
    s.mode = 0.9f;
    s.modulator = 0.58f;
    s.modFreq = 0.8f;
    s.depth = 0.9f;
    s.lfoWave = 0.7f;
    s.lfo2Depth = 1.0f;
    s.thresh = 0.6f;
    all.push_back(s);  // LEnv, Rct.Sine modulator, noise LFO on the depth
    s = {};
    s.mode = 0.9f;
    s.modulator = 0.96f;
    s.modFreq = 1.0f;
    s.depth = 0.7f;
    s.sampleRate = 8000.0f;
    all.push_back(s);  // LEnv at a modulator far above the sample rate
    return all;
}

}  // namespace

TEST(OrbitoneProcessing, MatchesTheFrameModelInEveryModeAndEntryPoint) {
    const Stereo in = music(6000, 11u);
    for (const Settings& s : variedSettings()) {
        for (bool adding : {false, true}) {
            OrbitoneEffect effect;
            apply(effect, s);
            Model model(s);
            ASSERT_EQ(bitsOf(effect.currentModIncrement()), bitsOf(model.modStep));
            ASSERT_EQ(bitsOf(effect.currentLfoIncrement()), bitsOf(model.lfoStep));
            // process adds to whatever the outputs hold.
            Stereo out(noise(in.size(), 3u, 0.25f), noise(in.size(), 4u, 0.25f));
            Stereo expected = out;
            render(effect, in, out, adding, 512);
            model.run(in.l.data(), in.r.data(), expected.l.data(), expected.r.data(),
                      static_cast<int>(in.size()), adding);
            expectSameBits(out, expected, adding ? "process" : "processReplacing");
            EXPECT_EQ(bitsOf(effect.currentModPhase()), bitsOf(model.modPhase));
            EXPECT_EQ(bitsOf(effect.currentLfoPhase()), bitsOf(model.lfoPhase));
        }
    }
}

TEST(OrbitoneProcessing, BlockSizesAndInPlaceGiveTheSameBits) {
    const Stereo in = music(10000, 21u);
    for (const Settings& s : variedSettings()) {
        for (bool adding : {false, true}) {
            const Stereo start(noise(in.size(), 8u, 0.5f), noise(in.size(), 9u, 0.5f));
            OrbitoneEffect whole;
            apply(whole, s);
            Stereo reference = start;
            render(whole, in, reference, adding, in.size());
            for (size_t block : {1u, 7u, 4096u}) {
                OrbitoneEffect split;
                apply(split, s);
                Stereo out = start;
                render(split, in, out, adding, block);
                expectSameBits(out, reference, "block " + std::to_string(block));
            }
            // In place: the output arrays are the input arrays (process adds
            // the result to the input it read).
            OrbitoneEffect inPlace;
            apply(inPlace, s);
            Stereo buffer = in;
            if (adding) {
                Stereo replaced(in.size());
                OrbitoneEffect outOfPlace;
                apply(outOfPlace, s);
                Stereo added = in;
                render(outOfPlace, in, added, true, 333);
                render(inPlace, buffer, buffer, true, 333);
                expectSameBits(buffer, added, "in place, process");
            } else {
                render(inPlace, buffer, buffer, false, 333);
                expectSameBits(buffer, reference, "in place, processReplacing");
            }
        }
    }
}

TEST(OrbitoneProcessing, ZeroDepthPassesTheInputExactly) {
    const Stereo in = music(3000, 31u);
    for (float mode : {0.0f, 0.5f, 1.0f}) {
        OrbitoneEffect effect;
        effect.setParameter(2, 0.0f);
        effect.setParameter(3, mode);
        effect.setParameter(7, 0.8f);
        Stereo out(in.size(), 123.0f);
        render(effect, in, out, false, 256);
        expectSameBits(out, in, "processReplacing");
        Stereo prior(noise(in.size(), 41u), noise(in.size(), 42u));
        Stereo added = prior;
        render(effect, in, added, true, 256);
        for (size_t i = 0; i < in.size(); ++i) {
            ASSERT_EQ(bitsOf(added.l[i]), bitsOf(prior.l[i] + in.l[i])) << i;
            ASSERT_EQ(bitsOf(added.r[i]), bitsOf(prior.r[i] + in.r[i])) << i;
        }
    }
}

TEST(OrbitoneProcessing, FullDepthSquareFlipsTheSignEveryHalfPeriod) {
    // 128 Hz at 65536 Hz: a step of exactly 8 entries, a period of 512 frames.
    OrbitoneEffect effect;
    effect.setSampleRate(65536.0f);
    effect.setParameter(0, 2.0f / 12.0f);  // Square
    effect.setParameter(1, 0.5f);
    effect.setParameter(2, 1.0f);
    ASSERT_EQ(effect.currentModIncrement(), 8.0f);
    const Stereo in(noise(2048, 51u), noise(2048, 52u));
    Stereo out(in.size());
    render(effect, in, out, false, 100);
    for (size_t j = 0; j < in.size(); ++j) {
        // After frame j the phase is 8 (j % 512 + 1): it reaches 4096, stays
        // there one frame and wraps to 8. Entries from 2048 up, 4096
        // included, are -1.
        const size_t position = (j % 512) + 1;
        const float sign = position >= 256 ? -1.0f : 1.0f;
        ASSERT_EQ(bitsOf(out.l[j]), bitsOf(sign * in.l[j])) << j;
        ASSERT_EQ(bitsOf(out.r[j]), bitsOf(sign * in.r[j])) << j;
    }
}

TEST(OrbitoneProcessing, SilenceInLEnvHoldsTheModulator) {
    OrbitoneEffect effect;
    effect.setParameter(3, 1.0f);
    effect.setParameter(2, 1.0f);
    const Stereo silence(1000);
    Stereo out(silence.size(), 7.0f);
    render(effect, silence, out, false, 64);
    EXPECT_EQ(effect.currentModPhase(), 0.0f);
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out.l[i], 0.0f) << i;
    Stereo kept(silence.size(), 7.0f);
    render(effect, silence, kept, true, 64);
    for (size_t i = 0; i < kept.size(); ++i) ASSERT_EQ(kept.l[i], 7.0f) << i;
    EXPECT_EQ(effect.currentModPhase(), 0.0f);
}

TEST(OrbitoneProcessing, NegativeInputSumRunsTheModulatorBackwards) {
    // Saw(up) makes the phase audible: w = phase / 2048 - 1 at whole entries.
    OrbitoneEffect effect;
    effect.setSampleRate(65536.0f);
    effect.setParameter(0, 3.0f / 12.0f);  // Saw(up)
    effect.setParameter(1, 0.5f);          // 8 entries per frame at factor 1
    effect.setParameter(2, 1.0f);
    effect.setParameter(3, 1.0f);  // LEnv
    effect.setParameter(8, 1.0f);
    const Stereo in(std::vector<float>(4, -0.25f), std::vector<float>(4, -0.5f));  // factor -0.75
    Stereo out(in.size());
    render(effect, in, out, false, 4);
    // 0 - 6 = -6 -> 4090, then 4084, 4078, 4072.
    const float phases[] = {4090.0f, 4084.0f, 4078.0f, 4072.0f};
    const float* saw = orbitone::waveTableFor(3);
    for (int j = 0; j < 4; ++j) {
        ASSERT_EQ(out.l[j], saw[static_cast<int>(phases[j])] * -0.25f) << j;
        ASSERT_EQ(out.r[j], saw[static_cast<int>(phases[j])] * -0.5f) << j;
    }
    EXPECT_EQ(effect.currentModPhase(), 4072.0f);
}

TEST(OrbitoneProcessing, LfoModeWithoutSweepDiffersByEntryPoint) {
    const Stereo in = music(3000, 61u);
    Settings fixed;
    fixed.modulator = 0.35f;  // Saw(dwn)
    fixed.depth = 0.9f;
    fixed.lfo2Depth = 0.4f;
    Settings lfo = fixed;
    lfo.mode = 0.5f;  // LFO mode, lfo2Freq 0

    // processReplacing: factor 1 + lfo x 0 = 1, exactly Fixed mode.
    OrbitoneEffect a, b;
    apply(a, fixed);
    apply(b, lfo);
    Stereo outA(in.size()), outB(in.size());
    render(a, in, outA, false, 128);
    render(b, in, outB, false, 128);
    expectSameBits(outB, outA, "LFO mode without sweep");
    EXPECT_GT(b.currentModPhase(), 0.0f);

    // process: factor lfo x 0 = 0, the modulator stands at phase 0 and with
    // the LFO off the depth the gain is constant.
    lfo.lfo2Depth = 0.0f;
    OrbitoneEffect c;
    apply(c, lfo);
    Stereo prior(noise(in.size(), 62u), noise(in.size(), 63u));
    Stereo outC = prior;
    render(c, in, outC, true, 128);
    EXPECT_EQ(c.currentModPhase(), 0.0f);
    const float* sawDown = orbitone::waveTableFor(4);
    const float g = 0.9f;
    const float gain = g * sawDown[0] + (1.0f - g);
    for (size_t i = 0; i < in.size(); ++i) {
        ASSERT_EQ(bitsOf(outC.l[i]),
                  bitsOf(static_cast<float>(static_cast<double>(gain) * in.l[i] + prior.l[i])))
            << i;
    }
}

TEST(OrbitoneProcessing, RestartOnlyStrictlyAboveTheThreshold) {
    struct Case {
        float thresh, left, right;
        bool restarts;
    };
    const Case cases[] = {
        {0.5f, 0.6f, 0.0f, true},
        {0.5f, 0.0f, -0.6f, true},
        {0.5f, 0.5f, -0.5f, false},
        {1.0f, 1.0f, -1.0f, false},
        {1.0f, 1.01f, 0.0f, true},
        {1.0f, 0.0f, -1.01f, true},
        {0.5f, std::nextafter(0.5f, 1.0f), 0.0f, true},
    };
    for (const Case& c : cases) {
        OrbitoneEffect effect;
        effect.setParameter(8, c.thresh);
        effect.setParameter(7, 1.0f);
        effect.setParameter(2, 1.0f);
        const float inc = effect.currentLfoIncrement();
        const size_t n = 50;
        const Stereo in(std::vector<float>(n, c.left), std::vector<float>(n, c.right));
        Stereo out(n);
        float expectedPhase = 0.0f;
        for (size_t j = 0; j < n; ++j) {
            float* inputs[] = {const_cast<float*>(&in.l[j]), const_cast<float*>(&in.r[j])};
            float* outputs[] = {&out.l[j], &out.r[j]};
            effect.processReplacing(inputs, outputs, 1);
            expectedPhase = c.restarts ? inc : expectedPhase + inc;
            ASSERT_EQ(bitsOf(effect.currentLfoPhase()), bitsOf(expectedPhase)) << j;
        }
        if (c.restarts) {
            // The LFO always reads entry 0 of Sine, 0, so g = 1 - (0 + 1) / 2
            // = 0.5 to the last frame, where the modulator is at its phase.
            const float w = orbitone::waveTableFor(0)[static_cast<int>(effect.currentModPhase())];
            const float gain = 0.5f * w + 0.5f;
            EXPECT_EQ(bitsOf(out.l[n - 1]), bitsOf(gain * c.left));
        }
    }
}

TEST(OrbitoneProcessing, LfoWaveSelectsTheLfoTable) {
    // Full depth, the LFO fully on the depth: g = 1 - (lfo + 1) / 2. A restart
    // every frame pins the LFO at entry 0: Sine 0 gives g = 0.5, Square +1
    // gives g = 0 and the input passes.
    const Stereo in(std::vector<float>(8, 0.9f), std::vector<float>(8, -0.9f));
    for (float wave : {0.0f, 2.0f / 12.0f}) {
        OrbitoneEffect effect;
        effect.setParameter(0, 2.0f / 12.0f);
        effect.setParameter(2, 1.0f);
        effect.setParameter(4, wave);
        effect.setParameter(7, 1.0f);
        effect.setParameter(8, 0.5f);
        Stereo out(in.size());
        render(effect, in, out, false, 8);
        const float g = wave == 0.0f ? 0.5f : 0.0f;
        for (size_t j = 0; j < in.size(); ++j)
            ASSERT_EQ(out.l[j], (g * 1.0f + (1.0f - g)) * 0.9f) << wave << " " << j;
    }
}

TEST(OrbitoneProcessing, EmptyBlocksAndMissingBuffersChangeNothing) {
    OrbitoneEffect effect;
    Stereo in(noise(16, 71u), noise(16, 72u));
    Stereo out(16, 5.0f);
    float* inputs[] = {in.l.data(), in.r.data()};
    float* outputs[] = {out.l.data(), out.r.data()};
    for (int32_t frames : {0, -1, INT32_MIN}) {
        effect.processReplacing(inputs, outputs, frames);
        effect.process(inputs, outputs, frames);
    }
    effect.processReplacing(nullptr, outputs, 16);
    effect.processReplacing(inputs, nullptr, 16);
    for (float v : out.l) EXPECT_EQ(v, 5.0f);
    EXPECT_EQ(effect.currentModPhase(), 0.0f);
    EXPECT_EQ(effect.currentLfoPhase(), 0.0f);
}

TEST(OrbitoneProcessing, ExtremeStepsKeepEveryOscillatorIndexInRange) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> extremes = {
        1e30f, -1e30f, inf, -inf, nan, 0.0f, 1.0f, -1.0f, std::numeric_limits<float>::max(),
        3.0f,  -7.5f};
    const std::vector<float> hostValues = {0.0f,  1.0f,   0.5f, 1.3f, -2.0f,
                                           1e30f, -1e30f, inf,  -inf, nan};
    const Stereo base = music(4096, 81u);
    size_t round = 0;
    for (float sampleRate : {8000.0f, 44100.0f, 1.0f, 0.0f, -44100.0f}) {
        for (float mode : {0.0f, 0.5f, 1.0f}) {
            for (bool adding : {false, true}) {
                OrbitoneEffect effect;
                effect.setSampleRate(sampleRate);
                effect.setParameter(1, 1.0f);  // 16384 Hz
                effect.setParameter(5, 1.0f);
                effect.setParameter(3, mode);
                effect.setParameter(6, 50.0f);  // a wild LFO sweep in LFO mode
                Stereo in = base;
                for (size_t i = 0; i < in.size(); i += 5) {
                    in.l[i] = extremes[(i / 5) % extremes.size()];
                    in.r[i] = extremes[(i / 5 + 3) % extremes.size()];
                }
                Stereo out(in.size());
                for (size_t start = 0; start < in.size(); start += 256, ++round) {
                    // Frequencies and the sweep jump between blocks.
                    effect.setParameter(1, hostValues[round % hostValues.size()]);
                    effect.setParameter(5, hostValues[(round + 3) % hostValues.size()]);
                    effect.setParameter(6, hostValues[(round + 5) % hostValues.size()]);
                    float* inputs[] = {in.l.data() + start, in.r.data() + start};
                    float* outputs[] = {out.l.data() + start, out.r.data() + start};
                    if (adding)
                        effect.process(inputs, outputs, 256);
                    else
                        effect.processReplacing(inputs, outputs, 256);
                    ASSERT_GE(effect.currentModPhase(), 0.0f);
                    ASSERT_LE(effect.currentModPhase(), 4096.0f);
                    ASSERT_GE(effect.currentLfoPhase(), 0.0f);
                    ASSERT_LE(effect.currentLfoPhase(), 4096.0f);
                }
            }
        }
    }
}

TEST(OrbitoneProcessing, WorksThroughTheLibrary) {
    auto loaded = testing_support::load("orbitone");
    ASSERT_TRUE(loaded.plugin);
    Settings s = variedSettings()[1];
    const float values[] = {s.modulator, s.modFreq,  s.depth,     s.mode,  s.lfoWave,
                            s.lfoFreq,   s.lfo2Freq, s.lfo2Depth, s.thresh};
    for (int32_t i = 0; i < 9; ++i) loaded->setParameter(i, values[i]);
    const Stereo in = music(2048, 91u);
    Stereo out(in.size());
    float* inputs[] = {const_cast<float*>(in.l.data()), const_cast<float*>(in.r.data())};
    float* outputs[] = {out.l.data(), out.r.data()};
    loaded->processReplacing(inputs, outputs, static_cast<int32_t>(in.size()));
    Model model(s);
    Stereo expected(in.size());
    model.run(in.l.data(), in.r.data(), expected.l.data(), expected.r.data(),
              static_cast<int>(in.size()), false);
    expectSameBits(out, expected, "library");
}

TEST(OrbitoneThreads, ConstructionsRaceWithProcessingAndParameters) {
    // Three threads meet the shared tables first at the same moment, and
    // later objects are built while others process and get parameter changes.
    std::atomic<bool> go{false};
    std::atomic<bool> stop{false};
    auto worker = [&](uint32_t seed) {
        while (!go.load()) std::this_thread::yield();
        OrbitoneEffect effect;
        const Stereo in = music(512, seed);
        Stereo out(in.size());
        for (int round = 0; round < 20; ++round) {
            render(effect, in, out, round % 2 == 0, 64);
            OrbitoneEffect another;  // built while the others process
            render(another, in, out, false, 512);
        }
    };
    std::thread processor([&] {
        while (!go.load()) std::this_thread::yield();
        OrbitoneEffect effect;
        std::thread parameters([&] {
            uint32_t k = 0;
            while (!stop.load()) {
                effect.setParameter(static_cast<int32_t>(k % 9),
                                    static_cast<float>(k % 13) / 12.0f);
                ++k;
            }
        });
        const Stereo in = music(256, 5u);
        Stereo out(in.size());
        for (int round = 0; round < 200; ++round) render(effect, in, out, false, 256);
        stop.store(true);
        parameters.join();
    });
    std::thread a(worker, 1u), b(worker, 2u);
    go.store(true);
    a.join();
    b.join();
    processor.join();
}

// The pitch played is the pitch shown, at every sample rate, whether the rate
// comes before the frequency (as most hosts send them) or after it (a host
// that sets the rate when it activates the plug-in, or an LV2 host that never
// sends a port left at its default). A full-depth Sine modulator on a steady
// input of 1 gives the modulator itself; its rising zero crossings give the
// frequency. A project reopened with the values read back, in index order
// after the rate, renders the same bits.
TEST(OrbitoneProcessing, PitchPlayedIsThePitchShownAtEveryRate) {
    for (float rate : {22050.0f, 48000.0f, 96000.0f}) {
        for (float modFreq : {0.5f, 0.3f, 0.7f, -1.0f}) {  // -1: the default, never set
            OrbitoneEffect saved;
            if (modFreq >= 0.0f) saved.setParameter(1, modFreq);
            saved.setParameter(2, 1.0f);  // full depth: the output is the modulator
            saved.setParameter(5, 0.8f);  // an LFO step to carry over too
            saved.setSampleRate(rate);
            char text[32];
            saved.getParameterDisplay(1, text);
            const double shown = std::strtod(text, nullptr);

            const size_t frames = static_cast<size_t>(rate) * 2;
            const Stereo ones(frames, 1.0f);
            Stereo out(frames);
            render(saved, ones, out, false, 512);
            // First and last rising crossing: a sample at or above 0 after one
            // below it.
            size_t first = 0, last = 0, crossings = 0;
            for (size_t i = 1; i < frames; ++i) {
                if (out.l[i - 1] < 0.0f && out.l[i] >= 0.0f) {
                    if (crossings++ == 0) first = i;
                    last = i;
                }
            }
            ASSERT_GT(crossings, 2u) << rate << " " << text;
            const double played =
                static_cast<double>(crossings - 1) * rate / static_cast<double>(last - first);
            // The text rounds to hundredths; the crossings fall on whole
            // samples, a sample of jitter at each end over two seconds.
            EXPECT_NEAR(played, shown, 0.005 + shown * 2.0 * 2.0 / static_cast<double>(frames))
                << "rate " << rate << ", shown " << text;

            OrbitoneEffect reopened;
            reopened.setSampleRate(rate);
            for (int32_t i = 0; i < 9; ++i) reopened.setParameter(i, saved.getParameter(i));
            // The saved instance has played already: the same settings anew.
            OrbitoneEffect original;
            if (modFreq >= 0.0f) original.setParameter(1, modFreq);
            original.setParameter(2, 1.0f);
            original.setParameter(5, 0.8f);
            original.setSampleRate(rate);
            const Stereo in = music(frames / 4, 91u);
            Stereo a(in.size()), b(in.size());
            render(original, in, a, false, 300);
            render(reopened, in, b, false, 300);
            for (size_t i = 0; i < in.size(); ++i) {
                ASSERT_EQ(bitsOf(a.l[i]), bitsOf(b.l[i])) << rate << " " << modFreq << " " << i;
                ASSERT_EQ(bitsOf(a.r[i]), bitsOf(b.r[i])) << rate << " " << modFreq << " " << i;
            }
        }
    }
}
