// SPDX-License-Identifier: GPL-2.0-or-later
// Bitgrind: 16-bit bitwise distortion. Every sample becomes a signed 16-bit
// word, the word is combined with a bit pattern (XOR, AND, OR) or moved by a
// bit distance (shift left, arithmetic shift right, roll left), and the
// result is mixed with the dry input.
#pragma once

#include <atomic>
#include <cstdint>

#include "described.h"
#include "grind.h"

class BitgrindEffect : public maruvane::DescribedEffect<BitgrindEffect> {
public:
    static const maruvane::EffectInfo kInfo;

    // Values of logicOperator.
    enum Operator : int32_t {
        kXor = grind::kXor,
        kAnd = grind::kAnd,
        kOr = grind::kOr,
        kShiftLeft = grind::kShiftLeft,
        kShiftRight = grind::kShiftRight,
        kRollLeft = grind::kRollLeft,
    };
    // Values of oneStream: how parameter 0 forms the pattern.
    enum Stream : int32_t {
        kStreamOff = 0,    // free 16-bit pattern
        kStreamLeft = 1,   // the highest `distance` bits set
        kStreamRight = 2,  // the lowest `distance` bits set
    };

    BitgrindEffect();
    ~BitgrindEffect() override;

    void process(float** inputs, float** outputs, int32_t sampleFrames) override;
    void processReplacing(float** inputs, float** outputs, int32_t sampleFrames) override;
    void getParameterLabel(int32_t index, char* label) override;
    void getParameterName(int32_t index, char* text) override;
    // The pattern made from parameter 0 depends on the operator and the stream mode.
    bool readsOtherParameters(int32_t index) const override { return index == 0; }
    // The pattern and the distance, which parameter 0 set under whatever
    // operator and stream mode were current then.
    int32_t hiddenStateSize() const override { return 2; }
    void getHiddenState(uint32_t* words) const override;
    bool acceptsHiddenState(const uint32_t* words) const override;
    void setHiddenState(const uint32_t* words) override;

    // One channel: processChannelReplacing overwrites output, processChannel
    // adds to it. output may be input itself.
    virtual void processChannelReplacing(const float* input, float* output, int32_t sampleFrames);
    virtual void processChannel(const float* input, float* output, int32_t sampleFrames);

private:
    static const maruvane::Parameter<BitgrindEffect> kParameters[];
    static const maruvane::Program<BitgrindEffect> kPrograms[];
    static void setBitstream(BitgrindEffect& effect, float value);
    static float getBitstream(const BitgrindEffect& effect);
    static void showBitstream(const BitgrindEffect& effect, char* text);
    static void setZeroCorrect(BitgrindEffect& effect, float value);
    static float getZeroCorrect(const BitgrindEffect& effect);
    static void showZeroCorrect(const BitgrindEffect& effect, char* text);
    // The settings of program P.
    template <int32_t P>
    static void applyRecipe(BitgrindEffect& effect);

    template <bool Accumulate>
    void runChannel(const float* input, float* output, int32_t sampleFrames);

    // Written by the parameter and program calls, read by the audio path.
    // Host values are clamped into 0..1 before they are mapped, so the
    // integer fields stay in their ranges whatever the host sends.
    std::atomic<float> master{1.0f};             // output gain, linear
    std::atomic<uint16_t> bitPattern{0};         // pattern for XOR, AND and OR
    std::atomic<float> wetMix{0.0f};             // gain of the processed word, linear
    std::atomic<float> dryMix{1.0f};             // gain of the input, linear
    std::atomic<int32_t> logicOperator{kXor};    // 0..5
    std::atomic<bool> zeroCorrect{true};         // a zero input gives a zero output
    std::atomic<int32_t> oneStream{kStreamOff};  // 0..2
    // 0..16. Before parameter 0 is first set (or program 4 selected) it
    // shows only when a shift, the roll or a stream mode is chosen; 0 moves
    // nothing and sets no pattern bits, the least surprising start.
    std::atomic<int8_t> distance{0};
    // The kernels' variant for this processor, chosen when the effect is built.
    const kernels::Isa isa = kernels::best();

    static_assert(std::atomic<uint16_t>::is_always_lock_free, "");
    static_assert(std::atomic<int8_t>::is_always_lock_free, "");
    static_assert(std::atomic<bool>::is_always_lock_free, "");
};
