// SPDX-License-Identifier: GPL-2.0-or-later
#include "kneecrush.h"

#include <cstring>

// Boost is the linear gain 1..11: v * 10 + 1, read back as (boost - 1) / 10,
// both formed in double precision from the float constants.
const Parameter<KneecrushEffect> KneecrushEffect::kParameters[] = {
    {"Boost", "Soyuz",
     [](KneecrushEffect& effect, float value) {
         const double v = clampUnit(value);
         effect.boost.store(static_cast<float>(v * 10.0f + 1.0f), relaxed);
     },
     [](const KneecrushEffect& effect) {
         const double gain = effect.boost.load(relaxed);
         return static_cast<float>((gain - 1.0f) / 10.0f);
     },
     described::text<&KneecrushEffect::boost, float2string>},
    unitParameter<&KneecrushEffect::knee, float2string>("Knee", "Zorvik"),
    unitParameter<&KneecrushEffect::hardness, float2string>("Hardness", "Proton"),
};

const Program<KneecrushEffect> KneecrushEffect::kPrograms[] = {{"Maruvane Kneecrush"}};

KneecrushEffect::KneecrushEffect(audioMasterCallback audioMaster)
    : DescribedEffect(audioMaster, kParameters, kPrograms),
      shapeReplacing(kneecrush::shapeReplacing.best()),
      shapeAdding(kneecrush::shapeAdding.best()) {
    setNumInputs(2);
    setNumOutputs(2);
    setUniqueID(fourCharCode('M', 'K', 'n', 'c'));
    canProcessReplacing(true);
    canMono(true);
    // Below the knee a block costs little more than a copy, so the calls
    // around it show: the record's entry goes to the processing directly,
    // without the base's entry and its virtual call.
    getAeffect()->processReplacing = replacingEntry;
}

KneecrushEffect::~KneecrushEffect() = default;

template <bool Accumulate>
void KneecrushEffect::run(float** inputs, float** outputs, int32_t sampleFrames) {
    if (!inputs || !outputs || sampleFrames <= 0) return;
    // All three settings are taken once per block: a change made by the host
    // while a block runs reaches the next block.
    const float b = boost.load(std::memory_order_relaxed);
    const float k = knee.load(std::memory_order_relaxed);
    const float w = 1.0f - k;
    const float s = 1.0f - hardness.load(std::memory_order_relaxed);
    (Accumulate ? shapeAdding : shapeReplacing)(inputs, outputs, 2, sampleFrames, b, k, w, s);
}

void KneecrushEffect::process(float** inputs, float** outputs, int32_t sampleFrames) {
    run<true>(inputs, outputs, sampleFrames);
}

void KneecrushEffect::processReplacing(float** inputs, float** outputs, int32_t sampleFrames) {
    run<false>(inputs, outputs, sampleFrames);
}

void VSTCALLBACK KneecrushEffect::replacingEntry(AEffect* e, float** inputs, float** outputs,
                                                 int32_t sampleFrames) {
    if (e && e->object)
        static_cast<KneecrushEffect*>(static_cast<AudioEffect*>(e->object))
            ->run<false>(inputs, outputs, sampleFrames);
}

void KneecrushEffect::suspend() {}

AudioEffect* createEffectInstance(audioMasterCallback audioMaster) {
    return new KneecrushEffect(audioMaster);
}
