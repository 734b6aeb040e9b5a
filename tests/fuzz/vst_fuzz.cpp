// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer harness: one plug-in library driven through its exported main and
// the AEffect record, as a host may drive it. Built once per plug-in
// (fuzz_vst_NAME, MARUVANE_FUZZ_DEFAULT_TARGET the library's path); the
// environment variable MARUVANE_FUZZ_TARGET names another library instead.
//
// The input is a stream of commands, each an opcode byte and its operands
// (fuzzinput.h decodes them): any dispatcher opcode with indices and values
// inside and outside their ranges, setParameter and getParameter with any
// float, the text calls, program selection and names, suspend and resume,
// closing and opening again, and processReplacing and process over blocks of
// 0 to 4096 frames of silence, noise, denormals, infinities or NaN. Besides
// what the sanitizers see, the harness checks what a host relies on: a text
// the plug-in writes ends inside the host's buffer, inputs stay as they were,
// and while every setting and every input so far were in range (parameters
// 0..1, sample rates 8000 to 384000, samples finite and within full scale) the
// output is finite.
#include <algorithm>
#include <string>
#include <vector>

#include "fuzzinput.h"
#include "loader.h"

namespace {

constexpr size_t kTextBuffer = 256;     // what hosts give for every text
constexpr int32_t kMostFrames = 65536;  // processed per input, over all blocks
constexpr int kMostOpens = 4;           // instances per input (construction costs)
constexpr int32_t kMostChannels = 64;

std::unique_ptr<maruvane::PluginLibrary> library;

// The commands, by the opcode byte modulo their count.
enum Command : uint8_t {
    kDispatch,
    kSetParameter,
    kSetParameterInRange,
    kGetParameter,
    kTexts,
    kSetProgram,
    kProgramName,
    kProcessReplacing,
    kProcess,
    kSampleRate,
    kSuspendResume,
    kReopen,
    kCommandCount
};

// Opcodes whose pointer is a text the host passes in (a terminated string in
// a host buffer) or a host buffer the plug-in writes a text into. Every other
// opcode gets a null pointer: it takes a structure this host does not know.
bool takesTextIn(int32_t opcode) {
    return opcode == effSetProgramName || opcode == effString2Parameter || opcode == effCanDo;
}
bool takesTextOut(int32_t opcode) {
    switch (opcode) {
        case effGetProgramName:
        case effGetParamLabel:
        case effGetParamDisplay:
        case effGetParamName:
        case effGetProgramNameIndexed:
        case effGetEffectName:
        case 46:  // effGetErrorText
        case effGetVendorString:
        case effGetProductString:
        case 70:  // effShellGetNextPlugin
            return true;
        default:
            return false;
    }
}
// Opcodes whose value is a pointer or the size of what the pointer holds
// (effSetChunk 24, effSetSpeakerArrangement 42, effGetSpeakerArrangement 69):
// value 0, with the null pointer.
bool takesPointerValue(int32_t opcode) { return opcode == 24 || opcode == 42 || opcode == 69; }

bool saneRate(float rate) { return rate >= 8000.0f && rate <= 384000.0f; }

class Host {
public:
    explicit Host(fuzz::Input& input) : in(input) {}
    ~Host() { close(); }

    bool open() {
        if (opens >= kMostOpens) return effect != nullptr;
        close();
        ++opens;
        effect = library->mainProc()(maruvane::standardHost);
        const std::string problem = maruvane::effectProblem(effect);
        if (!problem.empty()) fuzz::fail("main", problem);
        if (effect->numInputs < 0 || effect->numInputs > kMostChannels || effect->numOutputs < 0 ||
            effect->numOutputs > kMostChannels || effect->numParams < 0 || effect->numPrograms < 0)
            fuzz::fail("record", "channel, parameter or program count out of range");
        // What every host does first.
        dispatch(effOpen);
        dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
        dispatch(effSetBlockSize, 0, 4096);
        dispatch(effMainsChanged, 0, 1);
        inRange = true;
        return true;
    }

    void close() {
        if (!effect) return;
        dispatch(effMainsChanged, 0, 0);
        dispatch(effClose);
        effect = nullptr;
    }

    void run() {
        if (!open()) return;
        while (!in.done() && effect) step();
    }

private:
    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f) {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }

    void step() {
        const uint8_t command = in.byte() % kCommandCount;
        switch (command) {
            case kDispatch:
                anyOpcode();
                break;
            case kSetParameter: {
                const int32_t index = in.index(effect->numParams);
                const float value = in.anyFloat();
                if (!(value >= 0.0f && value <= 1.0f)) inRange = false;
                effect->setParameter(effect, index, value);
                break;
            }
            case kSetParameterInRange: {
                const int32_t index = in.index(effect->numParams);
                effect->setParameter(effect, index, in.unitFloat());
                break;
            }
            case kGetParameter:
                effect->getParameter(effect, in.index(effect->numParams));
                break;
            case kTexts: {
                const int32_t index = in.index(effect->numParams);
                for (const int32_t opcode : {effGetParamName, effGetParamLabel, effGetParamDisplay})
                    textOut(opcode, index, 0, 0.0f);
                textOut(effGetProgramName, 0, 0, 0.0f);
                break;
            }
            case kSetProgram:
                dispatch(effSetProgram, 0, in.value(effect->numPrograms));
                dispatch(effGetProgram);
                break;
            case kProgramName: {
                textIn(effSetProgramName, 0, 0, 0.0f);
                textOut(effGetProgramName, 0, 0, 0.0f);
                textOut(effGetProgramNameIndexed, in.index(effect->numPrograms), 0, 0.0f);
                break;
            }
            case kProcessReplacing:
                process(true);
                break;
            case kProcess:
                process(false);
                break;
            case kSampleRate: {
                const float rate = in.byte() % 2 ? in.anyFloat() : 8000.0f + in.u16() * 5.7f;
                if (!saneRate(rate)) inRange = false;
                dispatch(effSetSampleRate, 0, 0, nullptr, rate);
                dispatch(effSetBlockSize, 0, in.value(4096));
                break;
            }
            case kSuspendResume:
                dispatch(effMainsChanged, 0, 0);
                dispatch(effMainsChanged, 0, in.value(2));
                break;
            case kReopen:
                open();
                break;
        }
    }

    // Any opcode but effClose (which kReopen sends), with any index, value
    // and opt.
    void anyOpcode() {
        const uint8_t selector = in.byte();
        int32_t opcode = selector;
        if (selector >= 128) {
            switch (selector & 7) {
                case 0:
                    opcode = -1;
                    break;
                case 1:
                    opcode = std::numeric_limits<int32_t>::min();
                    break;
                case 2:
                    opcode = std::numeric_limits<int32_t>::max();
                    break;
                case 3:
                    opcode = static_cast<int32_t>(in.u32());
                    break;
                default:
                    opcode = selector;  // 128..255
                    break;
            }
        }
        if (opcode == effClose) opcode = effGetVstVersion;
        const int32_t index = in.index(std::max(effect->numParams, effect->numPrograms));
        const intptr_t value = takesPointerValue(opcode) ? 0 : in.value(effect->numPrograms);
        const float opt = in.anyFloat();
        if ((opcode == effSetSampleRate || opcode == effSetBlockSizeAndSampleRate) &&
            !saneRate(opt))
            inRange = false;
        if (takesTextIn(opcode))
            textIn(opcode, index, value, opt);
        else if (takesTextOut(opcode))
            textOut(opcode, index, value, opt);
        else
            dispatch(opcode, index, value, nullptr, opt);
    }

    // A host buffer with a text from the input for the plug-in to read.
    void textIn(int32_t opcode, int32_t index, intptr_t value, float opt) {
        std::unique_ptr<char[]> buffer(new char[kTextBuffer]());
        const std::string text = in.text(kTextBuffer - 1);
        std::memcpy(buffer.get(), text.data(), text.size());
        dispatch(opcode, index, value, buffer.get(), opt);
    }

    // A host buffer for the plug-in to write a text into, zeroed or filled
    // with a pattern as hosts leave them. A text written must end inside it.
    void textOut(int32_t opcode, int32_t index, intptr_t value, float opt) {
        const char fill = in.byte() % 2 ? '\0' : '\xA5';
        std::unique_ptr<char[]> buffer(new char[kTextBuffer]);
        std::memset(buffer.get(), fill, kTextBuffer);
        dispatch(opcode, index, value, buffer.get(), opt);
        bool written = false;
        for (size_t i = 0; i < kTextBuffer; ++i) written = written || buffer[i] != fill;
        if (written && std::memchr(buffer.get(), '\0', kTextBuffer) == nullptr)
            fuzz::fail("text", "opcode " + std::to_string(opcode) + " index " +
                                   std::to_string(index) + " wrote a text with no terminator");
    }

    void process(bool replacing) {
        const int32_t frames = std::min<int32_t>(in.frames(), kMostFrames - processed);
        const auto signal = static_cast<fuzz::Signal>(in.byte() % uint8_t(fuzz::Signal::Count));
        const uint32_t seed = in.u16();
        const bool inPlace = replacing && in.byte() % 4 == 0;
        // What an accumulating process adds to (a host's mix so far).
        const auto mix = static_cast<fuzz::Signal>(in.byte() % uint8_t(fuzz::Signal::Count));
        if (frames < 0) return;
        processed += frames;

        const int32_t inputs = effect->numInputs, outputs = effect->numOutputs;
        std::vector<fuzz::Block> blocks;
        std::vector<float*> inPointers, outPointers;
        std::vector<std::vector<float>> copies;
        for (int32_t c = 0; c < inputs; ++c) {
            blocks.push_back(fuzz::block(frames));
            fuzz::fill(blocks.back().get(), frames, signal, seed * 31u + uint32_t(c));
            inPointers.push_back(blocks.back().get());
            copies.emplace_back(blocks.back().get(), blocks.back().get() + frames);
        }
        for (int32_t c = 0; c < outputs; ++c) {
            if (inPlace && c < inputs) {
                outPointers.push_back(inPointers[size_t(c)]);
                continue;
            }
            blocks.push_back(fuzz::block(frames));
            fuzz::fill(blocks.back().get(), frames, replacing ? fuzz::Signal::NaN : mix, seed + 7u);
            outPointers.push_back(blocks.back().get());
        }
        if (!fuzz::isSane(signal)) inRange = false;
        float** inArg = inPointers.empty() ? nullptr : inPointers.data();
        float** outArg = outPointers.empty() ? nullptr : outPointers.data();
        if (replacing)
            effect->processReplacing(effect, inArg, outArg, frames);
        else
            effect->process(effect, inArg, outArg, frames);

        const char* call = replacing ? "processReplacing" : "process";
        if (!inPlace)
            for (int32_t c = 0; c < inputs; ++c)
                if (frames > 0 && std::memcmp(copies[size_t(c)].data(), inPointers[size_t(c)],
                                              sizeof(float) * size_t(frames)) != 0)
                    fuzz::fail(call, "changed input channel " + std::to_string(c));
        if (inRange && (replacing || fuzz::isSane(mix)))
            for (int32_t c = 0; c < outputs; ++c)
                if (!fuzz::allFinite(outPointers[size_t(c)], frames))
                    fuzz::fail(call, "output channel " + std::to_string(c) +
                                         " is not finite, though every setting and input so far"
                                         " was in range");
    }

    fuzz::Input& in;
    AEffect* effect = nullptr;
    int opens = 0;
    int32_t processed = 0;
    // Every parameter value 0..1, every sample rate 8000..384000 and every
    // input sample finite and within full scale since this instance opened.
    bool inRange = true;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::string path = fuzz::target(MARUVANE_FUZZ_DEFAULT_TARGET);
    std::string error;
    library = maruvane::PluginLibrary::open(path, error);
    if (!library) fuzz::fail("load", error);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input input(data, size);
    Host(input).run();
    return 0;
}
