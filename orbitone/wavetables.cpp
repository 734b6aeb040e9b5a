// SPDX-License-Identifier: GPL-2.0-or-later
#include "wavetables.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "bits.h"
#include "framekernels.h"

namespace orbitone {

namespace {

const char* const kWaveformNames[waveformCount] = {
    "Sine    ", "Triangle", "Square  ", "Saw(up) ", "Saw(dwn)", "Exp(up) ", "Exp(dwn)",
    "Rct.Sine", "Noise   ", "PWM     ", "CPWM    ", "QuartSq.", "Sine^3  ",
};

struct WaveTables {
    float table[waveformCount][tableEntries];
    WaveTables();
};

// Fixed pseudo-random sequence for the noise table: a 32-bit linear
// congruential generator (unsigned arithmetic, so it wraps the same way on
// every target) of which the top 24 bits are used.
uint32_t nextNoiseState(uint32_t state) { return state * 1664525u + 1013904223u; }

// Fills every table. Each entry is computed in double precision from
// b = i / 4096 (i = 0..4096) and stored as a float; entry 4096 is the
// shape's value at b = 1, the very end of the period. The sine shapes use
// the single-precision values of 2 pi and pi.
//
//   0 Sine      sin(2 pi b)
//   1 Triangle  4b below 1/4; 2 - 4b below 3/4; 4b - 4 from 3/4 on
//   2 Square    +1 below 1/2, -1 from 1/2 on
//   3 Saw(up)   2b - 1
//   4 Saw(dwn)  2(1 - b) - 1
//   5 Exp(up)   2^(b+1) - 3
//   6 Exp(dwn)  3 - 2^(b+1)
//   7 Rct.Sine  2 |sin(pi b)| - 1
//   8 Noise     u_i / 8388607.5 - 1, u_i the top 24 bits of the generator
//               state after i + 1 steps from the seed 0x4F726274: uniform in
//               -1..+1, the same on every target and run. The table is one
//               period of a repeating sequence, so entry 4096 equals entry 0.
//   9 PWM       +1 below 1/4, -1 from 1/4 on: a pulse of 25 % duty cycle
//  10 CPWM      +1 for 7/16 <= b < 9/16, -1 elsewhere: a pulse of 12.5 % duty
//               cycle centred in the period (entries 0 and 4096 are -1)
//  11 QuartSq.  +1 below 1/4, 0 from 1/4, -1 from 1/2, 0 from 3/4 on: a
//               three-level square whose every half period is a quarter
//               period of signal and a quarter of silence
//  12 Sine^3    |sin(pi b)|^3
void buildWaveTables(float (&tables)[waveformCount][tableEntries]) {
    const double twoPi = 6.2831855f;
    const double pi = 3.1415927f;
    uint32_t noiseState = 0x4F726274u;
    for (int32_t i = 0; i < tableEntries; ++i) {
        const double b = static_cast<double>(i) / tableSize;
        const double halfSine = std::fabs(std::sin(pi * b));
        const double rise = std::pow(2.0, b + 1.0);
        double noise = 0.0;
        if (i < tableSize) {
            noiseState = nextNoiseState(noiseState);
            noise = static_cast<double>(noiseState >> 8) / 8388607.5 - 1.0;
        }

        const double values[waveformCount] = {
            std::sin(twoPi * b),
            b < 0.25 ? 4.0 * b : (b < 0.75 ? 2.0 - 4.0 * b : 4.0 * b - 4.0),
            b < 0.5 ? 1.0 : -1.0,
            2.0 * b - 1.0,
            2.0 * (1.0 - b) - 1.0,
            rise - 3.0,
            3.0 - rise,
            2.0 * halfSine - 1.0,
            noise,
            b < 0.25 ? 1.0 : -1.0,
            (b >= 0.4375 && b < 0.5625) ? 1.0 : -1.0,
            b < 0.25 ? 1.0 : (b < 0.5 ? 0.0 : (b < 0.75 ? -1.0 : 0.0)),
            halfSine * halfSine * halfSine,
        };
        for (int32_t k = 0; k < waveformCount; ++k) tables[k][i] = static_cast<float>(values[k]);
    }
    tables[8][tableSize] = tables[8][0];
}

WaveTables::WaveTables() { buildWaveTables(table); }

// Built on first use. The initialisation of a function-local static runs
// exactly once even when several threads construct effects at the same time,
// and every later reader sees the finished tables.
const WaveTables& waveTables() {
    static const WaveTables tables;
    return tables;
}

}  // namespace

const float* waveTableFor(int32_t index) {
    if (index < 0 || index >= waveformCount) return nullptr;
    return waveTables().table[index];
}

int32_t waveformIndex(float value) {
    const double x = (waveformCount - 1) * static_cast<double>(value) + static_cast<double>(0.49f);
    if (std::isnan(x)) return -1;
    if (x >= 2147483647.0) return INT32_MAX;
    if (x <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(x);
}

const char* waveformName(int32_t index) {
    if (index < 0 || index >= waveformCount) return nullptr;
    return kWaveformNames[index];
}

float reducePhase(float sum) {
    if (!std::isfinite(sum)) return 0.0f;
    // fmod is exact, so a finite sum keeps its position within the period.
    float r = std::fmod(sum, 4096.0f);
    if (r < 0.0f) r += 4096.0f;   // may round up to 4096 itself, still in range
    return r == 0.0f ? 0.0f : r;  // a whole number of periods back is +0, not -0
}

// ---------------------------------------------------------------------------
// Many steps at once.
//
// Each step rounds phase + step to a float, so the phases form a chain of
// dependent roundings, and a plain loop is as fast as one float addition per
// frame allows (stepEach). Small steps do better: within one binade
// [2^e, 2^(e+1)) every float is a multiple of the binade's ulp u, so while
// the phase stays in one binade and does not wrap, each step by s adds s
// rounded to a multiple of u, whatever the phase (but for a step exactly
// halfway between two multiples, where the tie goes to the even result).
// The phases of such a run are p + i t, computed four at a time (or skipped).
// ---------------------------------------------------------------------------

namespace {

using maruvane::bitsOf;
float floatOf(uint32_t bits) { return maruvane::fromBits(bits); }

// True for +0 up to 4096 inclusive; false for negative numbers (including
// -0), anything above 4096 and NaN: their bit patterns compare above it.
bool plainPhase(float q) { return bitsOf(q) <= 0x45800000u; }

// The rule one step at a time. A sum in 0..4096 needs no correction and is
// the common case; only the addition links one frame to the next.
template <class Step>
float stepEach(float phase, Step step, float* out, int32_t n) {
    float p = phase;
    for (int32_t j = 0; j < n; ++j) {
        float q = p + step(j);
        if (__builtin_expect(!plainPhase(q), 0)) q = advancePhase(p, step(j));
        out[j] = q;
        p = q;
    }
    return p;
}

// The number of steps m (1..left) by one step s that the phase p can take as
// a run of exact additions of t = (p + s) - p: p and p + s in the same binade
// [2^e, 2^(e+1)) below 4096, s not a tie at that binade's ulp u, and for every
// step i <= m the exact sum p + (i - 1) t + s below the top 2^(e+1). Step i
// of the run then gives exactly p + i t. 0 when p + s leaves the binade (or
// wraps, or s is not a positive number).
int32_t runLength(float p, float s, int32_t left, float& t) {
    if (!(s > 0.0f && p >= 0x1p-100f && p < 4096.0f)) return 0;  // u stays a normal float
    const float first = p + s;
    const uint32_t exponent = bitsOf(p) & 0x7F800000u;
    if ((bitsOf(first) & 0x7F800000u) != exponent) return 0;
    t = first - p;  // exact: both in one binade
    // d = s - t is exact (t is within half an ulp of s, and s >= u / 2 unless
    // t = 0); |d| = u / 2 is a tie, whose rounding depends on the phase.
    const float ulp = floatOf(exponent - (23u << 23));
    const float d = s - t;
    if (!(std::fabs(d) < 0.5f * ulp)) return 0;
    // A step below half an ulp (t = 0) leaves the phase where it is for good.
    if (t == 0.0f) return left;
    // In units of u, with D = top - p and T = t (integers): step i is valid
    // when (i - 1) T + T + d / u < D, i.e. i T <= D - 1 for d >= 0 and
    // i T <= D for d < 0. The largest such i is the floor of a quotient of
    // integers below 2^24, which a double division gives exactly (a quotient
    // that is not whole lies at least 1/T from the next integer).
    const float top = floatOf(exponent + (1u << 23));
    const double room = static_cast<double>(top - p) - (d >= 0.0f ? static_cast<double>(ulp) : 0.0);
    // All that is left fits (the product is exact): no division needed.
    if (static_cast<double>(left) * t <= room) return left;
    return static_cast<int32_t>(room / static_cast<double>(t));  // positive: truncation is floor
}

// The run fill for this processor, picked when the library is loaded.
const FillRunFn fillRunVariant = fillRun.best();

// n steps by one step s from p in runs; writes each phase to out when Fill.
template <bool Fill>
float runSteps(float phase, float s, float* out, int32_t n, PhaseRun& run) {
    float p = phase;
    int32_t k = 0;
    while (k < n) {
        if (!(run.left > 0 && run.step == s && run.at == p)) {
            // A binade holds about p / s steps: below 8 s (just after a wrap
            // or a restart) single steps are cheaper than setting up runs.
            float t = 0.0f;
            const int32_t m = p < 8.0f * s ? 0 : runLength(p, s, INT32_MAX, t);
            if (m == 0) {
                run.left = 0;
                p = advancePhase(p, s);
                if (Fill) out[k] = p;
                ++k;
                continue;
            }
            run.step = s;
            run.t = t;
            run.left = m;
        }
        const int32_t m = std::min(run.left, n - k);
        const float t = run.t;
        if (Fill) {
            // p + i t: the product and the sum are exact floats.
            fillRunVariant(out + k, p, t, m);
        }
        p = p + static_cast<float>(m) * t;  // exact, still within the run
        k += m;
        run.left -= m;
        run.at = p;
    }
    return p;
}

// Runs pay off while they are long: a run costs about as much as a dozen
// plain steps, and a phase crosses about log2(4096 / step) binades per
// period. Below 16 entries per step (a modulator up to about 170 Hz at
// 44100 Hz, and every LFO) runs are the faster way.
constexpr float kRunStepLimit = 16.0f;

}  // namespace

float advancePhases(float phase, const float* steps, float* out, int32_t n) {
    return stepEach(
        phase, [steps](int32_t j) { return steps[j]; }, out, n);
}

float advancePhasesBy(float phase, float step, float* out, int32_t n, PhaseRun& run) {
    if (step < kRunStepLimit) return runSteps<true>(phase, step, out, n, run);
    run.reset();
    return stepEach(
        phase, [step](int32_t) { return step; }, out, n);
}

float skipPhasesBy(float phase, float step, int32_t n, PhaseRun& run) {
    if (step < kRunStepLimit) return runSteps<false>(phase, step, nullptr, n, run);
    run.reset();
    float p = phase;
    for (int32_t j = 0; j < n; ++j) p = advancePhase(p, step);
    return p;
}

}  // namespace orbitone
