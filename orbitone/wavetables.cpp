#include "wavetables.h"

#include <climits>
#include <cmath>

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
    if (r < 0.0f) r += 4096.0f;  // may round up to 4096 itself, still in range
    return r == 0.0f ? 0.0f : r;  // a whole number of periods back is +0, not -0
}

}  // namespace orbitone
