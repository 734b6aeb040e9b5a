// SPDX-License-Identifier: GPL-2.0-or-later
// Sievenest's coefficient tables: a grid of 80 frequencies (fractions of the
// sample rate) and, for each grid frequency, one biquad row of each filter
// type plus 20 resonator rows of rising Q. The filter never designs anything
// while it runs; it only copies rows out of these tables.
//
// The rows are designed here in double precision the first time the tables
// are asked for (a thread-safe one-time initialisation) and kept as 32-bit
// floats, shared read-only by every effect object of the library.
#pragma once

#include <cstdint>

namespace sievenest {

constexpr int32_t kFrequencySteps = 80;  // rows of the frequency grid
constexpr int32_t kResonanceSteps = 20;  // resonator rows per grid frequency

// One biquad: H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2).
// a0 is always 1 and kept only so a row is the six values in this order.
struct BiquadRow {
    float b0, b1, b2, a0, a1, a2;
};

struct CoefficientTables {
    float frequencyGrid[kFrequencySteps];
    BiquadRow lowPassTable[kFrequencySteps];
    BiquadRow highPassTable[kFrequencySteps];
    BiquadRow bandPassTable[kFrequencySteps];
    // Row kResonanceSteps * k + r: grid frequency k, resonance step r.
    BiquadRow resonatorTable[kFrequencySteps * kResonanceSteps];
};

// The tables, designed on the first call. Safe to call from any thread.
const CoefficientTables& coefficientTables();

// The design rules, exposed so they can be checked on their own.
namespace design {

// Frequency at grid position p: (10^(p/90) - 1) / 18. Ninety positions span
// one decade of 1 + 18 f; position 0 is 0 Hz and position 90 is Nyquist.
double gridPosition(double p);

// The edge frequency a design starts from, for the grid position
// quarterPositions / 4: the position's frequency rounded to six decimals.
double designEdge(int32_t quarterPositions);

BiquadRow lowPass(int32_t k);
BiquadRow highPass(int32_t k);
BiquadRow bandPass(int32_t k);
BiquadRow resonator(int32_t k, int32_t r);

// Lower and upper edge of band-pass row k, as the design uses them.
double bandPassLowerEdge(int32_t k);
double bandPassUpperEdge(int32_t k);

}  // namespace design

}  // namespace sievenest
