// SPDX-License-Identifier: GPL-2.0-or-later
#include "hostthreads.h"

#include <atomic>
#include <cinttypes>
#include <string>
#include <thread>
#include <vector>

#include "audio.h"
#include "guardedtext.h"
#include "plugincalls.h"
#include "scenario.h"

namespace maruvane::validate {

namespace {

// Hammers the effect with parameter, program, text, meter and (now and
// then) sample-rate calls from the step's main thread until `stop`, as a
// host's interface thread does.
void controlThreadWork(const Plugin& p, Random random, const std::atomic<bool>& stop,
                       long& operations, std::string& failure) {
    const int32_t params = p.numParams(), programs = p.numPrograms();
    GuardedText text(64), name(kTextMax + 1);
    std::vector<char> newName(kTextMax + 1);
    while (!stop.load(std::memory_order_relaxed)) {
        for (int32_t i = 0; i < params && failure.empty(); ++i) {
            const float value = parameterValue(random);
            crumb(0, "setParameter(%d, %s) while the other thread processes", i,
                  floatText(value).c_str());
            p.setParameter(i, value);
            crumb(0, "getParameter(%d) while the other thread processes", i);
            (void)p.getParameter(i);
            for (int32_t opcode : {effGetParamDisplay, effGetParamName, effGetParamLabel}) {
                text.fill(0);
                crumb(0,
                      "dispatcher(%s, index %d, ptr <64-byte buffer>) while the other thread "
                      "processes",
                      opcodeName(opcode).c_str(), i);
                p.dispatch(opcode, i, 0, text.data());
                const std::string damage = text.guardDamage();
                std::string s;
                if (!damage.empty() || !text.terminatedText(s)) {
                    failure = format("%s for parameter %d while the other thread processes: %s",
                                     opcodeName(opcode).c_str(), i,
                                     damage.empty() ? "not terminated" : damage.c_str());
                    return;
                }
            }
            operations += 5;
        }
        if (programs > 1 && random.chance(0.1)) {
            const intptr_t program =
                static_cast<intptr_t>(random.below(static_cast<uint32_t>(programs)));
            crumb(0,
                  "dispatcher(effSetProgram (2), value %" PRIdPTR
                  ") while the other thread processes",
                  program);
            p.dispatch(effSetProgram, 0, program);
        }
        if (programs > 0 && random.chance(0.05)) {
            const size_t length = random.below(kTextMax + 1);
            for (size_t k = 0; k < length; ++k)
                newName[k] = static_cast<char>('a' + random.below(26));
            newName[length] = '\0';
            crumb(0, "dispatcher(effSetProgramName (4), \"%s\") while the other thread processes",
                  newName.data());
            p.dispatch(effSetProgramName, 0, 0, newName.data());
        }
        if (programs > 0) {
            name.fill(0);
            crumb(0,
                  "dispatcher(effGetProgramName (5), ptr <25-byte buffer>) while the other thread "
                  "processes");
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
void audioThreadWork(const Plugin& p, Random random, std::atomic<bool>& stop, double seconds,
                     bool countRealTime, long& calls, std::string& failure) {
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
        const std::string problem = buffers.checkFinite(call);
        if (!problem.empty()) {
            failure = format("%s while the other thread sets parameters and reads texts: %s",
                             call.describe().c_str(), problem.c_str());
            break;
        }
    }
    stop.store(true, std::memory_order_relaxed);
}

// Opens, uses and closes further instances until `stop`, as a host does
// when the user adds plug-ins while others play: whatever instances share
// (tables filled at construction, say) must stand that.
void instanceThreadWork(const PluginLibrary& library, Random random, const std::atomic<bool>& stop,
                        long& instances, std::string& failure) {
    constexpr int32_t kBlock = 256;
    while (!stop.load(std::memory_order_relaxed)) {
        std::string error;
        crumb(2, "main(host) while other instances run");
        std::unique_ptr<Plugin> other = Plugin::create(library, error);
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
            runCall(p, buffers, call, nullptr, 2,
                    "on a further instance while other instances run");
            const std::string problem = buffers.checkFinite(call);
            if (!problem.empty()) {
                failure = format("%s on a further instance while another one runs: %s",
                                 call.describe().c_str(), problem.c_str());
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

}  // namespace

// The effect processes on a second thread for `seconds` while this thread
// sets parameters and reads texts and, with `library`, a third thread opens,
// uses and closes further instances.
ThreadRun runThreads(const Plugin& p, const Context& context, uint64_t tag, double seconds,
                     bool countRealTime, const PluginLibrary* library) {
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

}  // namespace maruvane::validate
