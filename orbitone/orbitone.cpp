#include "orbitone.h"

#include <cmath>
#include <cstring>

#include "wavetables.h"

namespace {

constexpr int32_t kNumParams = 9;
const char* const kNames[kNumParams] = {"Modulator", "Mod freq", "Mod depth",
                                        "Freq Mode", "LFO Wave", "LFO Freq",
                                        "LFO2Freq",  "LFO2Depth", "Thresh"};
const char* const kLabels[kNumParams] = {"Waveform", "Hz", "%", "", "Waveform", "Hz", "%", "%",
                                         "dB"};
const char* const kModeNames[] = {"Fixed", "LFO", "LEnv"};

// Value texts are at most eight characters, as VST 2 hosts reserve room for;
// every text of a host value in 0..1 fits, longer texts of values outside
// that range are cut.
constexpr size_t kDisplayMax = 8;

bool validIndex(int32_t index) { return index >= 0 && index < kNumParams; }

// The table a host value selects; a value that names no waveform (negative,
// above about 1.0425, not a number) selects Sine, so a table is always there.
const float* tableForValue(float value) {
    const float* table = orbitone::waveTableFor(orbitone::waveformIndex(value));
    return table ? table : orbitone::waveTableFor(0);
}

// The displayed waveform of a host value: its index clamped to 0..12.
const char* waveformNameForValue(float value) {
    int32_t index = orbitone::waveformIndex(value);
    if (index < 0) index = 0;
    if (index > orbitone::waveformCount - 1) index = orbitone::waveformCount - 1;
    return orbitone::waveformName(index);
}

// The "%5.2f" text of a value: two decimals, right-aligned in five
// characters, a minus sign for negative values (negative zero included).
// Written here rather than with printf so the text does not follow the
// host's locale (a decimal comma) and is the same on every target. The
// decimals are rounded from the exact binary value, a tie to the even
// neighbour, as the C library does. Every value shown here has at most 38
// significant bits, so x * 100 is exact.
void formatTwoDecimals(double x, char* text) {
    char out[32];
    size_t pos = 0;
    if (std::signbit(x)) out[pos++] = '-';
    const double magnitude = std::fabs(x);
    if (std::isnan(x) || std::isinf(x)) {
        const char* word = std::isnan(x) ? "nan" : "inf";
        std::memcpy(out + pos, word, 4);
        pos += 3;
    } else {
        const double scaled = magnitude * 100.0;
        if (!(scaled < 9007199254740992.0)) {  // 2^53: no value in range comes near
            copyText(text, " Huge!  ", kDisplayMax);
            return;
        }
        double hundredths = std::floor(scaled);
        const double rest = scaled - hundredths;  // exact below 2^53
        if (rest > 0.5 || (rest == 0.5 && std::fmod(hundredths, 2.0) != 0.0)) hundredths += 1.0;
        auto n = static_cast<uint64_t>(hundredths);
        char digits[24];
        size_t count = 0;
        do {
            digits[count++] = static_cast<char>('0' + n % 10);
            n /= 10;
        } while (n > 0 || count < 3);  // at least one digit before the point
        while (count > 2) out[pos++] = digits[--count];
        out[pos++] = '.';
        out[pos++] = digits[1];
        out[pos++] = digits[0];
    }
    out[pos] = '\0';
    char padded[40];
    const size_t width = 5;
    const size_t blanks = pos < width ? width - pos : 0;
    std::memset(padded, ' ', blanks);
    std::memcpy(padded + blanks, out, pos + 1);
    copyText(text, padded, kDisplayMax);
}

}  // namespace

OrbitoneEffect::OrbitoneEffect(audioMasterCallback audioMaster)
    : AudioEffect(audioMaster, 1, kNumParams) {
    // Fills the shared tables on the first construction in this library.
    const float* sine = orbitone::waveTableFor(0);
    modTable.store(sine, std::memory_order_relaxed);
    lfoTable.store(sine, std::memory_order_relaxed);
    setModFrequency(modFreq.load(std::memory_order_relaxed));
    setLfoFrequency(lfoFreq.load(std::memory_order_relaxed));
    setNumInputs(2);
    setNumOutputs(2);
    setUniqueID(fourCharCode('M', 'O', 'r', 'b'));
    canMono(true);
    canProcessReplacing(true);
    copyText(programName, "Orbitone", kProgramNameMax);
}

OrbitoneEffect::~OrbitoneEffect() = default;

// Modulator frequency 2^(14 v) Hz (1 Hz to 16384 Hz over 0..1) as a phase
// step in table entries per sample at the current sample rate. Values outside
// 0..1, or a sample rate of 0, may give a huge or infinite step; the phase
// rule copes with any step.
void OrbitoneEffect::setModFrequency(float value) {
    const double hertz = std::pow(2.0, 14.0 * static_cast<double>(value));
    const double rate = getSampleRate();
    modIncrement.store(static_cast<float>(hertz * orbitone::tableSize / rate),
                       std::memory_order_relaxed);
}

// LFO frequency 2^(10 v) / 64 Hz (1/64 Hz to 16 Hz) as a phase step.
void OrbitoneEffect::setLfoFrequency(float value) {
    const double power = std::pow(2.0, 10.0 * static_cast<double>(value));
    const double rate = getSampleRate();
    lfoIncrement.store(static_cast<float>(power * orbitone::tableSize / (rate * 64.0)),
                       std::memory_order_relaxed);
}

void OrbitoneEffect::setParameter(int32_t index, float value) {
    switch (index) {
        case 0:
            modulatorWave.store(value, std::memory_order_relaxed);
            modTable.store(tableForValue(value), std::memory_order_relaxed);
            break;
        case 1:
            modFreq.store(value, std::memory_order_relaxed);
            setModFrequency(value);
            break;
        case 2:
            modDepth.store(value, std::memory_order_relaxed);
            break;
        case 3: {
            freqModeValue.store(value, std::memory_order_relaxed);
            const int32_t mode = value < 0.34f ? kFixed : (value < 0.67f ? kLfo : kLEnv);
            freqMode.store(mode, std::memory_order_relaxed);
            break;
        }
        case 4:
            lfoWave.store(value, std::memory_order_relaxed);
            lfoTable.store(tableForValue(value), std::memory_order_relaxed);
            break;
        case 5:
            lfoFreq.store(value, std::memory_order_relaxed);
            setLfoFrequency(value);
            break;
        case 6:
            lfo2Freq.store(value, std::memory_order_relaxed);
            break;
        case 7:
            lfo2Depth.store(value, std::memory_order_relaxed);
            break;
        case 8:
            thresh.store(value, std::memory_order_relaxed);
            break;
        default:
            break;
    }
}

float OrbitoneEffect::getParameter(int32_t index) {
    switch (index) {
        case 0:
            return modulatorWave.load(std::memory_order_relaxed);
        case 1:
            return modFreq.load(std::memory_order_relaxed);
        case 2:
            return modDepth.load(std::memory_order_relaxed);
        case 3:
            return freqModeValue.load(std::memory_order_relaxed);
        case 4:
            return lfoWave.load(std::memory_order_relaxed);
        case 5:
            return lfoFreq.load(std::memory_order_relaxed);
        case 6:
            return lfo2Freq.load(std::memory_order_relaxed);
        case 7:
            return lfo2Depth.load(std::memory_order_relaxed);
        case 8:
            return thresh.load(std::memory_order_relaxed);
        default:
            return 0.0f;
    }
}

// One block. Per frame, in this order: restart the LFO on an input peak
// strictly above the threshold; read the LFO; advance the modulator by
// factor x increment and the LFO by its increment; form the depth from the
// LFO value read before its advance; read the modulator at its new phase;
// gain = g w + (1 - g), with g w, 1 - g and the sum each rounded to float.
//
// The settings are read once per block, so a block never mixes old and new
// values of one change; a change made while a block runs reaches the next.
template <int32_t Mode, bool Adding>
void OrbitoneEffect::run(const float* inL, const float* inR, float* outL, float* outR,
                         int32_t frames) {
    const double depth = modDepth.load(std::memory_order_relaxed);
    const double lfoOnDepth = lfo2Depth.load(std::memory_order_relaxed);
    const float lfoOnFreq = lfo2Freq.load(std::memory_order_relaxed);
    const float threshold = thresh.load(std::memory_order_relaxed);
    const float modStep = modIncrement.load(std::memory_order_relaxed);
    const float lfoStep = lfoIncrement.load(std::memory_order_relaxed);
    const float* const modShape = modTable.load(std::memory_order_relaxed);
    const float* const lfoShape = lfoTable.load(std::memory_order_relaxed);

    float mp = modPhase;
    float lp = lfoPhase;
    for (int32_t j = 0; j < frames; ++j) {
        // Both samples are read before anything is written: the outputs may
        // be the inputs.
        const float left = inL[j];
        const float right = inR[j];
        if (std::fabs(left) > threshold || std::fabs(right) > threshold) lp = 0.0f;
        const float lfo = orbitone::readTable(lfoShape, lp);

        float step;
        if constexpr (Mode == kFixed) {
            step = modStep;  // factor 1
        } else if constexpr (Mode == kLfo) {
            // process swings the modulator's frequency around zero (with
            // lfo2Freq at 0 it stands still); processReplacing around 1.
            const float factor =
                Adding ? lfo * lfoOnFreq
                       : static_cast<float>(1.0 + static_cast<double>(lfo) * lfoOnFreq);
            step = factor * modStep;
        } else {
            const float factor = left + right;  // the input drives the frequency
            step = factor * modStep;
        }
        mp = orbitone::advancePhase(mp, step);
        lp = orbitone::advancePhase(lp, lfoStep);

        const float g =
            static_cast<float>(depth * (1.0 - (static_cast<double>(lfo) + 1.0) * lfoOnDepth / 2.0));
        const float w = orbitone::readTable(modShape, mp);
        const float gw = g * w;
        const float rest = 1.0f - g;
        const float gain = gw + rest;

        if constexpr (Adding) {
            outL[j] = static_cast<float>(static_cast<double>(gain) * left + outL[j]);
            outR[j] = static_cast<float>(static_cast<double>(gain) * right + outR[j]);
        } else {
            outL[j] = gain * left;
            outR[j] = gain * right;
        }
    }
    modPhase = mp;
    lfoPhase = lp;
}

template <bool Adding>
void OrbitoneEffect::dispatchBlock(float** inputs, float** outputs, int32_t sampleFrames) {
    if (sampleFrames <= 0 || !inputs || !outputs) return;
    const float* inL = inputs[0];
    const float* inR = inputs[1];
    float* outL = outputs[0];
    float* outR = outputs[1];
    if (!inL || !inR || !outL || !outR) return;
    switch (freqMode.load(std::memory_order_relaxed)) {
        case kLfo:
            run<kLfo, Adding>(inL, inR, outL, outR, sampleFrames);
            break;
        case kLEnv:
            run<kLEnv, Adding>(inL, inR, outL, outR, sampleFrames);
            break;
        default:
            run<kFixed, Adding>(inL, inR, outL, outR, sampleFrames);
            break;
    }
}

void OrbitoneEffect::process(float** inputs, float** outputs, int32_t sampleFrames) {
    dispatchBlock<true>(inputs, outputs, sampleFrames);
}

void OrbitoneEffect::processReplacing(float** inputs, float** outputs, int32_t sampleFrames) {
    dispatchBlock<false>(inputs, outputs, sampleFrames);
}

// Names are cut to what a host's program-name buffer holds.
void OrbitoneEffect::setProgramName(char* name) { copyText(programName, name, kProgramNameMax); }

void OrbitoneEffect::getProgramName(char* name) { copyText(name, programName, kProgramNameMax); }

void OrbitoneEffect::getParameterLabel(int32_t index, char* label) {
    if (validIndex(index)) copyText(label, kLabels[index], kProgramNameMax);
}

void OrbitoneEffect::getParameterName(int32_t index, char* text) {
    if (validIndex(index)) copyText(text, kNames[index], kProgramNameMax);
}

void OrbitoneEffect::getParameterDisplay(int32_t index, char* text) {
    switch (index) {
        case 0:
            copyText(text, waveformNameForValue(modulatorWave.load(std::memory_order_relaxed)),
                     kDisplayMax);
            break;
        case 1: {
            const double power =
                std::pow(2.0, 14.0 * static_cast<double>(modFreq.load(std::memory_order_relaxed)));
            formatTwoDecimals(static_cast<float>(power), text);
            break;
        }
        case 2:
            formatTwoDecimals(static_cast<double>(modDepth.load(std::memory_order_relaxed)) * 100.0,
                              text);
            break;
        case 3:
            copyText(text, kModeNames[freqMode.load(std::memory_order_relaxed)], kDisplayMax);
            break;
        case 4:
            copyText(text, waveformNameForValue(lfoWave.load(std::memory_order_relaxed)),
                     kDisplayMax);
            break;
        case 5: {
            const double power =
                std::pow(2.0, 10.0 * static_cast<double>(lfoFreq.load(std::memory_order_relaxed)));
            formatTwoDecimals(static_cast<double>(static_cast<float>(power)) / 64.0, text);
            break;
        }
        case 6:
            formatTwoDecimals(static_cast<double>(lfo2Freq.load(std::memory_order_relaxed)) * 100.0,
                              text);
            break;
        case 7:
            formatTwoDecimals(
                static_cast<double>(lfo2Depth.load(std::memory_order_relaxed)) * 100.0, text);
            break;
        case 8:
            dB2string(thresh.load(std::memory_order_relaxed), text);
            break;
        default:
            break;
    }
}

AudioEffect* createEffectInstance(audioMasterCallback audioMaster) {
    return new OrbitoneEffect(audioMaster);
}
