// SPDX-License-Identifier: GPL-2.0-or-later
#include "kneecrush.h"

#include <cstring>

using namespace maruvane;

const EffectInfo KneecrushEffect::kInfo = {fourCharCode('M', 'K', 'n', 'c'),
                                           "urn:maruvane:kneecrush",
                                           "Kneecrush",
                                           "Maruvane",
                                           1,
                                           2,
                                           2,
                                           false,
                                           false};

// Boost is the linear gain 1..11: v * 10 + 1, read back as (boost - 1) / 10,
// both formed in double precision from the float constants.
void KneecrushEffect::setBoost(KneecrushEffect& effect, float value) {
    const double v = clampUnit(value);
    effect.boost.store(static_cast<float>(v * 10.0f + 1.0f), relaxed);
}

float KneecrushEffect::getBoost(const KneecrushEffect& effect) {
    const double gain = effect.boost.load(relaxed);
    return static_cast<float>((gain - 1.0f) / 10.0f);
}

const Parameter<KneecrushEffect> KneecrushEffect::kParameters[] = {
    {{"boost", "Boost", "Soyuz", 0.0f},
     setBoost,
     getBoost,
     described::text<&KneecrushEffect::boost, float2string>},
    unitParameter<&KneecrushEffect::knee, float2string>({"knee", "Knee", "Zorvik", 0.5f}),
    unitParameter<&KneecrushEffect::hardness, float2string>(
        {"hardness", "Hardness", "Proton", 0.0f}),
};

const Program<KneecrushEffect> KneecrushEffect::kPrograms[] = {{"Maruvane Kneecrush"}};

KneecrushEffect::KneecrushEffect()
    : DescribedEffect(kParameters, kPrograms), shape(kneecrush::shapeReplacing.best()) {}

KneecrushEffect::~KneecrushEffect() = default;

// The accumulating process is the core's: this into scratch, then added.
void KneecrushEffect::processReplacing(float** inputs, float** outputs, int32_t sampleFrames) {
    if (!inputs || !outputs || sampleFrames <= 0) return;
    // All three settings are taken once per block: a change made by the host
    // while a block runs reaches the next block.
    const float b = boost.load(std::memory_order_relaxed);
    const float k = knee.load(std::memory_order_relaxed);
    const float w = 1.0f - k;
    const float s = 1.0f - hardness.load(std::memory_order_relaxed);
    shape(inputs, outputs, 2, sampleFrames, b, k, w, s);
}

const EffectInfo& maruvane::effectInfo() { return KneecrushEffect::kInfo; }

Effect* maruvane::createEffect() { return new KneecrushEffect(); }
