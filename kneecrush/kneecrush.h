// SPDX-License-Identifier: GPL-2.0-or-later
// Kneecrush: stereo waveshaping distortion. The boosted input passes
// unchanged up to the knee and is bent onto a hyperbolic curve above it.
#pragma once

#include <atomic>

#include "describedeffect.h"
#include "shape.h"

class KneecrushEffect : public DescribedEffect<KneecrushEffect> {
public:
    explicit KneecrushEffect(audioMasterCallback audioMaster);
    ~KneecrushEffect() override;

    void process(float** inputs, float** outputs, int32_t sampleFrames) override;
    void processReplacing(float** inputs, float** outputs, int32_t sampleFrames) override;
    void suspend() override;

private:
    static const Parameter<KneecrushEffect> kParameters[];
    static const Program<KneecrushEffect> kPrograms[];

    template <bool Accumulate>
    void run(float** inputs, float** outputs, int32_t sampleFrames);
    // The host's replacing call, straight from the effect record to run<false>.
    static void VSTCALLBACK replacingEntry(AEffect* e, float** inputs, float** outputs,
                                           int32_t sampleFrames);

    // Host values are clamped into 0..1 on entry, so knee and hardness stay
    // in 0..1 and the curve's denominator can never become zero or negative.
    std::atomic<float> boost{1.0f};     // 1..11, linear gain
    std::atomic<float> knee{0.5f};      // 0..1
    std::atomic<float> hardness{0.0f};  // 0..1
    // The kernel's variants for this processor, chosen when the effect is built.
    const kneecrush::Shape shapeReplacing;
    const kneecrush::Shape shapeAdding;
};
