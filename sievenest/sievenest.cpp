// SPDX-License-Identifier: GPL-2.0-or-later
#include "sievenest.h"

#include <algorithm>

using namespace maruvane;
using sievenest::FilterStage;

const EffectInfo SievenestEffect::kInfo = {fourCharCode('M', 'S', 'v', 'n'),
                                           "urn:maruvane:sievenest",
                                           "Sievenest",
                                           "Maruvane",
                                           1,
                                           1,
                                           2,
                                           true,
                                           false};

namespace {

// Where each parameter's value sits in a program record (Type and Smooth
// are swapped there).
constexpr int kProgramSlot[] = {0, 1, 3, 2, 4, 5, 6};

// Samples mixed per pass: the outputs are written after the inputs of the
// pass were read, so processing in place works.
constexpr int32_t kChunk = 256;

// No gain at all shows as a dash and a degree sign.
void decibels(float value, char* text) { numbertext::dB2string(value, text, "   -\xB0   "); }

constexpr Choice kTypeChoices[] = {{0.0f, "LowPass"},
                                   {0.25f, "HighPass"},
                                   {0.5f, "BandPass"},
                                   {0.75f, "Resonant"},
                                   {1.0f, "Thru"}};
constexpr Choice kSlopeChoices[] = {{0.0f, "12"}, {0.25f, "24"}, {0.5f, "36"}, {1.0f, "48"}};

}  // namespace

// Host values are clamped into 0..1 before they reach these mappings (see
// setParameter), and kept in parameterValues before them, so a mapping reads
// the other parameters' values there; the float constants meet them in
// double precision.
void SievenestEffect::setFrequency(SievenestEffect& effect, float v) {
    effect.stages[0].setTargets(v, hostValue<1>(effect));
    for (int32_t s = 1; s < kNumStages; ++s) effect.stages[s].setTargets(v, 0.0f);
}

void SievenestEffect::showFrequency(const SievenestEffect& effect, char* text) {
    float2string(effect.stages[0].displayFrequency(effect.getSampleRate()), text);
}

void SievenestEffect::setResonance(SievenestEffect& effect, float v) {
    effect.stages[0].setTargets(hostValue<0>(effect), v);
}

void SievenestEffect::setSmoothing(SievenestEffect& effect, float v) {
    const int32_t period = static_cast<int32_t>(static_cast<double>(v) * 4000.0f);
    effect.smoothing.store(period, relaxed);
    for (auto& stage : effect.stages) stage.setSmoothingPeriod(period);
}

void SievenestEffect::setType(SievenestEffect& effect, float v) {
    const int32_t type = static_cast<int32_t>(0.5f + 4.0f * static_cast<double>(v));
    effect.typeValue.store(type, relaxed);
    for (auto& stage : effect.stages) stage.setType(type);
}

void SievenestEffect::showType(const SievenestEffect& effect, char* text) {
    copyText(text, effect.stages[0].typeName(), kTextMax);
}

// The stage count, shown as the slope of the cascade.
void SievenestEffect::setSlope(SievenestEffect& effect, float v) {
    effect.stageCount.store(1 + static_cast<int32_t>(0.5f + 3.0f * static_cast<double>(v)),
                            relaxed);
}

void SievenestEffect::showSlope(const SievenestEffect& effect, char* text) {
    long2string(effect.stageCount.load(relaxed) * 12, text);
}

void SievenestEffect::setLevel(SievenestEffect& effect, float v) {
    const float gain = static_cast<float>(2.0f * static_cast<double>(v));
    effect.level.store(gain, relaxed);
    effect.stages[0].setOutputGain(gain);
}

template <int32_t Index>
void SievenestEffect::showHostValue(const SievenestEffect& effect, char* text) {
    float2string(hostValue<Index>(effect), text);
}

// The mix is read from its host value by the audio path.
void SievenestEffect::setNothing(SievenestEffect&, float) {}

const Parameter<SievenestEffect> SievenestEffect::kParameters[kNumParams] = {
    {{"freq", "Freq", "Hz", 0.5f}, setFrequency, hostValue<0>, showFrequency},
    {{"res", "Res", "amount", 0.0f}, setResonance, hostValue<1>, showHostValue<1>},
    {{"smooth", "Smooth", "amount", 0.1f}, setSmoothing, hostValue<2>, showHostValue<2>},
    {choiceInfo("type", "Type", "type", 0.0f, kTypeChoices), setType, hostValue<3>, showType},
    {choiceInfo("cutoff", "Cutoff", "dB/Oct", 0.0f, kSlopeChoices), setSlope, hostValue<4>,
     showSlope},
    {{"dry_wet", "Dry/Wet", "mix", 1.0f}, setNothing, hostValue<5>, showHostValue<5>},
    {{"level", "Level", "dB", 0.5f},
     setLevel,
     hostValue<6>,
     described::text<&SievenestEffect::level, decibels>},
};

// Both programs start as the same settings, the parameters' defaults; each
// keeps the values its parameters are set to while it is current.
const Program<SievenestEffect> SievenestEffect::kPrograms[kNumPrograms] = {{"Init"}, {"Init"}};

template <int32_t Index>
float SievenestEffect::hostValue(const SievenestEffect& effect) {
    return effect.parameterValues[Index].load(relaxed);
}

SievenestEffect::SievenestEffect() : DescribedEffect(kParameters, kPrograms) {
    for (auto& value : parameterValues) value.store(0.0f, std::memory_order_relaxed);
    for (int32_t p = 0; p < kNumPrograms; ++p) {
        for (int32_t index = 0; index < kNumParams; ++index)
            programs[p].values[kProgramSlot[index]].store(kParameters[index].info.defaultValue,
                                                          std::memory_order_relaxed);
        copyText(programs[p].name, kPrograms[p].name, sizeof programs[p].name - 1);
    }
    setProgram(0);
    suspend();
}

SievenestEffect::~SievenestEffect() = default;

// Every parameter keeps its clamped host value, in the current program's
// record too; the audio path hears of the change through the change count.
void SievenestEffect::setParameter(int32_t index, float value) {
    if (!isParameter(index)) return;
    const float v = clampUnit(value);
    parameterValues[index].store(v, std::memory_order_relaxed);
    programs[getProgram()].values[kProgramSlot[index]].store(v, std::memory_order_relaxed);
    DescribedEffect::setParameter(index, v);
    announce();
}

template <int Length>
__attribute__((always_inline)) inline int32_t SievenestEffect::cascade(const float* in,
                                                                       float* mixed, int32_t count,
                                                                       Block& block) {
    // The states live in locals while the samples run so they stay in
    // registers.
    FilterStage::States s0, s1, s2, s3;
    stages[0].loadStates(s0);
    if (Length >= 2) stages[1].loadStates(s1);
    if (Length >= 3) stages[2].loadStates(s2);
    if (Length >= 4) stages[3].loadStates(s3);
    int32_t i = 0;
    for (; i < count; ++i) {
        // The length of the cascade is read for every sample.
        if (stageCount.load(std::memory_order_relaxed) != Length) break;
        const float x = in[i];
        // Stages 1, 2, 3 (as many as are in use), then stage 0.
        float v = x;
        if (Length >= 2) v = stages[1].process(v, s1, block.glide);
        if (Length >= 3) v = stages[2].process(v, s2, block.glide);
        if (Length >= 4) v = stages[3].process(v, s3, block.glide);
        const float y = stages[0].process(v, s0, block.glide);
        block.peak = y > block.peak ? y : block.peak;
        mixed[i] = static_cast<float>(block.wet * y + block.dry * x);
    }
    stages[0].storeStates(s0);
    if (Length >= 2) stages[1].storeStates(s1);
    if (Length >= 3) stages[2].storeStates(s2);
    if (Length >= 4) stages[3].storeStates(s3);
    return i;
}

template <int Length, bool Resonator>
__attribute__((always_inline)) inline int32_t SievenestEffect::cascadeAtRest(const float* in,
                                                                             float* mixed,
                                                                             int32_t count,
                                                                             Block& block) {
    // Taken before the stages are looked at: a change made after this shows
    // in the count and ends the run before the next sample.
    const uint32_t seen = changes.load(std::memory_order_acquire);
    if (stageCount.load(std::memory_order_relaxed) != Length) return 0;
    for (int32_t s = 0; s < Length; ++s)
        if (!stages[s].atRest()) return 0;
    if (stages[0].kernel().hasResonator != Resonator) return 0;
    for (int32_t s = 1; s < Length; ++s)
        if (stages[s].kernel().hasResonator) return 0;

    const FilterStage::Kernel k0 = stages[0].kernel();
    const FilterStage::Kernel k1 = Length >= 2 ? stages[1].kernel() : k0;
    const FilterStage::Kernel k2 = Length >= 3 ? stages[2].kernel() : k0;
    const FilterStage::Kernel k3 = Length >= 4 ? stages[3].kernel() : k0;
    FilterStage::States s0, s1, s2, s3;
    stages[0].loadStates(s0);
    if (Length >= 2) stages[1].loadStates(s1);
    if (Length >= 3) stages[2].loadStates(s2);
    if (Length >= 4) stages[3].loadStates(s3);
    // At rest the stages share nothing but the signal, so the cascade runs
    // as a wavefront: in step t the last stage takes sample t - (Length - 1)
    // from its predecessor's previous step, the one before it sample
    // t - (Length - 2), and so on, the first stage sample t. Each stage
    // still takes its samples in order with its own states, so every output
    // is the same; the stages of one step no longer wait for each other.
    // A change stops the feeding of new samples; the samples already fed
    // run through to the end.
    float pipe[3] = {0.0f, 0.0f, 0.0f};  // latest output of cascade positions 0..2
    int32_t fed = count;
    for (int32_t t = 0;; ++t) {
        // Four stages: once all of them work, the wavefront kernel takes
        // the steps until the block ends or a setting changes.
        if (Length == 4 && t == Length - 1 && t < count) {
            sievenest::Wavefront w{{k1, k2, k3, k0}, {s1, s2, s3, s0}, {pipe[0], pipe[1], pipe[2]},
                                   block.wet,        block.dry,        block.peak};
            const int32_t stopped =
                wavefrontSteps[Resonator](w, in, mixed, t, count, changes, seen);
            s1 = w.states[0];
            s2 = w.states[1];
            s3 = w.states[2];
            s0 = w.states[3];
            for (int32_t p = 0; p < 3; ++p) pipe[p] = w.pipe[p];
            block.peak = w.peak;
            if (stopped < count) fed = stopped;
            t = stopped;
        }
        if (fed == count && t < count && changes.load(std::memory_order_acquire) != seen) fed = t;
        const int32_t last = t - (Length - 1);
        if (last >= fed) break;
        if (last >= 0) {
            const float v = Length >= 2 ? pipe[Length - 2] : in[last];
            const float y = FilterStage::run<Resonator>(k0, v, s0);
            block.peak = y > block.peak ? y : block.peak;
            mixed[last] = static_cast<float>(block.wet * y + block.dry * in[last]);
        }
        if (Length >= 4 && t - 2 >= 0 && t - 2 < fed)
            pipe[2] = FilterStage::run<false>(k3, pipe[1], s3);
        if (Length >= 3 && t - 1 >= 0 && t - 1 < fed)
            pipe[1] = FilterStage::run<false>(k2, pipe[0], s2);
        if (Length >= 2 && t < fed) pipe[0] = FilterStage::run<false>(k1, in[t], s1);
    }
    stages[0].storeStates(s0);
    if (Length >= 2) stages[1].storeStates(s1);
    if (Length >= 3) stages[2].storeStates(s2);
    if (Length >= 4) stages[3].storeStates(s3);
    return fed;
}

template <int Length>
int32_t SievenestEffect::cascadeAtRest(const float* in, float* mixed, int32_t count, Block& block) {
    return stages[0].kernel().hasResonator ? cascadeAtRest<Length, true>(in, mixed, count, block)
                                           : cascadeAtRest<Length, false>(in, mixed, count, block);
}

// The accumulating process is the core's: this into scratch, then added.
void SievenestEffect::processReplacing(float** inputs, float** outputs, int32_t sampleFrames) {
    if (sampleFrames <= 0 || !inputs || !outputs || !inputs[0] || !outputs[0] || !outputs[1])
        return;
    const float* in = inputs[0];
    float* out0 = outputs[0];
    float* out1 = outputs[1];

    Block block;
    block.wet = hostValue<5>(*this);
    block.dry = 1.0 - block.wet;
    block.peak = 0.0f;
    block.glide = counters;

    float mixed[kChunk];
    for (int32_t done = 0; done < sampleFrames;) {
        const int32_t count = std::min(kChunk, sampleFrames - done);
        for (int32_t i = 0; i < count;) {
            const float* chunkIn = in + done + i;
            // A cascade at rest runs the lean loop until something changes;
            // otherwise (gliding, a request to take, a thru or resonator-only
            // type) the full one runs to the end of the chunk.
            const int32_t length = stageCount.load(std::memory_order_relaxed);
            int32_t ran = 0;
            switch (length) {
                case 1:
                    ran = cascadeAtRest<1>(chunkIn, mixed + i, count - i, block);
                    if (ran == 0) ran = cascade<1>(chunkIn, mixed + i, count - i, block);
                    break;
                case 2:
                    ran = cascadeAtRest<2>(chunkIn, mixed + i, count - i, block);
                    if (ran == 0) ran = cascade<2>(chunkIn, mixed + i, count - i, block);
                    break;
                case 3:
                    ran = cascadeAtRest<3>(chunkIn, mixed + i, count - i, block);
                    if (ran == 0) ran = cascade<3>(chunkIn, mixed + i, count - i, block);
                    break;
                default:
                    ran = cascadeAtRest<4>(chunkIn, mixed + i, count - i, block);
                    if (ran == 0) ran = cascade<4>(chunkIn, mixed + i, count - i, block);
                    break;
            }
            i += ran;
        }
        for (int32_t i = 0; i < count; ++i) {
            out0[done + i] = mixed[i];
            out1[done + i] = mixed[i];
        }
        done += count;
    }
    counters = block.glide;

    // Raise the meter; getVu may reset it on another thread meanwhile.
    float current = peak.load(std::memory_order_relaxed);
    while (block.peak > current &&
           !peak.compare_exchange_weak(current, block.peak, std::memory_order_relaxed)) {
    }
}

void SievenestEffect::setProgram(int32_t program) {
    // A host's request reaches here only for an existing program; a direct
    // call with any other number is ignored rather than indexing outside
    // the records.
    if (!isProgram(program)) return;
    DescribedEffect::setProgram(program);
    const SievenestProgram& record = programs[program];
    for (int32_t index = 0; index < kNumParams; ++index)
        setParameter(index, record.values[kProgramSlot[index]].load(std::memory_order_relaxed));
}

// Each program keeps its own name, cut to what its record holds.
SievenestEffect::NameBuffer SievenestEffect::currentProgramName() {
    SievenestProgram& record = programs[getProgram()];
    return {record.name, sizeof record.name};
}

void SievenestEffect::getProgramRecord(int32_t program, float* values, char* name) {
    if (!isProgram(program)) return;
    const SievenestProgram& record = programs[program];
    for (int32_t index = 0; index < kNumParams; ++index)
        values[index] = record.values[kProgramSlot[index]].load(std::memory_order_relaxed);
    copyText(name, record.name, sizeof record.name - 1);
}

// A record takes the values as given, clamped as setParameter clamps them;
// they reach the parameters when the program is selected.
void SievenestEffect::setProgramRecord(int32_t program, const float* values, const char* name) {
    if (!isProgram(program)) return;
    SievenestProgram& record = programs[program];
    for (int32_t index = 0; index < kNumParams; ++index)
        record.values[kProgramSlot[index]].store(clampUnit(values[index]),
                                                 std::memory_order_relaxed);
    copyText(record.name, name, sizeof record.name - 1);
}

float SievenestEffect::getVu() { return peak.exchange(0.0f, std::memory_order_relaxed); }

void SievenestEffect::suspend() {
    for (auto& stage : stages) stage.reset();
    announce();
}

void SievenestEffect::resume() {}

const EffectInfo& maruvane::effectInfo() { return SievenestEffect::kInfo; }

Effect* maruvane::createEffect() { return new SievenestEffect(); }
