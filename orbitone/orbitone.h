// SPDX-License-Identifier: GPL-2.0-or-later
// Orbitone: a stereo ring modulator. Both channels are multiplied by a blend
// of unity gain and a wavetable modulator; a slow oscillator (the LFO) can
// sweep the modulator's frequency and the depth, input peaks above a
// threshold restart the LFO, and in one mode the input itself drives the
// modulator's frequency.
#pragma once

#include <atomic>
#include <cstdint>

#include "described.h"
#include "framekernels.h"
#include "wavetables.h"

class OrbitoneEffect final : public maruvane::DescribedEffect<OrbitoneEffect> {
public:
    static const maruvane::EffectInfo kInfo;

    enum FreqMode : int32_t { kFixed = 0, kLfo = 1, kLEnv = 2 };

    OrbitoneEffect();
    ~OrbitoneEffect() override;

    void process(float** inputs, float** outputs, int32_t sampleFrames) override;
    void processReplacing(float** inputs, float** outputs, int32_t sampleFrames) override;
    // Stores the rate and derives both phase steps again from the frequency
    // settings, so the pitch played is the pitch shown at every rate.
    void setSampleRate(float sampleRate) override;

    // Derived state, as the audio path reads it (for tests and diagnostics).
    float currentModIncrement() const { return modIncrement.load(std::memory_order_relaxed); }
    float currentLfoIncrement() const { return lfoIncrement.load(std::memory_order_relaxed); }
    const float* currentModTable() const { return modTable.load(std::memory_order_relaxed); }
    const float* currentLfoTable() const { return lfoTable.load(std::memory_order_relaxed); }
    int32_t currentFreqMode() const { return freqMode.load(std::memory_order_relaxed); }
    // The oscillator phases; read them only while no block is being processed.
    float currentModPhase() const { return modPhase; }
    float currentLfoPhase() const { return lfoPhase; }

private:
    static const maruvane::Parameter<OrbitoneEffect> kParameters[];
    static const maruvane::Program<OrbitoneEffect> kPrograms[];
    static void setFreqMode(OrbitoneEffect& effect, float value);
    static void showFreqMode(const OrbitoneEffect& effect, char* text);

    // Mode is the frequency mode; Adding selects the `process` entry point,
    // which adds to the outputs and whose LFO-mode factor is lfo x lfo2Freq
    // without the added 1 of processReplacing.
    template <int32_t Mode, bool Adding>
    void run(const float* inL, const float* inR, float* outL, float* outR, int32_t frames);
    // One block, in the frequency mode set; nothing for missing buffers.
    template <bool Adding>
    void runBlock(float** inputs, float** outputs, int32_t sampleFrames);

    void setModFrequency(float value);
    void setLfoFrequency(float value);

    // Host values, stored as set (values outside 0..1 included; everything
    // derived from them is made safe where it is derived).
    std::atomic<float> modulatorWave{0.0f};
    std::atomic<float> modDepth{0.5f};
    std::atomic<float> modFreq{0.5f};
    std::atomic<float> freqModeValue{0.0f};
    std::atomic<float> lfoWave{0.0f};
    std::atomic<float> lfoFreq{0.5f};
    std::atomic<float> lfo2Freq{0.0f};
    std::atomic<float> lfo2Depth{0.0f};
    std::atomic<float> thresh{0.8f};

    // Oscillators. The phases belong to the audio path (and the constructor)
    // and always lie in 0..4096; increments and tables are derived when a
    // parameter is set.
    float modPhase = 0.0f;
    std::atomic<float> modIncrement{0.0f};
    float lfoPhase = 0.0f;
    std::atomic<float> lfoIncrement{0.0f};
    std::atomic<const float*> modTable{nullptr};
    std::atomic<const float*> lfoTable{nullptr};
    std::atomic<int32_t> freqMode{kFixed};
    // The frame kernels for this processor, picked when the effect is built.
    const orbitone::RestartMaskFn restartMask;
    const orbitone::ApplyGainFn applyGain;  // processReplacing
    const orbitone::ApplyGainFn addGain;    // process
    // Runs of exact phase steps carried between blocks (audio path only).
    orbitone::PhaseRun modRun;
    orbitone::PhaseRun lfoRun;

    static_assert(std::atomic<const float*>::is_always_lock_free, "");
};
