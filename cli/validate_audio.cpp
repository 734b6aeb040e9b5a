// SPDX-License-Identifier: GPL-2.0-or-later
// The steps of `maruvane validate` that process audio: processing abuse,
// real-time rules, threads and the cost of denormals.
#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <climits>
#include <functional>
#include <limits>
#include <thread>

#include "validate_support.h"

namespace maruvane::validate {

namespace {

// ---- a host's processing sequence -------------------------------------------------

constexpr int32_t kMaxBlock = 8192;

const std::vector<int32_t> kBlockSizes = {1, 2, 3, 7, 16, 61, 64, 128, 256, 441, 512, 1000, 1024, 2048, 4096, 8192};
const std::vector<int32_t> kPrimes = {2, 3, 5, 7, 11, 13, 17, 31, 61, 97, 127, 251, 509, 1021, 2039, 4093, 8191};
const std::vector<float> kSampleRates = {8000.0f,  11025.0f, 16000.0f,  22050.0f,  32000.0f,  44100.0f, 48000.0f,
                                         88200.0f, 96000.0f, 176400.0f, 192000.0f, 352800.0f, 384000.0f};

float pickSampleRate(Random& random) {
    if (random.chance(0.7)) return random.pick(kSampleRates);
    return static_cast<float>(8000.0 + random.unit() * 376000.0);
}

int32_t pickBlockSize(Random& random) {
    if (random.chance(0.8)) return random.pick(kBlockSizes);
    return random.range(1, kMaxBlock);
}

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

InputKind pickKind(Random& random, bool nonFinite) {
    if (nonFinite && random.chance(0.3))
        return static_cast<InputKind>(kFiniteKinds + static_cast<int>(random.below(kAllKinds - kFiniteKinds)));
    static const InputKind weighted[] = {
        InputKind::Silence,  InputKind::Silence,  InputKind::Silence, InputKind::Noise,   InputKind::Noise,
        InputKind::Noise,    InputKind::Noise,    InputKind::Noise,   InputKind::Square,  InputKind::Square,
        InputKind::Sine,     InputKind::Sine,     InputKind::Sine,    InputKind::Impulse, InputKind::Constant,
        InputKind::Denormals, InputKind::Denormals, InputKind::Tiny,  InputKind::Loud,    InputKind::Loud};
    return weighted[random.below(sizeof weighted / sizeof weighted[0])];
}

bool canReplace(const Plugin& p) {
    return (p.effect()->flags & effFlagsCanReplacing) && p.effect()->processReplacing;
}

void dispatchAt(const Plugin& p, int slot, int32_t opcode, intptr_t value, float opt) {
    crumb(slot, "dispatcher(%s, index 0, value %" PRIdPTR ", ptr null, opt %s)", opcodeName(opcode).c_str(), value,
          floatText(opt).c_str());
    p.dispatch(opcode, 0, value, nullptr, opt);
    callReturned(slot);
}

void setParameterAt(const Plugin& p, int slot, int32_t index, float value) {
    crumb(slot, "setParameter(%d, %s)", index, floatText(value).c_str());
    p.setParameter(index, value);
    callReturned(slot);
}

// One processing call and what surrounded it.
struct CallRecord {
    const Call& call;
    AudioBuffers& buffers;
    const std::string& state;  // host state and position in the sequence
    bool clean;                // the effect has seen finite input only, and so has this call
    uint32_t controlBefore, controlAfter;
    const RtCounts& counts;
};

struct ScenarioTotals {
    long calls = 0;
    long long frames = 0;
};

// The host's sequence for a seed: segments of suspend, sample rate, block
// size, program and parameter changes and resume, each followed by
// processing calls of every size and kind, with more parameter changes in
// between. Non-finite input comes only in the last part, so most calls can
// be checked for finite output. `after` sees every call.
ScenarioTotals runScenario(const Plugin& p, const Context& context, uint64_t tag, bool countRealTime,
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
            dispatchAt(p, 0, effSetProgram, static_cast<intptr_t>(random.below(static_cast<uint32_t>(programs))), 0.0f);
        if (params > 0 && random.chance(0.7)) {
            const int changes = random.range(1, params);
            for (int k = 0; k < changes; ++k)
                setParameterAt(p, 0, static_cast<int32_t>(random.below(static_cast<uint32_t>(params))),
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
            const std::string state = format("call %d of segment %d, sample rate %s, block size %d", k + 1,
                                             segment + 1, floatText(rate).c_str(), block);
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
                setParameterAt(p, 0, static_cast<int32_t>(random.below(static_cast<uint32_t>(params))),
                               parameterValue(random));
            if (programs > 1 && random.chance(0.05))
                dispatchAt(p, 0, effSetProgram, static_cast<intptr_t>(random.below(static_cast<uint32_t>(programs))),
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

// ---- output from nothing ------------------------------------------------------------

struct NothingTally {
    int checked = 0, stateful = 0, unresponsive = 0;
};

// Random settings, applied the same way to each instance.
struct Settings {
    int32_t program = -1;
    std::vector<float> values;
    float rate = 44100.0f;
    std::string describe() const {
        std::string text = format("sample rate %s", floatText(rate).c_str());
        if (program >= 0) text += format(", program %d", program);
        text += ", parameters";
        for (float v : values) text += " " + floatText(v);
        return text;
    }
};

Settings randomSettings(const Plugin& p, Random& random) {
    Settings s;
    if (p.numPrograms() > 1) s.program = static_cast<int32_t>(random.below(static_cast<uint32_t>(p.numPrograms())));
    for (int32_t i = 0; i < p.numParams(); ++i) s.values.push_back(parameterValue(random));
    s.rate = random.chance(0.5) ? 44100.0f : pickSampleRate(random);
    return s;
}

void applySettings(const Plugin& p, const Settings& s, int32_t block) {
    dispatchAt(p, 0, effOpen, 0, 0.0f);
    dispatchAt(p, 0, effSetSampleRate, 0, s.rate);
    dispatchAt(p, 0, effSetBlockSize, block, 0.0f);
    if (s.program >= 0) dispatchAt(p, 0, effSetProgram, s.program, 0.0f);
    for (size_t i = 0; i < s.values.size(); ++i) setParameterAt(p, 0, static_cast<int32_t>(i), s.values[i]);
    dispatchAt(p, 0, effMainsChanged, 1, 0.0f);
}

// The outputs of one call of `frames` frames fed `input` on every channel.
std::vector<std::vector<float>> processBlock(const Plugin& p, const std::vector<float>& input, const char* what) {
    const int32_t frames = static_cast<int32_t>(input.size());
    std::vector<std::vector<float>> in(static_cast<size_t>(std::max(p.numInputs(), 1)), input);
    std::vector<std::vector<float>> out(static_cast<size_t>(std::max(p.numOutputs(), 1)),
                                        std::vector<float>(input.size(), 0.0f));
    std::vector<float*> inPtr, outPtr;
    for (auto& c : in) inPtr.push_back(c.data());
    for (auto& c : out) outPtr.push_back(c.data());
    crumb(0, "%s(%d frames, %s)", canReplace(p) ? "processReplacing" : "process", frames, what);
    if (canReplace(p))
        p.processReplacing(inPtr.data(), outPtr.data(), frames);
    else
        p.process(inPtr.data(), outPtr.data(), frames);
    callReturned(0);
    out.resize(static_cast<size_t>(std::max(p.numOutputs(), 0)));
    return out;
}

bool sameBits(const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b) {
    if (a.size() != b.size()) return false;
    for (size_t c = 0; c < a.size(); ++c)
        if (a[c].size() != b[c].size() ||
            (!a[c].empty() && std::memcmp(a[c].data(), b[c].data(), a[c].size() * sizeof(float)) != 0))
            return false;
    return true;
}

std::vector<float> noiseBlock(Random& random, int32_t frames, InputKind kind = InputKind::Noise) {
    std::vector<float> block(static_cast<size_t>(frames));
    fillInput(block.data(), frames, kind, random);
    return block;
}

// The same sample for a listener: equal bits, or zeros of either sign.
bool sameSample(float a, float b) {
    uint32_t x, y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y || (a == 0.0f && b == 0.0f);
}

// Whether silence gives "nothing": decided per setting from what can be
// seen. A plug-in whose output for a block does not depend on what came
// before (the same noise block gives the same bits after other noise) and
// does follow its input (two different blocks give different output) has
// no state worth the name; for it, silence after loud input and a
// suspend/resume must give what silence gives a fresh instance, the same
// value at every frame. Settings under which the output depends on the
// past, or does not follow the input, are counted and skipped. The noise
// in between lasts a prime number of frames, so that a periodic state (an
// oscillator) does not come back to the same phase by chance.
void checkNothingFromNothing(const PluginLibrary& library, const Context& context, Random& random,
                             NothingTally& tally) {
    constexpr int32_t kFrames = 1024, kBetween = 997;
    const int trials = 2 + context.strictness;
    for (int t = 0; t < trials; ++t) {
        auto a = newEffect(library);
        const Settings settings = randomSettings(*a, random);
        applySettings(*a, settings, kFrames);
        const std::vector<float> n1 = noiseBlock(random, kFrames), n2 = noiseBlock(random, kBetween);
        const auto o1 = processBlock(*a, n1, "noise block A");
        const auto o2 = processBlock(*a, n2, "noise block B");
        const auto o1Again = processBlock(*a, n1, "noise block A again");
        if (!sameBits(o1, o1Again)) {
            ++tally.stateful;
            continue;
        }
        bool follows = false;  // the two noise blocks give different output
        for (size_t c = 0; c < o1.size() && !follows; ++c)
            follows = std::memcmp(o1[c].data(), o2[c].data(), o2[c].size() * sizeof(float)) != 0;
        if (!follows) {
            ++tally.unresponsive;
            continue;
        }
        processBlock(*a, noiseBlock(random, kFrames, InputKind::Loud), "loud noise");
        dispatchAt(*a, 0, effMainsChanged, 0, 0.0f);
        dispatchAt(*a, 0, effMainsChanged, 1, 0.0f);
        const std::vector<float> silence(kFrames, 0.0f);
        const auto afterLoud = processBlock(*a, silence, "silence after loud input and a suspend/resume");
        auto b = newEffect(library);
        applySettings(*b, settings, kFrames);
        const auto fresh = processBlock(*b, silence, "silence on a fresh instance");
        for (size_t c = 0; c < afterLoud.size(); ++c)
            for (size_t i = 0; i < afterLoud[c].size(); ++i) {
                if (!sameSample(afterLoud[c][i], fresh[c][i]) || !sameSample(fresh[c][i], fresh[c][0])) {
                    convention("output-from-nothing", true,
                               "output from nothing: with %s, an effect whose output shows no memory of earlier "
                               "input gave %s at output %zu frame %zu for silence after loud input and a "
                               "suspend/resume, where a fresh instance gives %s (and %s at frame 0)",
                               settings.describe().c_str(), sampleText(afterLoud[c][i]).c_str(), c, i,
                               sampleText(fresh[c][i]).c_str(), sampleText(fresh[c][0]).c_str());
                    c = afterLoud.size();  // one finding per setting is enough
                    break;
                }
            }
        ++tally.checked;
    }
}

}  // namespace

// ---- step 4: processing ------------------------------------------------------------------

StepResult stepProcessing(const Context& context) {
    auto library = openLibrary(context);
    std::vector<uint64_t> hashes;
    std::vector<std::string> states;
    ScenarioTotals totals;
    {
        auto plugin = newEffect(*library);
        totals = runScenario(*plugin, context, 4, false, [&](const CallRecord& r) {
            const std::string problem = r.buffers.check(r.call);
            if (!problem.empty())
                failStep("%s, %s: %s", r.call.describe().c_str(), r.state.c_str(), problem.c_str());
            if (r.controlAfter != r.controlBefore)
                failStep("%s, %s: changed the floating-point control register from 0x%04X to 0x%04X and left it so",
                         r.call.describe().c_str(), r.state.c_str(), r.controlBefore, r.controlAfter);
            std::string where;
            if (r.clean && !r.buffers.outputsFinite(r.call, where))
                failStep("%s, %s: %s from finite input (the effect had seen finite input only)",
                         r.call.describe().c_str(), r.state.c_str(), where.c_str());
            hashes.push_back(r.buffers.outputHash(r.call));
            states.push_back(r.call.describe() + ", " + r.state);
        });
    }
    // The same seed on a fresh instance gives the same bits.
    {
        auto plugin = newEffect(*library);
        size_t k = 0;
        runScenario(*plugin, context, 4, false, [&](const CallRecord& r) {
            if (k >= hashes.size() || r.buffers.outputHash(r.call) != hashes[k])
                failStep("not deterministic: the same calls on a second fresh instance gave other output bits, "
                         "first at %s",
                         k < states.size() ? states[k].c_str() : r.state.c_str());
            ++k;
        });
    }
    Random random = Random(context.seed).fork(40);
    NothingTally tally;
    checkNothingFromNothing(*library, context, random, tally);
    std::string nothing;
    const int trials = tally.checked + tally.stateful + tally.unresponsive;
    if (tally.checked > 0)
        nothing = format("silence gives what it gives a fresh instance under %d of %d random settings "
                         "(others: %d with memory of earlier input, %d not following the input)",
                         tally.checked, trials, tally.stateful, tally.unresponsive);
    else
        nothing = format("no-output-from-nothing check skipped: under all %d random settings the output depended "
                         "on earlier input (%d) or did not follow the input (%d), so the plug-in keeps state",
                         trials, tally.stateful, tally.unresponsive);
    return {Outcome::Pass,
            format("%ld calls, %lld frames (block sizes to %d, 0 and negative counts, sample rates 8000 to 384000, "
                   "suspend/resume, process and processReplacing, in place, silence, noise, denormals, +-inf, NaN): "
                   "guards intact, inputs untouched, every output written, finite from finite input, control "
                   "register kept, same bits from a fresh instance; %s",
                   totals.calls, totals.frames, kMaxBlock, nothing.c_str())};
}

// ---- step 5: real time ---------------------------------------------------------------------

namespace {

// Hammers the effect with parameter, program, text, meter and (now and
// then) sample-rate calls from the step's main thread until `stop`, as a
// host's interface thread does.
void controlThreadWork(const Plugin& p, Random random, const std::atomic<bool>& stop, long& operations,
                       std::string& failure) {
    const int32_t params = p.numParams(), programs = p.numPrograms();
    GuardedText text(64), name(kTextMax + 1);
    std::vector<char> newName(kTextMax + 1);
    while (!stop.load(std::memory_order_relaxed)) {
        for (int32_t i = 0; i < params && failure.empty(); ++i) {
            const float value = parameterValue(random);
            crumb(0, "setParameter(%d, %s) while the other thread processes", i, floatText(value).c_str());
            p.setParameter(i, value);
            crumb(0, "getParameter(%d) while the other thread processes", i);
            (void)p.getParameter(i);
            for (int32_t opcode : {effGetParamDisplay, effGetParamName, effGetParamLabel}) {
                text.fill(0);
                crumb(0, "dispatcher(%s, index %d, ptr <64-byte buffer>) while the other thread processes",
                      opcodeName(opcode).c_str(), i);
                p.dispatch(opcode, i, 0, text.data());
                const std::string damage = text.guardDamage();
                std::string s;
                if (!damage.empty() || !text.terminatedText(s)) {
                    failure = format("%s for parameter %d while the other thread processes: %s",
                                     opcodeName(opcode).c_str(), i, damage.empty() ? "not terminated" : damage.c_str());
                    return;
                }
            }
            operations += 5;
        }
        if (programs > 1 && random.chance(0.1)) {
            const intptr_t program = static_cast<intptr_t>(random.below(static_cast<uint32_t>(programs)));
            crumb(0, "dispatcher(effSetProgram (2), value %" PRIdPTR ") while the other thread processes", program);
            p.dispatch(effSetProgram, 0, program);
        }
        if (programs > 0 && random.chance(0.05)) {
            const size_t length = random.below(kTextMax + 1);
            for (size_t k = 0; k < length; ++k) newName[k] = static_cast<char>('a' + random.below(26));
            newName[length] = '\0';
            crumb(0, "dispatcher(effSetProgramName (4), \"%s\") while the other thread processes", newName.data());
            p.dispatch(effSetProgramName, 0, 0, newName.data());
        }
        if (programs > 0) {
            name.fill(0);
            crumb(0, "dispatcher(effGetProgramName (5), ptr <25-byte buffer>) while the other thread processes");
            p.dispatch(effGetProgramName, 0, 0, name.data());
            const std::string damage = name.guardDamage();
            std::string s;
            if (failure.empty() && (!damage.empty() || !name.terminatedText(s)))
                failure = "effGetProgramName while the other thread processes: " +
                          (damage.empty() ? std::string("not terminated") : damage);
        }
        if (random.chance(0.02)) {  // hosts may move the rate while running; the effect must cope
            const float rate = pickSampleRate(random);
            crumb(0, "dispatcher(effSetSampleRate (10), opt %s) while the other thread processes",
                  floatText(rate).c_str());
            p.dispatch(effSetSampleRate, 0, 0, nullptr, rate);
        }
        crumb(0, "dispatcher(effGetVu (9)) while the other thread processes");
        (void)p.dispatch(effGetVu);
        callReturned(0);
        operations += 3;
        if (!failure.empty()) return;
    }
}

// Processes on a second thread until `stop` (or `seconds` have passed when
// `seconds` > 0), checking buffers and finite output and, with `counts`,
// the real-time rules.
void audioThreadWork(const Plugin& p, Random random, std::atomic<bool>& stop, double seconds, bool countRealTime,
                     long& calls, std::string& failure) {
    constexpr int32_t kBlock = 512;
    AudioBuffers buffers(p.numInputs(), p.numOutputs(), kBlock);
    const bool replacing = canReplace(p);
    const auto start = std::chrono::steady_clock::now();
    while (!stop.load(std::memory_order_relaxed)) {
        if (seconds > 0.0 && secondsSince(start) > seconds) break;
        Call call;
        call.replacing = replacing && random.chance(0.6);
        call.frames = random.chance(0.5) ? kBlock : random.range(1, kBlock);
        call.offset = static_cast<int32_t>(random.below(AudioBuffers::kMaxOffset + 1));
        call.kind = pickKind(random, false);
        buffers.prepare(call, random);
        RtCounts counts;
        runCall(p, buffers, call, countRealTime ? &counts : nullptr, 1,
                "while the other thread sets parameters and reads texts");
        ++calls;
        if (countRealTime && counts.any()) {
            failure = format("%s during %s while the other thread sets parameters and reads texts",
                             counts.describe().c_str(), call.describe().c_str());
            break;
        }
        std::string problem = buffers.check(call);
        if (problem.empty() && !buffers.outputsFinite(call, problem)) problem += " from finite input";
        if (!problem.empty()) {
            failure = format("%s while the other thread sets parameters and reads texts: %s", call.describe().c_str(),
                             problem.c_str());
            break;
        }
    }
    stop.store(true, std::memory_order_relaxed);
}

// Opens, uses and closes further instances until `stop`, as a host does
// when the user adds plug-ins while others play: whatever instances share
// (tables filled at construction, say) must stand that.
void instanceThreadWork(const PluginLibrary& library, Random random, const std::atomic<bool>& stop, long& instances,
                        std::string& failure) {
    constexpr int32_t kBlock = 256;
    while (!stop.load(std::memory_order_relaxed)) {
        std::string error;
        crumb(2, "main(host) while other instances run");
        std::unique_ptr<Plugin> other = Plugin::create(library, error, validatorHost);
        callReturned(2);
        if (!other) {
            failure = "while other instances run: " + error;
            return;
        }
        const Plugin& p = *other;
        dispatchAt(p, 2, effOpen, 0, 0.0f);
        dispatchAt(p, 2, effSetSampleRate, 0, 48000.0f);
        dispatchAt(p, 2, effSetBlockSize, kBlock, 0.0f);
        for (int32_t i = 0; i < p.numParams(); ++i) setParameterAt(p, 2, i, parameterValue(random));
        dispatchAt(p, 2, effMainsChanged, 1, 0.0f);
        AudioBuffers buffers(p.numInputs(), p.numOutputs(), kBlock);
        for (int block = 0; block < 4; ++block) {
            Call call;
            call.replacing = canReplace(p);
            call.frames = kBlock;
            call.kind = InputKind::Noise;
            buffers.prepare(call, random);
            runCall(p, buffers, call, nullptr, 2, "on a further instance while other instances run");
            std::string problem = buffers.check(call);
            if (problem.empty() && !buffers.outputsFinite(call, problem)) problem += " from finite input";
            if (!problem.empty()) {
                failure = format("%s on a further instance while another one runs: %s", call.describe().c_str(),
                                 problem.c_str());
                return;
            }
        }
        dispatchAt(p, 2, effMainsChanged, 0, 0.0f);
        crumb(2, "dispatcher(effClose (1)) while other instances run");
        other.reset();
        callReturned(2);
        ++instances;
    }
}

struct ThreadRun {
    long calls = 0, operations = 0, instances = 0;
};

// The effect processes on a second thread for `seconds` while this thread
// sets parameters and reads texts and, with `library`, a third thread opens,
// uses and closes further instances.
ThreadRun runThreads(const Plugin& p, const Context& context, uint64_t tag, double seconds, bool countRealTime,
                     const PluginLibrary* library = nullptr) {
    Random random = Random(context.seed).fork(tag);
    dispatchAt(p, 0, effOpen, 0, 0.0f);
    dispatchAt(p, 0, effSetSampleRate, 0, 44100.0f);
    dispatchAt(p, 0, effSetBlockSize, 512, 0.0f);
    dispatchAt(p, 0, effMainsChanged, 1, 0.0f);
    std::atomic<bool> stop{false};
    ThreadRun run;
    std::string audioFailure, controlFailure, instanceFailure;
    std::thread audio([&, audioRandom = random.fork(1)] {
        audioThreadWork(p, audioRandom, stop, seconds, countRealTime, run.calls, audioFailure);
    });
    std::thread instances;
    if (library)
        instances = std::thread([&, instanceRandom = random.fork(3)] {
            instanceThreadWork(*library, instanceRandom, stop, run.instances, instanceFailure);
        });
    controlThreadWork(p, random.fork(2), stop, run.operations, controlFailure);
    stop.store(true);
    audio.join();
    if (instances.joinable()) instances.join();
    if (!audioFailure.empty()) failStep("%s", audioFailure.c_str());
    if (!controlFailure.empty()) failStep("%s", controlFailure.c_str());
    if (!instanceFailure.empty()) failStep("%s", instanceFailure.c_str());
    dispatchAt(p, 0, effMainsChanged, 0, 0.0f);
    return run;
}

}  // namespace

StepResult stepRealTime(const Context& context) {
#ifdef _WIN32
    return {Outcome::Skip, "not counted on Windows"};
#else
    RtMonitor& monitor = RtMonitor::instance();
    if (monitor.kind() == RtMonitor::Kind::None) return {Outcome::Skip, monitor.description()};
    auto library = openLibrary(context);
    ScenarioTotals totals;
    {
        auto plugin = newEffect(*library);
        totals = runScenario(*plugin, context, 5, true, [&](const CallRecord& r) {
            if (r.counts.any())
                failStep("%s during %s, %s", r.counts.describe().c_str(), r.call.describe().c_str(), r.state.c_str());
        });
    }
    auto plugin = newEffect(*library);
    const ThreadRun run = runThreads(*plugin, context, 50, std::max(0.1, context.seconds / 4.0), true);
    const char* what = monitor.countsLocksAndSystemCalls() ? "no allocation, free, lock or system call"
                                                           : "no allocation or free";
    return {Outcome::Pass, format("%ld processing calls (%lld frames) after every kind of host call, and %ld while "
                                  "another thread set parameters: %s (%s)",
                                  totals.calls, totals.frames, run.calls, what, monitor.description().c_str())};
#endif
}

// ---- step 6: threads ---------------------------------------------------------------------

StepResult stepThreads(const Context& context) {
    auto library = openLibrary(context);
    auto plugin = newEffect(*library);
    const ThreadRun run = runThreads(*plugin, context, 6, context.seconds, false, library.get());
    return {Outcome::Pass,
            format("%.1f s: %ld processing calls on one thread, %ld parameter, program, text and rate calls on "
                   "another, %ld further instances opened, used and closed on a third: no crash, guards intact, finite "
                   "output%s",
                   context.seconds, run.calls, run.operations, run.instances,
                   sanitizedBuild() ? ", no sanitizer report" : "")};
}

// ---- step 7: denormals ---------------------------------------------------------------------

namespace {

constexpr int32_t kDenormalBlock = 256, kDenormalWindow = 4096, kDenormalRate = 44100;
constexpr int kDenormalWindows = kDenormalRate / kDenormalWindow;  // about a second

// One run on a fresh instance: a quarter second of loud noise, then about
// a second of `second` input, timed per window of kDenormalWindow frames;
// each window's time goes into `best` where it is lower. Returns the first
// window in which the processor saw a denormal operand, or -1.
int timeWindows(const PluginLibrary& library, const std::function<void(const Plugin&)>& settle, InputKind second,
                const std::vector<float>& loud, const std::vector<float>& quiet, std::vector<double>& best) {
    constexpr int kLeadBlocks = kDenormalRate / 4 / kDenormalBlock;
    constexpr int kSourceBlocks = 64;
    auto p = newEffect(library);
    settle(*p);
    std::vector<std::vector<float>> out(static_cast<size_t>(std::max(p->numOutputs(), 1)),
                                        std::vector<float>(kDenormalBlock));
    std::vector<float*> inPtr, outPtr;
    for (auto& c : out) outPtr.push_back(c.data());
    const bool replacing = canReplace(*p);
    auto run = [&](const std::vector<float>& source, int block) {
        inPtr.assign(static_cast<size_t>(std::max(p->numInputs(), 1)),
                     const_cast<float*>(source.data()) + (block % kSourceBlocks) * kDenormalBlock);
        if (replacing)
            p->processReplacing(inPtr.data(), outPtr.data(), kDenormalBlock);
        else
            p->process(inPtr.data(), outPtr.data(), kDenormalBlock);
    };
    crumb(0, "processReplacing(%d frames, loud noise) before the timed second", kDenormalBlock);
    for (int b = 0; b < kLeadBlocks; ++b) run(loud, b);
    crumb(0, "processReplacing(%d frames, %s) in the timed second after loud input", kDenormalBlock, kindName(second));
    const std::vector<float>& source = second == InputKind::Noise ? loud : quiet;
    constexpr int kBlocksPerWindow = kDenormalWindow / kDenormalBlock;
    int denormalWindow = -1;
    clearFloatFlags();
    for (int w = 0; w < kDenormalWindows; ++w) {
        const auto start = std::chrono::steady_clock::now();
        for (int b = 0; b < kBlocksPerWindow; ++b) run(source, kLeadBlocks + w * kBlocksPerWindow + b);
        best[static_cast<size_t>(w)] = std::min(best[static_cast<size_t>(w)], secondsSince(start));
        if (denormalWindow < 0 && denormalOperandSeen()) denormalWindow = w;
    }
    callReturned(0);
    return denormalWindow;
}

}  // namespace

StepResult stepDenormals(const Context& context) {
    // Timings under sanitizers say nothing about the plain build; the
    // processor's denormal flag still does.
    const bool timed = !sanitizedBuild();
    if (!timed && !floatFlagsReadable())
        return {Outcome::Skip, "timings under sanitizers say nothing about the plain build"};
    auto library = openLibrary(context);
    Random random = Random(context.seed).fork(7);
    const int repeats = 3 + context.strictness / 2;

    struct Case {
        std::string name;
        std::function<void(const Plugin&)> settle;
    };
    std::vector<Case> cases;
    auto base = [](const Plugin& p) {
        p.dispatch(effOpen);
        p.dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
        p.dispatch(effSetBlockSize, 0, 256);
    };
    auto resume = [](const Plugin& p) { p.dispatch(effMainsChanged, 0, 1); };
    cases.push_back({"the settings after construction", [=](const Plugin& p) { base(p); resume(p); }});
    int32_t programs = 0;
    {
        auto probe = newEffect(*library);
        programs = std::min(probe->numPrograms(), 8);
        for (int k = 0; k < context.strictness / 3; ++k) {
            // Host values that are themselves denormal would put denormals on
            // the audio path whatever the input; this step is about the input.
            Settings s = randomSettings(*probe, random);
            for (float& v : s.values)
                if (v != 0.0f && std::fabs(v) < std::numeric_limits<float>::min()) v = 0.0f;
            cases.push_back({"random settings (" + s.describe() + ")", [=](const Plugin& p) {
                                 base(p);
                                 p.dispatch(effSetSampleRate, 0, 0, nullptr, s.rate);
                                 if (s.program >= 0) p.dispatch(effSetProgram, 0, s.program);
                                 for (size_t i = 0; i < s.values.size(); ++i)
                                     p.setParameter(static_cast<int32_t>(i), s.values[i]);
                                 resume(p);
                             }});
        }
    }
    for (int32_t program = 1; program < programs; ++program)
        cases.push_back({format("program %d", program), [=](const Plugin& p) {
                             base(p);
                             p.dispatch(effSetProgram, 0, program);
                             resume(p);
                         }});

    double worst = 0.0;
    std::string worstCase;
    uint64_t caseNumber = 0;
    for (const Case& c : cases) {
        Random timing = random.fork(++caseNumber);
        // Both inputs take turns, so a busy moment of the machine hits both
        // alike; the best time of each window counts.
        std::vector<float> loudInput(kDenormalBlock * 64), quietInput(kDenormalBlock * 64);
        fillInput(loudInput.data(), static_cast<int32_t>(loudInput.size()), InputKind::Noise, timing);
        fillInput(quietInput.data(), static_cast<int32_t>(quietInput.size()), InputKind::Silence, timing);
        std::vector<double> loud(kDenormalWindows, 1e30), silent(kDenormalWindows, 1e30);
        int denormalWindow = -1;
        for (int r = 0; r < repeats; ++r) {
            timeWindows(*library, c.settle, InputKind::Noise, loudInput, quietInput, loud);
            const int seen = timeWindows(*library, c.settle, InputKind::Silence, loudInput, quietInput, silent);
            if (denormalWindow < 0) denormalWindow = seen;
        }
        for (size_t w = 0; w < loud.size(); ++w) {
            const double ratio = silent[w] / std::max(loud[w], 1e-9);
            if (ratio > worst) {
                worst = ratio;
                worstCase = format("%s, frames %zu to %zu after the switch", c.name.c_str(), w * kDenormalWindow,
                                   (w + 1) * kDenormalWindow - 1);
            }
            // Denormal arithmetic costs tens of nanoseconds per operation; an
            // excess below a nanosecond per frame is the timer, not them.
            const double excessPerFrame = (silent[w] - loud[w]) / kDenormalWindow;
            if (timed && ratio > 2.0 && excessPerFrame > 1e-9)
                convention("denormal-cost", true,
                           "silence right after loud input costs %.1fx the loud input (%s, frames %zu to %zu after "
                           "the switch; %.0f us against %.0f us per %d frames): denormal numbers on the audio path",
                           ratio, c.name.c_str(), w * kDenormalWindow, (w + 1) * kDenormalWindow - 1,
                           silent[w] * 1e6, loud[w] * 1e6, kDenormalWindow);
        }
        // Some processors compute with denormals at nearly full speed, so the
        // timing above cannot see them there; the processor's flag can.
        if (denormalWindow >= 0) {
            const size_t w = static_cast<size_t>(denormalWindow);
            convention("denormal-cost", true,
                       "the audio path computes with denormal numbers in silence after loud input (%s, frames %zu "
                       "to %zu after the switch: the processor's denormal-operand flag rose); this processor costs "
                       "them %.1fx the loud input there, processors without fast denormals many times more",
                       c.name.c_str(), w * kDenormalWindow, (w + 1) * kDenormalWindow - 1,
                       silent[w] / std::max(loud[w], 1e-9));
        }
    }
    const std::string flags = floatFlagsReadable() ? "no denormal operand on the audio path" : "";
    if (!timed)
        return {Outcome::Pass, format("%s in silence after loud input (%zu settings); the cost is not judged under "
                                      "sanitizers",
                                      flags.c_str(), cases.size())};
    return {Outcome::Pass, format("silence right after loud input costs at most %.2fx the loud input (%zu settings, "
                                  "best of %d runs per 4096-frame window; worst: %s)%s%s",
                                  worst, cases.size(), repeats, worstCase.c_str(), flags.empty() ? "" : "; ",
                                  flags.c_str())};
}

}  // namespace maruvane::validate
