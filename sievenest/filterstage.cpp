// SPDX-License-Identifier: GPL-2.0-or-later
#include "filterstage.h"

namespace sievenest {

namespace {

// Type codes carried by a jump request: the five types, or "other".
constexpr uint32_t kOtherTypeCode = 7;

uint32_t typeCode(int32_t type) {
    return (type >= kLowPass && type <= kThru) ? static_cast<uint32_t>(type) : kOtherTypeCode;
}

// trunc(scale * value) limited to 0..scale; a value that is not a number
// gives 0 (and never reaches the conversion).
int32_t scaledIndex(float value, int32_t scale) {
    const double scaled = static_cast<double>(scale) * static_cast<double>(value);
    if (!(scaled > 0.0)) return 0;
    return scaled < scale ? static_cast<int32_t>(scaled) : scale;
}

// Target row of a frequency setting 0..1: trunc(79 f), 0..79.
int32_t frequencyRowOf(float frequency) { return scaledIndex(frequency, kFrequencySteps - 1); }

// Target resonator step of a resonance setting 0..1: trunc(20 q) - 1, -1..19
// (-1: no resonator).
int32_t resonanceStepOf(float resonance) { return scaledIndex(resonance, kResonanceSteps) - 1; }

}  // namespace

FilterStage::FilterStage()
    : tables(coefficientTables()),
      mainRows(tables.lowPassTable),
      mainCoefficients(widen(tables.lowPassTable[19])) {
    setType(kLowPass);
    // Nothing else can see the stage yet: take the low-pass setting now.
    takeRequests();
}

void FilterStage::setType(int32_t type) {
    if (type == filterType.load(std::memory_order_relaxed)) return;
    filterType.store(type, std::memory_order_relaxed);
    resetRequests.fetch_add(1, std::memory_order_relaxed);
    setTargetsNow(frequency.load(std::memory_order_relaxed),
                  resonance.load(std::memory_order_relaxed));
}

void FilterStage::setTargets(float f, float q) {
    frequency.store(f, std::memory_order_relaxed);
    resonance.store(q, std::memory_order_relaxed);
    targetFrequencyIndex.store(frequencyRowOf(f), std::memory_order_relaxed);
    targetResonanceIndex.store(resonanceStepOf(q), std::memory_order_relaxed);
    announce();
}

void FilterStage::setTargetsNow(float f, float q) {
    setTargets(f, q);
    // The jump carries the type and rows of this moment, so a later target
    // change glides from them even if the audio side takes both at once.
    const uint32_t generation = (jumpRequest.load(std::memory_order_relaxed) >> 16) + 1;
    const uint32_t row =
        static_cast<uint32_t>(targetFrequencyIndex.load(std::memory_order_relaxed));
    const uint32_t step =
        static_cast<uint32_t>(targetResonanceIndex.load(std::memory_order_relaxed) + 1);
    const uint32_t code = typeCode(filterType.load(std::memory_order_relaxed));
    jumpRequest.store((generation << 16) | (code << 12) | (step << 7) | row,
                      std::memory_order_relaxed);
    announce();
}

void FilterStage::setOutputGain(float g) {
    outputGain.store(g, std::memory_order_relaxed);
    announce();
}

void FilterStage::setSmoothingPeriod(int32_t samples) {
    smoothingPeriod.store(samples, std::memory_order_relaxed);
    announce();
}

void FilterStage::reset() {
    resetRequests.fetch_add(1, std::memory_order_relaxed);
    announce();
}

float FilterStage::displayFrequency(float sampleRate) const {
    const int32_t row = targetFrequencyIndex.load(std::memory_order_relaxed);
    return static_cast<float>(static_cast<double>(tables.frequencyGrid[row]) *
                              static_cast<double>(sampleRate));
}

const char* FilterStage::typeName() const {
    switch (filterType.load(std::memory_order_relaxed)) {
        case kLowPass:
            return "LowPass";
        case kHighPass:
            return "HighPass";
        case kBandPass:
            return "BandPass";
        case kResonant:
            return "Resonant";
        case kThru:
            return "Thru";
        default:
            return "-";
    }
}

bool FilterStage::takeRequests() {
    seenRequests = requests.load(std::memory_order_acquire);
    frequencyTarget = targetFrequencyIndex.load(std::memory_order_relaxed);
    resonanceTarget = targetResonanceIndex.load(std::memory_order_relaxed);
    gain = outputGain.load(std::memory_order_relaxed);
    period = smoothingPeriod.load(std::memory_order_relaxed);

    const uint32_t jump = jumpRequest.load(std::memory_order_relaxed);
    if (jump != appliedJump) {
        appliedJump = jump;
        const uint32_t code = (jump >> 12) & 7u;
        if (code == kLowPass || code == kHighPass || code == kBandPass) {
            mainRows = code == kLowPass    ? tables.lowPassTable
                       : code == kHighPass ? tables.highPassTable
                                           : tables.bandPassTable;
            typeGain = 1.0f;
        } else if (code == kResonant || code == kThru) {
            typeGain = 0.0f;  // the main rows stay as they were
        }
        activeType = code == kOtherTypeCode ? -1 : static_cast<int32_t>(code);
        frequencyIndex = static_cast<int32_t>(jump & 127u);
        resonanceIndex = static_cast<int32_t>((jump >> 7) & 31u) - 1;
        updateCoefficients();
    }

    const uint32_t resets = resetRequests.load(std::memory_order_relaxed);
    if (resets == appliedResets) return false;
    appliedResets = resets;
    states = States{};
    return true;
}

float FilterStage::limitLoud(float magnitude) {
    float a = magnitude;
    float t = 0.5f;
    for (int pass = 0; pass < 5; ++pass) {
        const float d = a - t;
        if (d > 0.0f)
            a = static_cast<float>(static_cast<double>(a) -
                                   static_cast<double>(t) * static_cast<double>(d));
        t = t + (1.0f - t) / 2.0f;
        if (!(d > 0.00001f)) break;
    }
    return a > 1.0f ? 1.0f : a;
}

void FilterStage::glide(GlideCounters& counters) {
    // One row towards the target whenever the shared counter reads 0; the
    // counter runs while the rows differ from their targets.
    bool moved = false;
    if (frequencyIndex != frequencyTarget) {
        if (counters.frequency == 0) {
            frequencyIndex += frequencyIndex < frequencyTarget ? 1 : -1;
            moved = true;
        }
        if (++counters.frequency >= period) counters.frequency = 0;
    }
    if (resonanceIndex != resonanceTarget) {
        if (counters.resonance == 0) {
            resonanceIndex += resonanceIndex < resonanceTarget ? 1 : -1;
            moved = true;
        }
        if (++counters.resonance >= period) counters.resonance = 0;
    }
    if (moved) updateCoefficients();
}

void FilterStage::updateCoefficients() {
    if (activeType == kLowPass || activeType == kHighPass || activeType == kBandPass)
        mainCoefficients = widen(mainRows[frequencyIndex]);
    if (resonanceIndex == -1) {
        resonanceGain = 0.0f;
        mainGain = typeGain;
        return;
    }
    const double g = resonanceIndex / static_cast<double>(kResonanceSteps);
    resonanceCoefficients =
        widen(tables.resonatorTable[kResonanceSteps * frequencyIndex + resonanceIndex]);
    resonanceGain = static_cast<float>(kResonanceScale * g);
    mainGain = static_cast<float>((1.0 - 0.6 * g) * static_cast<double>(typeGain));
}

}  // namespace sievenest
