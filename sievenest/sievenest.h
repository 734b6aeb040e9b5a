// SPDX-License-Identifier: GPL-2.0-or-later
// Sievenest: a mono-in, stereo-out filter. One to four table-driven filter
// stages in a cascade (low-pass, high-pass, band-pass, resonator only or
// thru), a resonator on the last stage, cutoff and resonance that glide one
// table row at a time, a soft limiter per stage, a dry/wet mix and a meter.
#pragma once

#include <array>
#include <atomic>

#include "described.h"
#include "filterstage.h"
#include "wavefront.h"

// One program: the host values of Freq, Res, Type, Smooth, Cutoff, Dry/Wet
// and Level (Type before Smooth, unlike the parameter order) and its name.
struct SievenestProgram {
    std::atomic<float> values[7];
    char name[maruvane::kTextMax];  // 23 characters and the terminator
};

class SievenestEffect final : public maruvane::DescribedEffect<SievenestEffect> {
public:
    static const maruvane::EffectInfo kInfo;
    static constexpr int32_t kNumPrograms = 2;
    static constexpr int32_t kNumParams = 7;
    static constexpr int32_t kNumStages = 4;

    SievenestEffect();
    ~SievenestEffect() override;

    void setParameter(int32_t index, float value) override;
    void processReplacing(float** inputs, float** outputs, int32_t sampleFrames) override;
    void setProgram(int32_t program) override;
    float getVu() override;
    int32_t programRecordSize() const override { return kNumParams; }
    void getProgramRecord(int32_t program, float* values, char* name) override;
    void setProgramRecord(int32_t program, const float* values, const char* name) override;
    void suspend() override;
    void resume() override;

    // For tests: the stages (stage 0 is the last in the cascade).
    sievenest::FilterStage& stage(int32_t index) { return stages[index]; }

private:
    static const maruvane::Parameter<SievenestEffect> kParameters[kNumParams];
    static const maruvane::Program<SievenestEffect> kPrograms[kNumPrograms];
    // The host value parameter Index was last set to.
    template <int32_t Index>
    static float hostValue(const SievenestEffect& effect);
    template <int32_t Index>
    static void showHostValue(const SievenestEffect& effect, char* text);
    static void setFrequency(SievenestEffect& effect, float v);
    static void showFrequency(const SievenestEffect& effect, char* text);
    static void setResonance(SievenestEffect& effect, float v);
    static void setSmoothing(SievenestEffect& effect, float v);
    static void setType(SievenestEffect& effect, float v);
    static void showType(const SievenestEffect& effect, char* text);
    static void setSlope(SievenestEffect& effect, float v);
    static void showSlope(const SievenestEffect& effect, char* text);
    static void setLevel(SievenestEffect& effect, float v);
    static void setNothing(SievenestEffect& effect, float v);
    NameBuffer currentProgramName() override;

    // What one block carries from sample to sample besides the stages.
    struct Block {
        double wet, dry;  // the mix, taken once per block
        float peak;       // largest last-stage output of the block
        sievenest::GlideCounters glide;
    };

    // Mixes samples [0, count) of `in` into `mixed` through a cascade of
    // `Length` stages, while the cascade keeps that length; returns how many
    // samples it did.
    template <int Length>
    int32_t cascade(const float* in, float* mixed, int32_t count, Block& block);
    // The same for a cascade whose stages are all at rest, until anything
    // changes (see `changes`).
    template <int Length, bool Resonator>
    int32_t cascadeAtRest(const float* in, float* mixed, int32_t count, Block& block);
    template <int Length>
    int32_t cascadeAtRest(const float* in, float* mixed, int32_t count, Block& block);
    // Tells the audio path that a setting changed.
    void announce() { changes.fetch_add(1, std::memory_order_release); }

    std::array<SievenestProgram, kNumPrograms> programs;
    sievenest::FilterStage stages[kNumStages];
    // The one copy of each parameter's host value (the current program's
    // record holds the same values).
    std::atomic<float> parameterValues[kNumParams];
    // Settings derived from them. Host values are clamped into 0..1 before
    // they are mapped, so these stay in range: type 0..4, 1..4 stages,
    // period 0..4000.
    std::atomic<int32_t> smoothing{400};  // glide period in samples
    std::atomic<int32_t> typeValue{1};
    std::atomic<int32_t> stageCount{1};  // stages in the cascade, 1..4
    std::atomic<float> level{1.0f};      // gain of the last stage, 0..2
    std::atomic<float> peak{0.0f};       // largest last-stage output since getVu
    // Counts the setting changes the audio path must look at: while it runs
    // a cascade at rest it watches this one count instead of every stage.
    std::atomic<uint32_t> changes{0};
    // Glide step counters shared by the four stages; audio path only.
    sievenest::GlideCounters counters;
    // The full steps of four stages at rest, without and with the last
    // stage's resonator, for this processor (picked when built).
    const sievenest::WavefrontSteps wavefrontSteps[2] = {sievenest::wavefrontSteps[0].best(),
                                                         sievenest::wavefrontSteps[1].best()};
};
