#include "kneecrush.h"

#include <algorithm>
#include <cfloat>

namespace {

const char* const kNames[] = {"Boost", "Knee", "Hardness"};
const char* const kLabels[] = {"Soyuz", "Zorvik", "Proton"};
constexpr int32_t kNumParams = 3;

bool validIndex(int32_t index) { return index >= 0 && index < kNumParams; }

// One channel of the knee curve. Samples at or below the knee pass as the
// boosted value; above it y = 1 - w^2 / (w + s d) in double precision,
// rounded once to float. The loop has no branches so it vectorises.
template <bool Accumulate>
void shapeChannel(const float* in, float* out, int32_t frames, float boost, float knee, float w,
                  float s) {
    const double wd = w;
    const double sd = s;
    const double ww = wd * wd;
    for (int32_t i = 0; i < frames; ++i) {
        const float a = in[i] * boost;
        const float m = a > 0.0f ? a : -a;
        float d = m - knee;
        // An infinite excess would meet s = 0 as 0 * inf; capping it at the
        // largest float changes no finite result and keeps the hard clip.
        d = d < FLT_MAX ? d : FLT_MAX;
        double den = wd + sd * static_cast<double>(d);
        // den is 0 only when knee and hardness are both 1 (w = s = 0); then
        // w^2 is 0 too and the curve is 1. Any positive floor gives that.
        den = den > DBL_MIN ? den : DBL_MIN;
        const double y = 1.0 - ww / den;
        const float curve = static_cast<float>(a > 0.0f ? y : -y);
        const float result = m > knee ? curve : a;
        if (Accumulate)
            out[i] += result;
        else
            out[i] = result;
    }
}

}  // namespace

KneecrushEffect::KneecrushEffect(audioMasterCallback audioMaster)
    : AudioEffect(audioMaster, 1, kNumParams) {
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
    for (int channel = 0; channel < 2; ++channel) {
        if (inputs[channel] && outputs[channel])
            shapeChannel<Accumulate>(inputs[channel], outputs[channel], sampleFrames, b, k, w, s);
    }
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
