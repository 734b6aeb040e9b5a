// SPDX-License-Identifier: GPL-2.0-or-later
// FilterStage: one stage of Sievenest's cascade. A table-driven biquad
// (low-pass, high-pass or band-pass), an optional resonator, an output gain
// and a soft limiter; cutoff and resonance glide one table row at a time.
//
// Threads: the settings (setType, setTargets, gains, periods, reset) come
// from the host's parameter thread while the audio thread runs process().
// The two sides share only atomics. The audio side owns the filter states,
// the rows in use and the coefficients; a settings call leaves a request in
// the atomics and bumps a request count, and the audio side takes the
// requests before the next sample it processes (one load per sample when
// nothing changed).
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>

#include "coefficienttables.h"

namespace sievenest {

enum FilterType : int32_t {
    kLowPass = 0,
    kHighPass = 1,
    kBandPass = 2,
    kResonant = 3,  // resonator only
    kThru = 4,      // output gain only
};

// The glide step counters, shared by the stages of one effect: each step of
// a gliding stage falls to the stage that finds its counter at 0.
struct GlideCounters {
    int32_t frequency = 0;
    int32_t resonance = 0;
};

class FilterStage {
public:
    // The two biquad states and the two resonator states.
    struct States {
        float s1 = 0.0f, s2 = 0.0f, r1 = 0.0f, r2 = 0.0f;
    };

    // Low-pass at frequency 0.25 (row 19), no resonance, output gain 1,
    // glide period 400 samples.
    FilterStage();

    FilterStage(const FilterStage&) = delete;
    FilterStage& operator=(const FilterStage&) = delete;

    // ---- Settings (parameter thread) ----

    // A new type clears the states and jumps to the target rows at once;
    // the type already set changes nothing.
    void setType(int32_t type);
    // New target rows for frequency and resonance, both 0..1; the rows in
    // use glide there one row per step.
    void setTargets(float frequency, float resonance);
    // As setTargets, but the rows in use jump to the targets at once.
    void setTargetsNow(float frequency, float resonance);
    void setOutputGain(float gain);
    void setSmoothingPeriod(int32_t samples);
    // Clears the biquad and resonator states.
    void reset();

    // Grid frequency of the target row in Hz at the sample rate given.
    float displayFrequency(float sampleRate) const;
    // "LowPass", "HighPass", "BandPass", "Resonant", "Thru", or "-".
    const char* typeName() const;
    int32_t type() const { return filterType.load(std::memory_order_relaxed); }
    int32_t targetFrequencyRow() const {
        return targetFrequencyIndex.load(std::memory_order_relaxed);
    }
    int32_t targetResonanceStep() const {
        return targetResonanceIndex.load(std::memory_order_relaxed);
    }

    // ---- Audio path ----

    // One sample through the stage, with the stage's own states.
    float process(float x, GlideCounters& counters) {
        States s;
        loadStates(s);
        const float y = process(x, s, counters);
        storeStates(s);
        return y;
    }

    // One sample through the stage with states the caller holds (the block
    // loop keeps them in locals so they stay in registers); `s` must be the
    // value the stage's own states would have.
    __attribute__((always_inline)) inline float process(float x, States& s,
                                                        GlideCounters& counters);

    // The block loop's copies of the states (field by field, which keeps the
    // compiler from packing them into one vector in memory).
    void loadStates(States& s) const {
        s.s1 = states.s1;
        s.s2 = states.s2;
        s.r1 = states.r1;
        s.r2 = states.r2;
    }
    void storeStates(const States& s) {
        states.s1 = s.s1;
        states.s2 = s.s2;
        states.r1 = s.r1;
        states.r2 = s.r2;
    }
    const States& audioStates() const { return states; }

    // A stage at rest: a biquad type (low-pass, high-pass, band-pass) whose
    // rows are at their targets, with no request waiting. While it stays so
    // a sample needs neither glide nor request checks, and the block loop
    // runs it through its Kernel, a copy of what the sample reads.
    bool atRest() const {
        return activeType >= kLowPass && activeType <= kBandPass &&
               frequencyIndex == frequencyTarget && resonanceIndex == resonanceTarget &&
               requests.load(std::memory_order_acquire) == seenRequests;
    }
    struct Coefficients {
        double b0, b1, b2, a1, a2;
    };
    struct Kernel {
        Coefficients main, resonator;
        float mainGain, resonanceGain, gain;
        bool hasResonator;
    };
    Kernel kernel() const {
        return {mainCoefficients,    resonanceCoefficients, mainGain, resonanceGain, gain,
                resonanceIndex != -1};
    }
    // One sample of a stage at rest, with or without its resonator.
    template <bool Resonator>
    __attribute__((always_inline)) static float run(const Kernel& k, float x, States& s) {
        const float m = k.mainGain * biquad(k.main, x, s.s1, s.s2);
        if (!Resonator) return limit(m * k.gain);
        return resonate(k, m, s);
    }
    // The part of run<true> after the main biquad: m (the main biquad's
    // output times its gain) through the resonator, the mix and the limiter.
    __attribute__((always_inline)) static float resonate(const Kernel& k, float m, States& s) {
        const float r = k.resonanceGain * biquad(k.resonator, m, s.r1, s.r2);
        return limit(mix(r, m, k.gain));
    }
    // The soft limiter every stage ends with (see its definition).
    __attribute__((always_inline)) static float limit(float o);
    // The biquad in transposed direct form II: returns y, updates the states,
    // each value rounded to float and tiny ones flushed to 0 (roundAndFlush).
    // The benchmark's floor runs this step too, so it does the same
    // arithmetic as the stage.
    __attribute__((always_inline)) static float biquad(const Coefficients& c, float x, float& s1,
                                                       float& s2);
    // A table row as the audio path holds it: doubles (exactly the row's
    // float values), so it need not convert them at every sample; a0 is not
    // kept.
    static Coefficients widen(const BiquadRow& row) {
        return {row.b0, row.b1, row.b2, row.a1, row.a2};
    }

    // Rows in use (audio side; read only where the audio path is idle).
    int32_t frequencyRow() const { return frequencyIndex; }
    int32_t resonanceStep() const { return resonanceIndex; }

private:
    // Applies what the parameter thread asked for; true when the states
    // must be cleared.
    __attribute__((noinline)) bool takeRequests();
    // One glide step of the rows in use (they differ from the targets).
    __attribute__((noinline)) void glide(GlideCounters& counters);
    void updateCoefficients();
    void announce() { requests.fetch_add(1, std::memory_order_release); }

    __attribute__((always_inline)) static float roundAndFlush(double v);
    // (r + m) * gain, in double.
    __attribute__((always_inline)) static float mix(float r, float m, float gain);
    // All five limiter passes on a magnitude, for loud samples.
    __attribute__((noinline)) static float limitLoud(float magnitude);

    // ---- Parameter side (shared with the audio path through atomics) ----
    std::atomic<int32_t> filterType{-1};
    std::atomic<float> frequency{0.25f};
    std::atomic<float> resonance{0.0f};
    std::atomic<int32_t> targetFrequencyIndex{19};
    std::atomic<int32_t> targetResonanceIndex{-1};
    std::atomic<float> outputGain{1.0f};
    std::atomic<int32_t> smoothingPeriod{400};
    // Latest jump: generation << 16 | type code << 12 | (step + 1) << 7 | row.
    std::atomic<uint32_t> jumpRequest{0};
    std::atomic<uint32_t> resetRequests{0};
    std::atomic<uint32_t> requests{0};

    static constexpr float kResonanceScale = 40.0f;

    // ---- Audio side ----
    const CoefficientTables& tables;
    const BiquadRow* mainRows;
    // The rows in use (see widen).
    Coefficients mainCoefficients;
    Coefficients resonanceCoefficients{};
    States states;
    int32_t frequencyIndex = 19;
    int32_t resonanceIndex = -1;
    int32_t activeType = -1;
    int32_t frequencyTarget = 19;  // the audio side's copies of the settings
    int32_t resonanceTarget = -1;
    int32_t period = 400;
    float gain = 1.0f;
    float mainGain = 1.0f;
    float resonanceGain = 0.0f;
    float typeGain = 1.0f;
    uint32_t seenRequests = 0;
    uint32_t appliedJump = 0;
    uint32_t appliedResets = 0;
};

// ---------------------------------------------------------------------------

// The tiny-value flush: a biquad keeps a value only if its magnitude is at
// least kTiny, otherwise it stores exactly 0, so its states never become
// denormal. kTinyEdge is the smallest double that rounds to a float of at
// least kTiny (kTiny's last bit is odd, so the halfway value below it rounds
// down): comparing the double before rounding gives the same answer as
// comparing the rounded float, without waiting for the rounding.
constexpr float kTiny = 1e-10f;
constexpr double kTinyEdge = 0x1.b7cdfd0000001p-34;
constexpr double kBelowTinyEdge = 0x1.b7cdfdp-34;  // the double just below
static_assert(static_cast<float>(kTinyEdge) == kTiny, "kTinyEdge rounds to kTiny");
static_assert(static_cast<float>(kBelowTinyEdge) < kTiny, "kTinyEdge is the smallest such");

inline float FilterStage::roundAndFlush(double v) {
    const float rounded = static_cast<float>(v);
    return std::fabs(v) >= kTinyEdge ? rounded : 0.0f;
}

inline float FilterStage::biquad(const Coefficients& c, float x, float& s1, float& s2) {
    const double xd = x;
    const float y = roundAndFlush(c.b0 * xd + s1);
    const double yd = y;
    s1 = roundAndFlush(c.b1 * xd - c.a1 * yd + s2);
    s2 = roundAndFlush(c.b2 * xd - c.a2 * yd);
    return y;
}

inline float FilterStage::mix(float r, float m, float gain) {
    return static_cast<float>((static_cast<double>(r) + static_cast<double>(m)) *
                              static_cast<double>(gain));
}

inline float FilterStage::limit(float o) {
    // Passes with thresholds 0.5, 0.75, 0.875, 0.9375, 0.96875 cut the part
    // of the magnitude above the threshold by 1 - threshold; a pass leads to
    // the next only when it cut more than 0.00001. After the first pass a
    // magnitude is above 0.75 only if it was above 1.0, so most samples need
    // the first pass alone, and that without a branch:
    // - its excess d = a - 0.5 is exact for 0.5 <= a < 2^23 (larger ones go
    //   the loud way), so a - 0.5 d = 0.5 a + 0.25 exactly, and the float
    //   operations round that once, as the pass does;
    // - 0.5 a + 0.25 is at least a exactly when a <= 0.5, where the pass
    //   leaves a as it is: the minimum picks the right one (and keeps a
    //   magnitude that is not a number).
    const float magnitude = std::fabs(o);
    const float cut = 0.5f * magnitude + 0.25f;
    float a = cut < magnitude ? cut : magnitude;
    if (__builtin_expect(magnitude - 0.5f > 0.00001f && a > 0.75f, 0)) a = limitLoud(magnitude);
    // The sign of o (only o < 0 makes the result negative). Filtered audio
    // keeps its sign for runs of samples, so a branch predicts well and
    // stays off the path from input to output (measured faster than a mask).
    return o < 0.0f ? -a : a;
}

__attribute__((always_inline)) inline float FilterStage::process(float x, States& s,
                                                                 GlideCounters& counters) {
    if (requests.load(std::memory_order_acquire) != seenRequests && takeRequests()) {
        s.s1 = 0.0f;
        s.s2 = 0.0f;
        s.r1 = 0.0f;
        s.r2 = 0.0f;
    }

    if (activeType == kThru) return gain * x;

    // Resonant skips the main biquad (and any type that is none of the five
    // runs it).
    const float m =
        activeType == kResonant ? x : mainGain * biquad(mainCoefficients, x, s.s1, s.s2);
    const bool resonator = resonanceIndex != -1;
    const float r = resonator ? resonanceGain * biquad(resonanceCoefficients, m, s.r1, s.r2) : 0.0f;

    if (frequencyIndex != frequencyTarget || resonanceIndex != resonanceTarget) glide(counters);

    // o = (r + m) * gain; without a resonator r is 0 and the product of two
    // floats, rounded once, is what the float multiplication gives.
    return limit(resonator ? mix(r, m, gain) : m * gain);
}

}  // namespace sievenest
