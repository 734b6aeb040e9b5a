// SPDX-License-Identifier: GPL-2.0-or-later
// Kneecrush: stereo waveshaping distortion. The boosted input passes
// unchanged up to the knee and is bent onto a hyperbolic curve above it.
#pragma once

#include <atomic>

#include "described.h"
#include "shape.h"

class KneecrushEffect final : public maruvane::DescribedEffect<KneecrushEffect> {
public:
    static const maruvane::EffectInfo kInfo;

    KneecrushEffect();
    ~KneecrushEffect() override;

    void processReplacing(float** inputs, float** outputs, int32_t sampleFrames) override;

private:
    static const maruvane::Parameter<KneecrushEffect> kParameters[];
    static const maruvane::Program<KneecrushEffect> kPrograms[];
    static void setBoost(KneecrushEffect& effect, float value);
    static float getBoost(const KneecrushEffect& effect);

    // Host values are clamped into 0..1 on entry, so knee and hardness stay
    // in 0..1 and the curve's denominator can never become zero or negative.
    std::atomic<float> boost{1.0f};     // 1..11, linear gain
    std::atomic<float> knee{0.5f};      // 0..1
    std::atomic<float> hardness{0.0f};  // 0..1
    // The kernel's variant for this processor, chosen when the effect is built.
    const kneecrush::Shape shape;
};
