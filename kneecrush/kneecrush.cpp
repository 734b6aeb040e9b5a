// SPDX-License-Identifier: GPL-2.0-or-later
#include "kneecrush.h"

#include <cstring>

namespace {

const char* const kNames[] = {"Boost", "Knee", "Hardness"};
const char* const kLabels[] = {"Soyuz", "Zorvik", "Proton"};
constexpr int32_t kNumParams = 3;

bool validIndex(int32_t index) { return index >= 0 && index < kNumParams; }

}  // namespace

KneecrushEffect::KneecrushEffect(audioMasterCallback audioMaster)
    : AudioEffect(audioMaster, 1, kNumParams),
      shapeReplacing(kneecrush::shapeReplacing.best()),
      shapeAdding(kneecrush::shapeAdding.best()) {
    setNumInputs(2);
    setNumOutputs(2);
    setUniqueID(fourCharCode('M', 'K', 'n', 'c'));
    canProcessReplacing(true);
    canMono(true);
    copyText(programName, "Maruvane Kneecrush", kProgramNameMax);
}

KneecrushEffect::~KneecrushEffect() = default;

void KneecrushEffect::setParameter(int32_t index, float value) {
    const float v = clampUnit(value);
    switch (index) {
        case 0:
            boost.store(static_cast<float>(static_cast<double>(v) * 10.0f + 1.0f),
                        std::memory_order_relaxed);
            break;
        case 1:
            knee.store(v, std::memory_order_relaxed);
            break;
        case 2:
            hardness.store(v, std::memory_order_relaxed);
            break;
        default:
            break;
    }
}

float KneecrushEffect::getParameter(int32_t index) {
    switch (index) {
        case 0:
            return static_cast<float>(
                (static_cast<double>(boost.load(std::memory_order_relaxed)) - 1.0f) / 10.0f);
        case 1:
            return knee.load(std::memory_order_relaxed);
        case 2:
            return hardness.load(std::memory_order_relaxed);
        default:
            return 0.0f;
    }
}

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

void KneecrushEffect::setProgram(int32_t program) { AudioEffect::setProgram(program); }

// Names longer than a host's program-name buffer holds are cut when set.
void KneecrushEffect::setProgramName(char* name) { copyText(programName, name, kProgramNameMax); }

void KneecrushEffect::getProgramName(char* name) { copyText(name, programName, kProgramNameMax); }

void KneecrushEffect::getParameterLabel(int32_t index, char* label) {
    if (validIndex(index)) copyText(label, kLabels[index], kProgramNameMax);
}

void KneecrushEffect::getParameterDisplay(int32_t index, char* text) {
    switch (index) {
        case 0:
            float2string(boost.load(std::memory_order_relaxed), text);
            break;
        case 1:
            float2string(knee.load(std::memory_order_relaxed), text);
            break;
        case 2:
            float2string(hardness.load(std::memory_order_relaxed), text);
            break;
        default:
            break;
    }
}

void KneecrushEffect::getParameterName(int32_t index, char* text) {
    if (validIndex(index)) copyText(text, kNames[index], kProgramNameMax);
}

void KneecrushEffect::suspend() {}

AudioEffect* createEffectInstance(audioMasterCallback audioMaster) {
    return new KneecrushEffect(audioMaster);
}
