// SPDX-License-Identifier: GPL-2.0-or-later
// 32-bit x86 only. A 32-bit Windows host promises the plug-in 4-byte stack
// alignment, not the 16 bytes that gcc's SSE code assumes by default: the
// plug-ins are built to realign where they need it. These tests call every
// entry point with the stack pointer 4, 8 and 12 bytes below a 16-byte
// boundary at the call, and expect the same record, texts and output bits as
// with an aligned stack (and no crash from an aligned SSE access).
#if defined(__i386__)

#include <array>
#include <cstring>
#include <vector>

#include "e2e.h"

#if defined(_WIN32)
#define MARUVANE_ASM_NAME(name) "_" #name
#else
#define MARUVANE_ASM_NAME(name) #name
#endif

// callAt(function, offset, count, words): calls the cdecl function with
// `count` 32-bit argument words, the stack pointer `offset` bytes below a
// 16-byte boundary at the call instruction (0: as the ABI wants it). The
// function's result comes back untouched (eax, or st(0) for a float), so the
// float-returning name is the same code.
extern "C" uint32_t callAt(const void* function, uint32_t offset, uint32_t count,
                           const uint32_t* words);
extern "C" float callAtFloat(const void* function, uint32_t offset, uint32_t count,
                             const uint32_t* words);
__asm__(
    ".text\n"
    ".globl " MARUVANE_ASM_NAME(callAt) "\n"
    ".globl " MARUVANE_ASM_NAME(callAtFloat) "\n"
    MARUVANE_ASM_NAME(callAt) ":\n"
    MARUVANE_ASM_NAME(callAtFloat) ":\n"
    "    pushl %ebp\n"
    "    movl %esp, %ebp\n"
    "    pushl %esi\n"
    "    pushl %edi\n"
    "    movl 16(%ebp), %ecx\n"       // count
    "    movl 20(%ebp), %esi\n"       // words
    "    andl $-16, %esp\n"
    "    leal 15(,%ecx,4), %eax\n"    // room for the words, a multiple of 16
    "    andl $-16, %eax\n"
    "    subl %eax, %esp\n"
    "    subl 12(%ebp), %esp\n"       // offset bytes below the boundary
    "    xorl %edi, %edi\n"
    "1:  cmpl %ecx, %edi\n"
    "    jae 2f\n"
    "    movl (%esi,%edi,4), %eax\n"
    "    movl %eax, (%esp,%edi,4)\n"
    "    incl %edi\n"
    "    jmp 1b\n"
    "2:  call *8(%ebp)\n"
    "    leal -8(%ebp), %esp\n"
    "    popl %edi\n"
    "    popl %esi\n"
    "    popl %ebp\n"
    "    ret\n");

namespace {

using testing_support::bitsOf;

template <typename T>
uint32_t word(T value) {
    static_assert(sizeof(T) == sizeof(uint32_t), "one stack word per argument");
    uint32_t w;
    std::memcpy(&w, &value, sizeof w);
    return w;
}

template <typename F>
const void* address(F* function) {
    const void* p;
    static_assert(sizeof p == sizeof function, "");
    std::memcpy(&p, &function, sizeof p);
    return p;
}

// Where the probe's frame lies relative to 16 bytes, called like a plug-in.
extern "C" uint32_t VSTCALLBACK frameResidue() {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) & 15u);
}

TEST(StackAlignment, TheCallerMisalignsAsAsked) {
    for (uint32_t offset : {0u, 4u, 8u, 12u}) {
        // The call pushes the return address and the probe its frame pointer.
        const uint32_t expected = (32u - offset - 8u) % 16u;
        EXPECT_EQ(callAt(address(&frameResidue), offset, 0, nullptr), expected) << offset;
    }
}

// Everything a host observes in one session with a plug-in, driven through
// callAt with the given stack offset.
struct Session {
    std::vector<uint32_t> record;  // the numbers of the AEffect record
    std::vector<std::string> texts;
    std::vector<uint32_t> parameters;
    std::vector<uint32_t> output;
};

class Misaligned {
public:
    Misaligned(AEffect* effect, uint32_t offset) : e(effect), offset(offset) {}

    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f) const {
        const std::array<uint32_t, 6> w = {word(e),     word(opcode), word(index),
                                           word(value), word(ptr),    word(opt)};
        return static_cast<intptr_t>(callAt(address(e->dispatcher), offset, 6, w.data()));
    }
    void setParameter(int32_t index, float value) const {
        const std::array<uint32_t, 3> w = {word(e), word(index), word(value)};
        callAt(address(e->setParameter), offset, 3, w.data());
    }
    float getParameter(int32_t index) const {
        const std::array<uint32_t, 2> w = {word(e), word(index)};
        return callAtFloat(address(e->getParameter), offset, 2, w.data());
    }
    void process(AEffectProcessProc proc, float** in, float** out, int32_t frames) const {
        const std::array<uint32_t, 4> w = {word(e), word(in), word(out), word(frames)};
        callAt(address(proc), offset, 4, w.data());
    }
    std::string text(int32_t opcode, int32_t index) const {
        std::vector<char> buffer(256, '\0');
        dispatch(opcode, index, 0, buffer.data());
        buffer.back() = '\0';
        return buffer.data();
    }

private:
    AEffect* e;
    uint32_t offset;
};

class StackAlignmentEach : public EachPlugin {
protected:
    Session run(uint32_t offset) const {
        Session s;
        std::string error;
        auto library =
            maruvane::PluginLibrary::open(testing_support::pluginPath(GetParam()), error);
        if (!library) {
            ADD_FAILURE() << error;
            return s;
        }
        const std::array<uint32_t, 1> hostWord = {word(&maruvane::standardHost)};
        AEffect* effect = reinterpret_cast<AEffect*>(
            callAt(address(library->mainProc()), offset, 1, hostWord.data()));
        if (!effect) {
            ADD_FAILURE() << "main returned null";
            return s;
        }
        const Misaligned host(effect, offset);
        s.record = {word(effect->magic),     word(effect->numPrograms), word(effect->numParams),
                    word(effect->numInputs), word(effect->numOutputs),  word(effect->flags),
                    word(effect->uniqueID),  word(effect->version),     word(effect->ioRatio)};
        host.dispatch(effOpen);
        host.dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
        host.dispatch(effSetBlockSize, 0, 256);
        for (const auto& [index, value] : expected->activeSettings) host.setParameter(index, value);
        for (int32_t i = 0; i < effect->numParams; ++i) {
            s.parameters.push_back(bitsOf(host.getParameter(i)));
            s.texts.push_back(host.text(effGetParamName, i));
            s.texts.push_back(host.text(effGetParamLabel, i));
            s.texts.push_back(host.text(effGetParamDisplay, i));
        }
        s.texts.push_back(host.text(effGetProgramName, 0));
        host.dispatch(effMainsChanged, 0, 1);

        constexpr int32_t kFrames = 4096, kBlock = 256;
        std::vector<std::vector<float>> in, out;
        for (int32_t c = 0; c < effect->numInputs; ++c)
            in.push_back(testing_support::noise(kFrames, static_cast<uint32_t>(21 + c), 0.9f));
        out.assign(static_cast<size_t>(effect->numOutputs), std::vector<float>(kFrames, 0.25f));
        for (int32_t at = 0; at < kFrames; at += kBlock) {
            std::vector<float*> inPtr, outPtr;
            for (auto& c : in) inPtr.push_back(c.data() + at);
            for (auto& c : out) outPtr.push_back(c.data() + at);
            // Alternate the two processing entry points block by block.
            host.process((at / kBlock) % 2 ? effect->process : effect->processReplacing,
                         inPtr.data(), outPtr.data(), kBlock);
        }
        for (const auto& c : out)
            for (float x : c) s.output.push_back(bitsOf(x));
        s.parameters.push_back(static_cast<uint32_t>(host.dispatch(effGetVu)));
        host.dispatch(effMainsChanged, 0, 0);
        EXPECT_EQ(host.dispatch(effClose), 1);
        return s;
    }
};

TEST_P(StackAlignmentEach, EntryPointsWorkOnAMisalignedStack) {
    const Session aligned = run(0);
    ASSERT_FALSE(aligned.output.empty());
    for (uint32_t offset : {4u, 8u, 12u}) {
        SCOPED_TRACE("stack " + std::to_string(offset) + " bytes below 16-byte alignment");
        const Session s = run(offset);
        EXPECT_EQ(s.record, aligned.record);
        EXPECT_EQ(s.texts, aligned.texts);
        EXPECT_EQ(s.parameters, aligned.parameters);
        EXPECT_TRUE(s.output == aligned.output) << "output bits differ";
    }
}

MARUVANE_EACH_PLUGIN(StackAlignmentEach);

}  // namespace

#endif  // __i386__
