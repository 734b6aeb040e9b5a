// SPDX-License-Identifier: GPL-2.0-or-later
// The waveform tables both Orbitone oscillators read, how a host value picks
// one, and the phase and read rules of a table oscillator.
//
// An oscillator is a phase accumulator over a table of tableSize + 1 entries:
// each sample the phase moves by a step (in entries) and the entry at the
// truncated phase is the oscillator's value. No interpolation, no band
// limiting. The tables are shared by every effect object of the library.
#pragma once

#include <cstdint>

namespace orbitone {

constexpr int32_t tableSize = 4096;              // period of every table, in entries
constexpr int32_t tableEntries = tableSize + 1;  // entry 4096 is the value at the period's end
constexpr int16_t waveformCount = 13;            // selectable waveforms, indices 0..12

// The table of waveform index k (0..12), or null for any other k. The first
// call fills every table (thread-safe, once per library); nothing writes them
// afterwards.
const float* waveTableFor(int32_t index);

// Host value to waveform index: trunc(12 v + 0.49). Negative values give 0 or
// a negative index, values from about 1.0425 up give 13 or more; huge values
// saturate at the int32 range and a value that is not a number gives -1, so
// every result is a plain integer that selects no table outside 0..12.
int32_t waveformIndex(float value);

// The eight-character name of waveform index k (0..12, blanks included), or
// null for any other k.
const char* waveformName(int32_t index);

// Brings a phase sum that the single wrap of advancePhase could not fix back
// into 0..4096: the remainder modulo 4096 for finite sums, 0 otherwise.
float reducePhase(float sum);

// One oscillator step: q = phase + step as a float; above 4096 it loses 4096
// once, below 0 it gains 4096 once, and exactly 4096 stays 4096. That single
// correction covers every step of magnitude up to 4096 from a phase in
// 0..4096. Larger steps (a modulator above the sample rate, an input-driven
// factor well above 1) and non-finite ones take reducePhase, so the phase,
// and with it the table index, never leaves 0..4096.
inline float advancePhase(float phase, float step) {
    const float sum = phase + step;
    float q = sum;
    if (q > 4096.0f)
        q -= 4096.0f;
    else if (q < 0.0f)
        q += 4096.0f;
    if (q >= 0.0f && q <= 4096.0f) return q;  // false for NaN as well
    return reducePhase(sum);
}

// The phases of n steps of one oscillator: out[k] = advancePhase(out[k - 1],
// steps[k]) with out[-1] = phase. Returns the last phase (phase itself for
// n <= 0). Each of these functions gives bit for bit what the loop over
// advancePhase gives, only faster.
float advancePhases(float phase, const float* steps, float* out, int32_t n);

// A run of exact steps in progress (see advancePhasesBy), kept from one call
// to the next so that a run is set up once per binade rather than once per
// call. It is taken up again only by the same step from the very phase where
// it stopped; reset() drops it early (an LFO restart).
struct PhaseRun {
    float step = 0.0f;  // the step the run was set up for
    float t = 0.0f;     // what each step of the run adds, exactly
    float at = 0.0f;    // the phase the run has reached
    int32_t left = 0;   // steps the run still covers
    void reset() { left = 0; }
};

// The same with one step for all n frames. Small steps go in runs of exact
// additions, many frames at once (see the definition).
float advancePhasesBy(float phase, float step, float* out, int32_t n, PhaseRun& run);

// The phase after n steps by one step, without the phases between.
float skipPhasesBy(float phase, float step, int32_t n, PhaseRun& run);

// The oscillator's value at a phase in 0..4096: the entry at the truncated
// phase. The caller keeps the phase in range (advancePhase does).
inline float readTable(const float* table, float phase) {
    return table[static_cast<int32_t>(phase)];
}

}  // namespace orbitone
