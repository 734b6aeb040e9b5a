// SPDX-License-Identifier: GPL-2.0-or-later
#include "scenario.h"

#include <algorithm>
#include <climits>

#include "floatflags.h"

namespace maruvane::validate {

namespace {

const std::vector<int32_t> kBlockSizes = {1,   2,   3,   7,    16,   61,   64,   128,
                                          256, 441, 512, 1000, 1024, 2048, 4096, 8192};
const std::vector<int32_t> kPrimes = {2,  3,   5,   7,   11,   13,   17,   31,  61,
                                      97, 127, 251, 509, 1021, 2039, 4093, 8191};
const std::vector<float> kSampleRates = {8000.0f,   11025.0f,  16000.0f, 22050.0f, 32000.0f,
                                         44100.0f,  48000.0f,  88200.0f, 96000.0f, 176400.0f,
                                         192000.0f, 352800.0f, 384000.0f};

// A frame count for one call under a declared block size: nothing, less
// than nothing, one, primes, the whole block, anything in between.
int32_t pickFrames(Random& random, int32_t block) {
    const uint32_t roll = random.below(100);
    if (roll < 4) return 0;
    if (roll < 7) return random.chance(0.3) ? INT_MIN : -random.range(1, 100000);
    if (roll < 15) return 1;
    if (roll < 45) {
        std::vector<int32_t> fit;
        for (int32_t prime : kPrimes)
            if (prime <= block) fit.push_back(prime);
        if (!fit.empty()) return random.pick(fit);
    }
    if (roll < 70) return block;
    return random.range(1, block);
}

}  // namespace

float pickSampleRate(Random& random) {
    if (random.chance(0.7)) return random.pick(kSampleRates);
    return static_cast<float>(8000.0 + random.unit() * 376000.0);
}

int32_t pickBlockSize(Random& random) {
    if (random.chance(0.8)) return random.pick(kBlockSizes);
    return random.range(1, kMaxBlock);
}

InputKind pickKind(Random& random, bool nonFinite) {
    if (nonFinite && random.chance(0.3))
        return static_cast<InputKind>(kFiniteKinds +
                                      static_cast<int>(random.below(kAllKinds - kFiniteKinds)));
    static const InputKind weighted[] = {
        InputKind::Silence,   InputKind::Silence, InputKind::Silence,  InputKind::Noise,
        InputKind::Noise,     InputKind::Noise,   InputKind::Noise,    InputKind::Noise,
        InputKind::Square,    InputKind::Square,  InputKind::Sine,     InputKind::Sine,
        InputKind::Sine,      InputKind::Impulse, InputKind::Constant, InputKind::Denormals,
        InputKind::Denormals, InputKind::Tiny,    InputKind::Loud,     InputKind::Loud};
    return weighted[random.below(sizeof weighted / sizeof weighted[0])];
}

ScenarioTotals runScenario(const Plugin& p, const Context& context, uint64_t tag,
                           bool countRealTime,
                           const std::function<void(const CallRecord&)>& after) {
    Random random = Random(context.seed).fork(tag);
    const int32_t params = p.numParams(), programs = p.numPrograms();
    const bool replacing = canReplace(p);
    AudioBuffers buffers(p.numInputs(), p.numOutputs(), kMaxBlock);
    ScenarioTotals totals;
    const int segments = 8 * context.strictness;
    bool running = false, clean = true;
    int32_t block = 1024;
    float rate = 44100.0f;
    dispatchAt(p, 0, effOpen, 0, 0.0f);
    for (int segment = 0; segment < segments; ++segment) {
        const bool nonFinite = segment >= segments * 6 / 10;
        if (running && random.chance(0.8)) {
            dispatchAt(p, 0, effMainsChanged, 0, 0.0f);
            running = false;
        }
        if (random.chance(0.5)) {
            rate = pickSampleRate(random);
            dispatchAt(p, 0, effSetSampleRate, 0, rate);
        }
        if (!running) {  // hosts change the block size only while suspended
            block = pickBlockSize(random);
            dispatchAt(p, 0, effSetBlockSize, block, 0.0f);
        }
        if (programs > 1 && random.chance(0.3))
            dispatchAt(p, 0, effSetProgram,
                       static_cast<intptr_t>(random.below(static_cast<uint32_t>(programs))), 0.0f);
        if (params > 0 && random.chance(0.7)) {
            const int changes = random.range(1, params);
            for (int k = 0; k < changes; ++k)
                setParameterAt(p, 0,
                               static_cast<int32_t>(random.below(static_cast<uint32_t>(params))),
                               parameterValue(random));
        }
        if (!running) {
            dispatchAt(p, 0, effMainsChanged, 1, 0.0f);
            running = true;
        }
        const int calls = random.range(3, 12);
        for (int k = 0; k < calls; ++k) {
            Call call;
            call.replacing = replacing && random.chance(0.6);
            call.frames = pickFrames(random, block);
            call.offset = static_cast<int32_t>(random.below(AudioBuffers::kMaxOffset + 1));
            call.kind = pickKind(random, nonFinite);
            call.inPlace = call.replacing && random.chance(0.15);
            buffers.prepare(call, random);
            const std::string state = format("call %d of segment %d, sample rate %s, block size %d",
                                             k + 1, segment + 1, floatText(rate).c_str(), block);
            RtCounts counts;
            const uint32_t before = floatControl();
            runCall(p, buffers, call, countRealTime ? &counts : nullptr, 0, state.c_str());
            const uint32_t afterControl = floatControl();
            const bool callClean = clean && isFinite(call.kind);
            after(CallRecord{call, buffers, state, callClean, before, afterControl, counts});
            if (!isFinite(call.kind) && call.frames > 0) clean = false;
            ++totals.calls;
            totals.frames += std::max(call.frames, 0);
            if (params > 0 && random.chance(0.3))
                setParameterAt(p, 0,
                               static_cast<int32_t>(random.below(static_cast<uint32_t>(params))),
                               parameterValue(random));
            if (programs > 1 && random.chance(0.05))
                dispatchAt(p, 0, effSetProgram,
                           static_cast<intptr_t>(random.below(static_cast<uint32_t>(programs))),
                           0.0f);
            if (random.chance(0.05)) {  // a rate change while running, as some hosts do
                rate = pickSampleRate(random);
                dispatchAt(p, 0, effSetSampleRate, 0, rate);
            }
            if (random.chance(0.05)) dispatchAt(p, 0, effGetVu, 0, 0.0f);
        }
    }
    if (running) dispatchAt(p, 0, effMainsChanged, 0, 0.0f);
    return totals;
}

Settings randomSettings(const Plugin& p, Random& random) {
    Settings s;
    if (p.numPrograms() > 1)
        s.program = static_cast<int32_t>(random.below(static_cast<uint32_t>(p.numPrograms())));
    for (int32_t i = 0; i < p.numParams(); ++i) s.values.push_back(parameterValue(random));
    s.rate = random.chance(0.5) ? 44100.0f : pickSampleRate(random);
    return s;
}

void applySettings(const Plugin& p, const Settings& s, int32_t block) {
    dispatchAt(p, 0, effOpen, 0, 0.0f);
    dispatchAt(p, 0, effSetSampleRate, 0, s.rate);
    dispatchAt(p, 0, effSetBlockSize, block, 0.0f);
    if (s.program >= 0) dispatchAt(p, 0, effSetProgram, s.program, 0.0f);
    for (size_t i = 0; i < s.values.size(); ++i)
        setParameterAt(p, 0, static_cast<int32_t>(i), s.values[i]);
    dispatchAt(p, 0, effMainsChanged, 1, 0.0f);
}

}  // namespace maruvane::validate
