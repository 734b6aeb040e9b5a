// SPDX-License-Identifier: GPL-2.0-or-later
// Step 3, opcodes: every opcode with random index, value, pointer and
// option, programs and parameters that do not exist, parameter values
// outside 0..1; afterwards the effect must still work as before.
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "audio.h"
#include "guardedtext.h"
#include "hosttext.h"
#include "plugincalls.h"
#include "random.h"
#include "steps.h"

namespace maruvane::validate {

namespace {

constexpr size_t kOpcodeBuffer = 2048;

intptr_t randomValue(Random& random, int32_t params) {
    switch (random.below(8)) {
        case 0:
            return 0;
        case 1:
            return 1;
        case 2:
            return -1;
        case 3:
            return static_cast<intptr_t>(random.below(17));
        case 4:
            return static_cast<intptr_t>(params) + static_cast<intptr_t>(random.below(3)) - 1;
        case 5:
            return random.chance(0.5) ? INT_MAX : INT_MIN;
        case 6:
            return static_cast<intptr_t>(static_cast<int32_t>(random.next()));
        default:
            return static_cast<intptr_t>(random.next());
    }
}

float randomOpt(Random& random) {
    switch (random.below(10)) {
        case 0:
            return 0.0f;
        case 1:
            return 1.0f;
        case 2:
            return -1.0f;
        case 3:
            return 44100.0f;
        case 4:
            return static_cast<float>(random.unit());
        case 5:
            return static_cast<float>((random.unit() * 2.0 - 1.0) * 1e6);
        case 6:
            return 1e-40f;
        case 7:
            return std::numeric_limits<float>::quiet_NaN();
        case 8:
            return random.chance(0.5) ? std::numeric_limits<float>::infinity()
                                      : -std::numeric_limits<float>::infinity();
        default:
            return static_cast<float>(8000.0 + random.unit() * 376000.0);
    }
}

// clang-format off
const char* const kCanDoTexts[] = {"sendVstEvents", "receiveVstEvents", "receiveVstMidiEvent", "receiveVstTimeInfo",
                                   "offline", "plugAsChannelInsert", "plugAsSend", "mixDryWet", "noRealTime",
                                   "multipass", "metapass", "1in1out", "2in2out", "bypass", "midiProgramNames",
                                   "", "x"};
// clang-format on

// After a call, the parts of the record a host relies on (the mark, the
// entry points, the counts it allocated for, the object) are as they were;
// other fields change only by convention breach. The initial delay may
// follow the sample rate, as VST 2 allows.
void expectRecordKept(const AEffect& before, const AEffect& now, const std::string& call) {
    if (now.magic != before.magic || now.dispatcher != before.dispatcher ||
        now.process != before.process || now.setParameter != before.setParameter ||
        now.getParameter != before.getParameter ||
        now.processReplacing != before.processReplacing || now.numPrograms != before.numPrograms ||
        now.numParams != before.numParams || now.numInputs != before.numInputs ||
        now.numOutputs != before.numOutputs || now.object != before.object)
        failStep("%s changed the plug-in's record (its mark, entry points, counts or object)",
                 call.c_str());
    AEffect a = before, b = now;
    a.initialDelay = b.initialDelay = 0;
    if (std::memcmp(&a, &b, sizeof a) != 0)
        convention("record-changed", true,
                   "%s changed the plug-in's record (flags, IDs or reserved fields)", call.c_str());
}

// Guard-checks a buffer after a call.
void expectGuards(const GuardedText& buffer, const char* call, const char* which) {
    const std::string damage = buffer.guardDamage();
    if (!damage.empty()) failStep("%s: %s (%s)", call, damage.c_str(), which);
}

// A host that keeps to the rules gets a working effect back after the abuse:
// sane rate and size, every parameter set again, resume, finite input in,
// finite output out.
void expectStillWorks(const Plugin& p, Random& random) {
    dispatchTraced(p, effMainsChanged, 0, 0, nullptr, 0.0f, "null");
    dispatchTraced(p, effSetSampleRate, 0, 0, nullptr, 44100.0f, "null");
    dispatchTraced(p, effSetBlockSize, 0, 512, nullptr, 0.0f, "null");
    for (int32_t i = 0; i < p.numParams(); ++i) setParameterTraced(p, i, parameterValue(random));
    dispatchTraced(p, effMainsChanged, 0, 1, nullptr, 0.0f, "null");
    AudioBuffers buffers(p.numInputs(), p.numOutputs(), 512);
    for (int block = 0; block < 8; ++block) {
        Call call;
        call.replacing = (p.effect()->flags & effFlagsCanReplacing) && p.effect()->processReplacing;
        call.frames = 512;
        call.kind = InputKind::Noise;
        buffers.prepare(call, random);
        runCall(p, buffers, call, nullptr, 0,
                "after the opcode abuse, with sample rate, block size and parameters set again");
        std::string problem = buffers.check(call);
        if (!problem.empty())
            failStep("after the opcode abuse, %s: %s", call.describe().c_str(), problem.c_str());
        if (!buffers.outputsFinite(call, problem))
            failStep("after the opcode abuse and a sane reset, %s: %s from finite input",
                     call.describe().c_str(), problem.c_str());
    }
}

}  // namespace

StepResult stepOpcodes(const Context& context) {
    Random random = Random(context.seed).fork(3);
    const LoadedPlugin loaded = openEffect(context);
    const Plugin& p = *loaded.plugin;
    const int32_t params = p.numParams(), programs = p.numPrograms();
    const AEffect record = *p.effect();

    // Editor opcodes only on request: a host opens an editor only where
    // there is a display to show it on, which the validator does not have.
    auto editorOpcode = [](int32_t opcode) {
        return (opcode >= effEditGetRect && opcode <= effEditIdle + 2) || opcode == 59 ||
               opcode == 60;
    };
    std::vector<int32_t> opcodes;
    for (int32_t opcode = -1; opcode <= 127; ++opcode)
        if (opcode != effClose &&
            (context.editor || !editorOpcode(opcode)))  // closing is step 1's business
            opcodes.push_back(opcode);

    GuardedText buffer(kOpcodeBuffer), valueBuffer(kOpcodeBuffer);
    const int rounds = 4 * context.strictness;
    long calls = 0;
    char description[160];
    for (int round = 0; round < rounds; ++round) {
        for (size_t i = opcodes.size(); i > 1; --i)
            std::swap(opcodes[i - 1], opcodes[random.below(static_cast<uint32_t>(i))]);
        for (int32_t opcode : opcodes) {
            const int32_t index = static_cast<int32_t>(randomValue(random, params));
            intptr_t value = randomValue(random, params);
            const float opt = randomOpt(random);
            buffer.fill(0);
            valueBuffer.fill(0);
            std::snprintf(description, sizeof description, "<%zu-byte zeroed buffer>",
                          kOpcodeBuffer);
            // Where VST 2 gives the pointer a meaning, hosts pass what it
            // means: text for the text-taking opcodes, a size that fits for
            // a chunk, structures (zeroed, so counts are 0) elsewhere.
            if (opcode == effSetProgramName || opcode == effString2Parameter ||
                opcode == effCanDo) {
                const std::string text =
                    opcode == effCanDo
                        ? kCanDoTexts[random.below(sizeof kCanDoTexts / sizeof kCanDoTexts[0])]
                        : programNameText(random, kTextMax);
                std::memcpy(buffer.data(), text.c_str(), text.size() + 1);
                std::snprintf(description, sizeof description, "\"%s\"", text.c_str());
            } else if (opcode == 24) {  // set chunk: value is its size in bytes
                for (size_t k = 0; k < kOpcodeBuffer; ++k)
                    buffer.data()[k] = static_cast<char>(random.below(256));
                value = static_cast<intptr_t>(random.below(kOpcodeBuffer + 1));
                std::snprintf(description, sizeof description, "<%zu random bytes>",
                              static_cast<size_t>(value));
            } else if (opcode == 42 ||
                       opcode == 69) {  // speaker arrangements: value is a pointer too
                value = reinterpret_cast<intptr_t>(valueBuffer.data());
            }
            dispatchTraced(p, opcode, index, value, buffer.data(), opt, description);
            ++calls;
            const std::string call = format(
                "dispatcher(%s, index %d, value %" PRIdPTR ", ptr %s, opt %s)",
                opcodeName(opcode).c_str(), index, value, description, floatText(opt).c_str());
            expectGuards(buffer, call.c_str(), "the ptr buffer");
            expectGuards(valueBuffer, call.c_str(), "the buffer passed in value");
            expectRecordKept(record, *p.effect(), call);
        }
    }

    // Programs that do not exist are not selected.
    if (programs > 0) {
        const intptr_t current = dispatchTraced(p, effGetProgram, 0, 0, nullptr, 0.0f, "null");
        for (int32_t bad : badIndices(programs, random)) {
            dispatchTraced(p, effSetProgram, 0, bad, nullptr, 0.0f, "null");
            const intptr_t now = dispatchTraced(p, effGetProgram, 0, 0, nullptr, 0.0f, "null");
            if (now != current)
                convention(
                    "program-out-of-range", true,
                    "effSetProgram with %d (of %d programs) changed the program from %" PRIdPTR
                    " to %" PRIdPTR,
                    bad, programs, current, now);
        }
    }

    // Parameters that do not exist change nothing; those that do keep 0..1.
    for (int32_t i = 0; i < params; ++i) {
        const float value = parameterValue(random);
        setParameterTraced(p, i, value);
        const float back = getParameterTraced(p, i);
        if (!(back >= 0.0f && back <= 1.0f))
            convention("parameter-range", true,
                       "getParameter(%d) gives %s after setParameter(%d, %s) (values are 0..1)", i,
                       floatText(back).c_str(), i, floatText(value).c_str());
    }
    const std::vector<float> values = parameterValues(p);
    for (int32_t bad : badIndices(params, random)) {
        setParameterTraced(p, bad, parameterValue(random));
        (void)getParameterTraced(p, bad);
        if (std::memcmp(&record, p.effect(), sizeof record) != 0)
            failStep("setParameter(%d, ...) for a parameter that does not exist changed the record",
                     bad);
        if (!sameBits(values, parameterValues(p)))
            failStep(
                "setParameter(%d, ...) for a parameter that does not exist changed another "
                "parameter",
                bad);
    }
    // Values outside 0..1 that careless hosts send: nothing breaks.
    const float odd[] = {-1.0f,
                         2.0f,
                         -0.0f,
                         1e30f,
                         -1e30f,
                         1e-45f,
                         std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    std::string texts;
    for (int32_t i = 0; i < params; ++i)
        for (float value : odd) {
            setParameterTraced(p, i, value);
            (void)getParameterTraced(p, i);
            for (int32_t opcode : {effGetParamDisplay, effGetParamName, effGetParamLabel})
                readText(p, opcode, i, kParameterText, false,
                         format("parameter %d after setParameter(%d, %s)", i, i,
                                floatText(value).c_str()),
                         texts);
        }

    expectStillWorks(p, random);
    return {Outcome::Pass, format("%ld dispatcher calls (opcodes -1 to 127 but effClose%s, random "
                                  "index, value, ptr and opt), "
                                  "out-of-range programs and parameters, parameter values outside "
                                  "0..1: no crash, guards intact, "
                                  "record unchanged, works normally afterwards",
                                  calls, context.editor ? "" : " and the editor's")};
}

}  // namespace maruvane::validate
