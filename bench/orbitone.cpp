// SPDX-License-Identifier: GPL-2.0-or-later
#include <cmath>

#include "harness.h"
#include "kernels.h"
#include "wavetables.h"

namespace {

// Orbitone's floors, one per frequency mode: per frame the LFO restart and
// its phase chain, the LFO's table read and the depth it gives, the
// modulator's step, its phase chain with the wrap, its table read, the gain
// and both outputs; nothing else. The phases follow the oscillator's own
// rule (one wrap, the rare large step reduced).
struct FloorSettings {
    const float* modTable;
    const float* lfoTable;
    float modStep, lfoStep;
    float depth, lfoOnFreq, threshold;
    double lfoOnDepth;
};

struct Phases {
    float mod = 0.0f, lfo = 0.0f;
};

template <int32_t Mode>  // 0 fixed, 1 LFO, 2 input-driven
MARUVANE_KERNEL_BODY void modeBody(const float* left, const float* right, float* outL, float* outR,
                                   int32_t n, const FloorSettings& s, Phases& phases) {
    const float* const modTable = s.modTable;
    const float* const lfoTable = s.lfoTable;
    const float modStep = s.modStep, lfoStep = s.lfoStep, threshold = s.threshold;
    const float lfoOnFreq = s.lfoOnFreq;
    const double depth = s.depth, lfoOnDepth = s.lfoOnDepth;
    float mp = phases.mod, lp = phases.lfo;
    for (int32_t i = 0; i < n; ++i) {
        const float l = left[i], r = right[i];
        const bool restart = (std::fabs(l) > threshold) | (std::fabs(r) > threshold);
        lp = restart ? 0.0f : lp;
        const float lfo = lfoTable[static_cast<int32_t>(lp)];
        lp = orbitone::advancePhase(lp, lfoStep);
        const float g =
            static_cast<float>(depth * (1.0 - (static_cast<double>(lfo) + 1.0) * lfoOnDepth / 2.0));
        const float step =
            Mode == 0   ? modStep
            : Mode == 1 ? static_cast<float>(1.0 + static_cast<double>(lfo) * lfoOnFreq) * modStep
                        : (l + r) * modStep;
        mp = orbitone::advancePhase(mp, step);
        const float gain = g * modTable[static_cast<int32_t>(mp)] + (1.0f - g);
        outL[i] = gain * l;
        outR[i] = gain * r;
    }
    phases.mod = mp;
    phases.lfo = lp;
}

MARUVANE_KERNEL_BODY void fixedBody(const float* l, const float* r, float* ol, float* orr,
                                    int32_t n, const FloorSettings& s, Phases& p) {
    modeBody<0>(l, r, ol, orr, n, s, p);
}
MARUVANE_KERNEL_BODY void lfoBody(const float* l, const float* r, float* ol, float* orr, int32_t n,
                                  const FloorSettings& s, Phases& p) {
    modeBody<1>(l, r, ol, orr, n, s, p);
}
MARUVANE_KERNEL_BODY void lenvBody(const float* l, const float* r, float* ol, float* orr, int32_t n,
                                   const FloorSettings& s, Phases& p) {
    modeBody<2>(l, r, ol, orr, n, s, p);
}
using FloorFn = decltype(&fixedBody);
const kernels::Table<FloorFn> fixedFloor = kernels::compile<&fixedBody>();
const kernels::Table<FloorFn> lfoFloor = kernels::compile<&lfoBody>();
const kernels::Table<FloorFn> lenvFloor = kernels::compile<&lenvBody>();

// The cases' settings at 44100 Hz: the modulator at 2^(14 x 0.6) Hz, the LFO
// at 2^(10 v) / 64 Hz, depth 0.8, lfo2Depth 0.5, threshold 0.8.
std::function<bench::Floor()> floorOf(FloorFn run, int32_t modWave, float lfoValue,
                                      float lfoOnFreq) {
    return [=] {
        FloorSettings s{};
        s.modTable = orbitone::waveTableFor(modWave);
        s.lfoTable = orbitone::waveTableFor(0);
        s.modStep = static_cast<float>(std::exp2(14.0 * 0.6) * orbitone::tableSize / 44100.0);
        s.lfoStep =
            static_cast<float>(std::exp2(10.0 * lfoValue) * orbitone::tableSize / (44100.0 * 64.0));
        s.depth = 0.8f;
        s.lfoOnFreq = lfoOnFreq;
        s.threshold = 0.8f;
        s.lfoOnDepth = 0.5;
        return [s, run, phases = Phases{}](const float* const* in, float* const* out,
                                           int32_t frames) mutable {
            run(in[0], in[1], out[0], out[1], frames, s, phases);
        };
    };
}

}  // namespace

MARUVANE_BENCHMARKS {
    // One case per frequency mode, each with a modulator at 2^(14 x 0.6) Hz
    // (about 338 Hz, 31 table entries per frame) and the LFO acting on the
    // depth, so the per-frame depth is live. The music's peaks near 0.9 cross
    // the threshold of 0.8 now and then and restart the LFO.
    // Fixed: a square modulator.
    bench::registerPluginCase("orbitone", "fixed",
                              {{0, 2.0f / 12.0f}, {1, 0.6f}, {2, 0.8f}, {3, 0.0f}, {7, 0.5f}});
    // LFO: the sine LFO at 2 Hz sweeps the modulator's frequency by 60 %.
    bench::registerPluginCase("orbitone", "lfo",
                              {{1, 0.6f}, {2, 0.8f}, {3, 0.5f}, {5, 0.7f}, {6, 0.6f}, {7, 0.5f}});
    // LEnv: the input drives the modulator's frequency.
    bench::registerPluginCase("orbitone", "lenv", {{1, 0.6f}, {2, 0.8f}, {3, 1.0f}, {7, 0.5f}});
    // The start settings: Fixed, 128 Hz sine, the LFO on nothing.
    bench::registerPluginCase("orbitone", "default", {});
    // The floors of the first three, with their settings.
    bench::registerFloorCase("orbitone", "fixed", floorOf(fixedFloor.best(), 2, 0.5f, 0.0f),
                             {"fixed"});
    bench::registerFloorCase("orbitone", "lfo", floorOf(lfoFloor.best(), 0, 0.7f, 0.6f), {"lfo"});
    bench::registerFloorCase("orbitone", "lenv", floorOf(lenvFloor.best(), 0, 0.5f, 0.0f),
                             {"lenv"});
}
