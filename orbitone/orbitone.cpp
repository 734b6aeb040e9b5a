// SPDX-License-Identifier: GPL-2.0-or-later
#include "orbitone.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "exactmath.h"
#include "framekernels.h"
#include "wavetables.h"

using namespace maruvane;

const EffectInfo OrbitoneEffect::kInfo = {fourCharCode('M', 'O', 'r', 'b'),
                                          "urn:maruvane:orbitone",
                                          "Orbitone",
                                          "Maruvane",
                                          1,
                                          2,
                                          2,
                                          false,
                                          false};

namespace {

const char* const kModeNames[] = {"Fixed", "LFO", "LEnv"};

// The host values that pick each waveform and each frequency mode.
constexpr Choice kWaveformChoices[] = {
    {0.0f, "Sine"},       {0.125f, "Triangle"}, {0.1875f, "Square"}, {0.25f, "Saw(up)"},
    {0.375f, "Saw(dwn)"}, {0.4375f, "Exp(up)"}, {0.5f, "Exp(dwn)"},  {0.625f, "Rct.Sine"},
    {0.6875f, "Noise"},   {0.75f, "PWM"},       {0.875f, "CPWM"},    {0.9375f, "QuartSq."},
    {1.0f, "Sine^3"}};
static_assert(std::size(kWaveformChoices) == orbitone::waveformCount, "");
constexpr Choice kModeChoices[] = {{0.0f, "Fixed"}, {0.5f, "LFO"}, {1.0f, "LEnv"}};

// No gain at all shows as a dash and a degree sign.
void decibels(float value, char* text) { numbertext::dB2string(value, text, "   -\xB0   "); }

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

// The two-decimal texts below are of a float times 100 or over a power of
// two: at most 38 significant bits, so twoDecimals2string rounds them as the
// C library would. Every text of a host value in 0..1 fits; longer texts of
// values outside that range are cut.

// The host value in percent, as "%5.2f" text.
template <std::atomic<float> OrbitoneEffect::*Field>
void percentText(const OrbitoneEffect& effect, char* text) {
    numbertext::twoDecimals2string(static_cast<double>(described::load<Field>(effect)) * 100.0,
                                   text);
}

// A waveform: the host value as sent, the table it selects and the name of
// that waveform as its text.
template <std::atomic<float> OrbitoneEffect::*Value,
          std::atomic<const float*> OrbitoneEffect::*Table>
constexpr Parameter<OrbitoneEffect> waveformParameter(const char* symbol, const char* name) {
    return {choiceInfo(symbol, name, "Waveform", 0.0f, kWaveformChoices),
            [](OrbitoneEffect& effect, float value) {
                (effect.*Value).store(value, std::memory_order_relaxed);
                (effect.*Table).store(tableForValue(value), std::memory_order_relaxed);
            },
            described::load<Value>,
            [](const OrbitoneEffect& effect, char* text) {
                copyText(text, waveformNameForValue(described::load<Value>(effect)), kTextMax);
            }};
}

// A frequency of 2^(Octaves v) / Divisor Hz: the host value as sent, the
// phase step Derive makes of it, and the frequency as "%5.2f" text.
template <std::atomic<float> OrbitoneEffect::*Value, void (OrbitoneEffect::*Derive)(float),
          int Octaves, int Divisor>
constexpr Parameter<OrbitoneEffect> frequencyParameter(const ParameterInfo& info) {
    return {info,
            [](OrbitoneEffect& effect, float value) {
                (effect.*Value).store(value, std::memory_order_relaxed);
                (effect.*Derive)(value);
            },
            described::load<Value>,
            [](const OrbitoneEffect& effect, char* text) {
                const double power =
                    exactmath::exp2(Octaves * static_cast<double>(described::load<Value>(effect)));
                numbertext::twoDecimals2string(
                    static_cast<double>(static_cast<float>(power)) / Divisor, text);
            }};
}

// Frames per chunk of the audio path (see run).
constexpr int32_t kChunk = 64;

// Index of the lowest and of the highest set bit of a non-zero mask.
int32_t lowestBit(uint64_t bits) { return __builtin_ctzll(bits); }
int32_t highestBit(uint64_t bits) { return 63 - __builtin_clzll(bits); }

// The LFO phase each of n frames reads (read[0..n-1]; read[n] is the phase
// after the last frame): a restart frame reads 0, every other frame the
// phase its predecessor advanced to. Returns the phase after the last frame.
float lfoPhases(float phase, float step, uint64_t restarts, float* read, int32_t n,
                orbitone::PhaseRun& run) {
    float p = phase;
    int32_t j = 0;
    while (j < n) {
        if (restarts & (uint64_t{1} << j)) {
            p = 0.0f;
            run.reset();
        }
        const uint64_t later = j + 1 < 64 ? restarts >> (j + 1) : 0;
        const int32_t next = later ? std::min(n, j + 1 + lowestBit(later)) : n;
        read[j] = p;
        p = orbitone::advancePhasesBy(p, step, read + j + 1, next - j, run);
        j = next;
    }
    return p;
}

// The LFO phase after n frames when no frame reads it: only the frames after
// the last restart count.
float lfoPhaseAfter(float phase, float step, uint64_t restarts, int32_t n,
                    orbitone::PhaseRun& run) {
    if (restarts == 0) return orbitone::skipPhasesBy(phase, step, n, run);
    run.reset();
    const int32_t last = highestBit(restarts);
    return orbitone::skipPhasesBy(0.0f, step, n - last, run);
}

// g = depth (1 - (lfo + 1) lfoOnDepth / 2) in double precision, rounded to float.
inline float depthFor(float lfo, double depth, double lfoOnDepth) {
    return static_cast<float>(depth * (1.0 - (static_cast<double>(lfo) + 1.0) * lfoOnDepth / 2.0));
}

}  // namespace

// Host values are stored as set (values outside 0..1 included; everything
// derived from them is made safe where it is derived).
void OrbitoneEffect::setFreqMode(OrbitoneEffect& effect, float value) {
    effect.freqModeValue.store(value, relaxed);
    effect.freqMode.store(value < 0.34f ? kFixed : (value < 0.67f ? kLfo : kLEnv), relaxed);
}

void OrbitoneEffect::showFreqMode(const OrbitoneEffect& effect, char* text) {
    copyText(text, kModeNames[effect.freqMode.load(relaxed)], kTextMax);
}

const Parameter<OrbitoneEffect> OrbitoneEffect::kParameters[] = {
    waveformParameter<&OrbitoneEffect::modulatorWave, &OrbitoneEffect::modTable>("modulator",
                                                                                 "Modulator"),
    // 2^(14 v) Hz, 1 Hz to 16384 Hz over 0..1.
    frequencyParameter<&OrbitoneEffect::modFreq, &OrbitoneEffect::setModFrequency, 14, 1>(
        {"mod_freq", "Mod freq", "Hz", 0.5f}),
    {{"mod_depth", "Mod depth", "%", 0.5f},
     described::store<&OrbitoneEffect::modDepth>,
     described::load<&OrbitoneEffect::modDepth>,
     percentText<&OrbitoneEffect::modDepth>},
    {choiceInfo("freq_mode", "Freq Mode", "", 0.0f, kModeChoices), setFreqMode,
     described::load<&OrbitoneEffect::freqModeValue>, showFreqMode},
    waveformParameter<&OrbitoneEffect::lfoWave, &OrbitoneEffect::lfoTable>("lfo_wave", "LFO Wave"),
    // 2^(10 v) / 64 Hz, 1/64 Hz to 16 Hz.
    frequencyParameter<&OrbitoneEffect::lfoFreq, &OrbitoneEffect::setLfoFrequency, 10, 64>(
        {"lfo_freq", "LFO Freq", "Hz", 0.5f}),
    {{"lfo2freq", "LFO2Freq", "%", 0.0f},
     described::store<&OrbitoneEffect::lfo2Freq>,
     described::load<&OrbitoneEffect::lfo2Freq>,
     percentText<&OrbitoneEffect::lfo2Freq>},
    {{"lfo2depth", "LFO2Depth", "%", 0.0f},
     described::store<&OrbitoneEffect::lfo2Depth>,
     described::load<&OrbitoneEffect::lfo2Depth>,
     percentText<&OrbitoneEffect::lfo2Depth>},
    {{"thresh", "Thresh", "dB", 0.8f},
     described::store<&OrbitoneEffect::thresh>,
     described::load<&OrbitoneEffect::thresh>,
     described::text<&OrbitoneEffect::thresh, decibels>},
};

const Program<OrbitoneEffect> OrbitoneEffect::kPrograms[] = {{"Orbitone"}};

OrbitoneEffect::OrbitoneEffect()
    : DescribedEffect(kParameters, kPrograms),
      restartMask(orbitone::restartMask.best()),
      applyGain(orbitone::replacingGain.best()),
      addGain(orbitone::addingGain.best()) {
    // Fills the shared tables on the first construction in this library.
    const float* sine = orbitone::waveTableFor(0);
    modTable.store(sine, std::memory_order_relaxed);
    lfoTable.store(sine, std::memory_order_relaxed);
    setModFrequency(modFreq.load(std::memory_order_relaxed));
    setLfoFrequency(lfoFreq.load(std::memory_order_relaxed));
}

OrbitoneEffect::~OrbitoneEffect() = default;

// The phase steps depend on the rate: steps kept from the rate before would
// play every frequency at the wrong pitch (128 Hz shown, 139.32 Hz played at
// 48 kHz for steps made at 44.1 kHz) until the frequency was set again.
void OrbitoneEffect::setSampleRate(float sampleRate) {
    DescribedEffect::setSampleRate(sampleRate);
    setModFrequency(modFreq.load(std::memory_order_relaxed));
    setLfoFrequency(lfoFreq.load(std::memory_order_relaxed));
}

// Modulator frequency 2^(14 v) Hz (1 Hz to 16384 Hz over 0..1) as a phase
// step in table entries per sample at the current sample rate. Values outside
// 0..1, or a sample rate of 0, may give a huge or infinite step; the phase
// rule copes with any step.
void OrbitoneEffect::setModFrequency(float value) {
    const double hertz = exactmath::exp2(14.0 * static_cast<double>(value));
    const double rate = getSampleRate();
    modIncrement.store(static_cast<float>(hertz * orbitone::tableSize / rate),
                       std::memory_order_relaxed);
}

// LFO frequency 2^(10 v) / 64 Hz (1/64 Hz to 16 Hz) as a phase step.
void OrbitoneEffect::setLfoFrequency(float value) {
    const double power = exactmath::exp2(10.0 * static_cast<double>(value));
    const double rate = getSampleRate();
    lfoIncrement.store(static_cast<float>(power * orbitone::tableSize / (rate * 64.0)),
                       std::memory_order_relaxed);
}

// One block. Per frame, in this order: restart the LFO on an input peak
// strictly above the threshold; read the LFO; advance the modulator by
// factor x increment and the LFO by its increment; form the depth
// g = modDepth (1 - (lfo + 1) lfo2Depth / 2) in double precision from the LFO
// value read before its advance; read the modulator at its new phase;
// gain = g w + (1 - g), with g w, 1 - g and the sum each rounded to float;
// multiply both channels by the gain (process adds the product to the output
// in double precision and rounds once).
//
// The frames are taken in chunks, each rule applied to a whole chunk before
// the next: the restarts, the LFO phases and values, the depths, the
// modulator's steps and phases, then the gains and outputs. Every value is
// the one the frame-by-frame order gives (a phase depends only on earlier
// phases, steps and restarts, everything else on its own frame), but most of
// the arithmetic runs several frames at a time.
//
// The settings are read once per block, so a block never mixes old and new
// values of one change; a change made while a block runs reaches the next.
template <int32_t Mode, bool Adding>
void OrbitoneEffect::run(const float* inL, const float* inR, float* outL, float* outR,
                         int32_t frames) {
    const float depth = modDepth.load(std::memory_order_relaxed);
    const double lfoOnDepth = lfo2Depth.load(std::memory_order_relaxed);
    const float lfoOnFreq = lfo2Freq.load(std::memory_order_relaxed);
    const float threshold = thresh.load(std::memory_order_relaxed);
    const float modStep = modIncrement.load(std::memory_order_relaxed);
    const float lfoStep = lfoIncrement.load(std::memory_order_relaxed);
    const float* const modShape = modTable.load(std::memory_order_relaxed);
    const float* const lfoShape = lfoTable.load(std::memory_order_relaxed);
    // With lfo2Depth at 0 (or -0), g is modDepth exactly whatever the LFO reads.
    const bool depthFollowsLfo = lfoOnDepth != 0.0;
    const bool needLfoValues = Mode == kLfo || depthFollowsLfo;

    alignas(16) float lfoRead[kChunk + 1];  // LFO phase each frame reads
    alignas(16) float lfoValue[kChunk];
    alignas(16) float depths[kChunk];
    alignas(16) float modSteps[kChunk];
    alignas(16) float modRead[kChunk];  // modulator phase each frame reads
    alignas(16) float wave[kChunk];

    float mp = modPhase;
    float lp = lfoPhase;
    for (int32_t start = 0; start < frames; start += kChunk) {
        const int32_t n = std::min(kChunk, frames - start);
        const float* const left = inL + start;
        const float* const right = inR + start;

        const uint64_t restarts = restartMask(left, right, threshold, n);
        if (needLfoValues) {
            lp = lfoPhases(lp, lfoStep, restarts, lfoRead, n, lfoRun);
            for (int32_t j = 0; j < n; ++j) lfoValue[j] = orbitone::readTable(lfoShape, lfoRead[j]);
        } else {
            lp = lfoPhaseAfter(lp, lfoStep, restarts, n, lfoRun);
        }
        if (depthFollowsLfo)
            for (int32_t j = 0; j < n; ++j) depths[j] = depthFor(lfoValue[j], depth, lfoOnDepth);
        if constexpr (Mode == kLfo) {
            // process swings the modulator's frequency around zero (with
            // lfo2Freq at 0 it stands still), processReplacing around 1.
            for (int32_t j = 0; j < n; ++j) {
                const float factor =
                    Adding ? lfoValue[j] * lfoOnFreq
                           : static_cast<float>(1.0 + static_cast<double>(lfoValue[j]) * lfoOnFreq);
                modSteps[j] = factor * modStep;
            }
        }

        if constexpr (Mode == kFixed) {
            mp = orbitone::advancePhasesBy(mp, modStep, modRead, n, modRun);  // factor 1
        } else {
            if constexpr (Mode == kLEnv)
                for (int32_t j = 0; j < n; ++j)
                    modSteps[j] = (left[j] + right[j]) * modStep;  // the input drives it
            mp = orbitone::advancePhases(mp, modSteps, modRead, n);
            modRun.reset();  // the phase moved by other steps
        }

        for (int32_t j = 0; j < n; ++j) wave[j] = orbitone::readTable(modShape, modRead[j]);
        (Adding ? addGain : applyGain)(left, right, outL + start, outR + start, wave,
                                       depthFollowsLfo ? depths : nullptr, depth, n);
    }
    modPhase = mp;
    lfoPhase = lp;
}

template <bool Adding>
void OrbitoneEffect::runBlock(float** inputs, float** outputs, int32_t sampleFrames) {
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
    runBlock<true>(inputs, outputs, sampleFrames);
}

void OrbitoneEffect::processReplacing(float** inputs, float** outputs, int32_t sampleFrames) {
    runBlock<false>(inputs, outputs, sampleFrames);
}

const EffectInfo& maruvane::effectInfo() { return OrbitoneEffect::kInfo; }

Effect* maruvane::createEffect() { return new OrbitoneEffect(); }
