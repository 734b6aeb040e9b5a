// SPDX-License-Identifier: GPL-2.0-or-later
// The record and the dispatcher's answers of every built plug-in, reached
// through its exported main as a host reaches them.
#include <cstring>

#include "e2e.h"

namespace {

using testing_support::LoadedPlugin;

class Record : public EachPlugin {};

intptr_t VSTCALLBACK hostWithoutVersion(AEffect*, int32_t, int32_t, intptr_t, void*, float) {
    return 0;
}

TEST_P(Record, FieldsAndBytes) {
    LoadedPlugin p = testing_support::load(GetParam());
    ASSERT_TRUE(p.plugin);
    const AEffect* e = p->effect();
    unsigned char bytes[sizeof(AEffect)];
    std::memcpy(bytes, e, sizeof bytes);
    const unsigned char magic[] = {0x50, 0x74, 0x73, 0x56};
    EXPECT_EQ(std::memcmp(bytes, magic, 4), 0);
    EXPECT_EQ(e->version, 1);
    EXPECT_EQ(e->ioRatio, 1.0f);
    EXPECT_EQ(e->uniqueID, expected->uniqueID);
    EXPECT_EQ(e->numPrograms, expected->numPrograms);
    EXPECT_EQ(e->numParams, expected->numParams);
    EXPECT_EQ(e->numInputs, expected->numInputs);
    EXPECT_EQ(e->numOutputs, expected->numOutputs);
    EXPECT_EQ(e->flags, expected->flags);
    EXPECT_EQ(e->initialDelay, 0);
    EXPECT_EQ(e->resvd1, 0);
    EXPECT_EQ(e->resvd2, 0);
    EXPECT_EQ(e->realQualities, 0);
    EXPECT_EQ(e->offQualities, 0);
    EXPECT_EQ(e->user, nullptr);
    EXPECT_EQ(e->reservedSlot, nullptr);
    EXPECT_NE(e->object, nullptr);
    for (size_t i = offsetof(AEffect, future); i < sizeof(AEffect); ++i) EXPECT_EQ(bytes[i], 0);
    for (auto proc :
         {reinterpret_cast<void*>(e->dispatcher), reinterpret_cast<void*>(e->process),
          reinterpret_cast<void*>(e->processReplacing), reinterpret_cast<void*>(e->setParameter),
          reinterpret_cast<void*>(e->getParameter)})
        EXPECT_NE(proc, nullptr);
}

TEST_P(Record, EveryMainCallBuildsANewEffect) {
    LoadedPlugin p = testing_support::load(GetParam());
    ASSERT_TRUE(p.plugin);
    std::string error;
    auto second = maruvane::Plugin::create(*p.library, error);
    ASSERT_TRUE(second) << error;
    EXPECT_NE(second->effect(), p->effect());
    EXPECT_NE(second->effect()->object, p->effect()->object);
}

TEST_P(Record, HostAnsweringVersionZeroGetsNoEffect) {
    LoadedPlugin p = testing_support::load(GetParam());
    ASSERT_TRUE(p.library);
    EXPECT_EQ(p.library->mainProc()(hostWithoutVersion), nullptr);
    EXPECT_EQ(p.library->mainProc()(nullptr), nullptr);
}

TEST_P(Record, DispatcherAnswers) {
    LoadedPlugin p = testing_support::load(GetParam());
    ASSERT_TRUE(p.plugin);
    EXPECT_EQ(p->dispatch(effIdentify), 0x4E764566);
    EXPECT_EQ(p->dispatch(effGetVstVersion), expected->vstVersion);
    char canDo[] = "receiveVstEvents";
    EXPECT_EQ(p->dispatch(effCanDo, 0, 0, canDo), 0);
    EXPECT_EQ(p->dispatch(effOpen), 0);
    EXPECT_EQ(p->dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f), 0);
    EXPECT_EQ(p->dispatch(effSetBlockSize, 0, 512), 0);
    EXPECT_EQ(p->dispatch(effMainsChanged, 0, 1), 0);
    EXPECT_EQ(p->dispatch(effGetVu), 0);  // nothing processed yet
    EXPECT_EQ(p->dispatch(effMainsChanged, 0, 0), 0);

    // Program selection within range only.
    EXPECT_EQ(p->dispatch(effGetProgram), 0);
    const int32_t last = expected->numPrograms - 1;
    p->dispatch(effSetProgram, 0, last);
    EXPECT_EQ(p->dispatch(effGetProgram), last);
    p->dispatch(effSetProgram, 0, expected->numPrograms);
    p->dispatch(effSetProgram, 0, -1);
    EXPECT_EQ(p->dispatch(effGetProgram), last);
    p->dispatch(effSetProgram, 0, 0);
    EXPECT_EQ(p->dispatch(effGetProgram), 0);

    // Opcodes nobody serves answer 0 and leave the text alone.
    char text[64] = "untouched";
    for (int32_t opcode : {13, 14, 19, 21, 59, 60, 77, 127, -1, 100000})
        EXPECT_EQ(p->dispatch(opcode, 1, 1, text, 1.0f), 0) << opcode;
    EXPECT_STREQ(text, "untouched");
}

TEST_P(Record, TextsAreTerminatedAndFitAHostBuffer) {
    LoadedPlugin p = testing_support::load(GetParam());
    ASSERT_TRUE(p.plugin);
    for (int32_t i = 0; i < expected->numParams; ++i)
        for (int32_t opcode : {effGetParamName, effGetParamLabel, effGetParamDisplay})
            EXPECT_LE(p->text(opcode, i).size(), 24u) << "opcode " << opcode << " index " << i;
    for (int32_t program = 0; program < expected->numPrograms; ++program) {
        p->dispatch(effSetProgram, 0, program);
        const std::string name = p->programName();
        EXPECT_FALSE(name.empty());
        EXPECT_LE(name.size(), 24u);
    }
    // A long name from the host is cut to at most 24 characters.
    char longName[] = "An exceedingly long program name from the host";
    p->dispatch(effSetProgramName, 0, 0, longName);
    EXPECT_LE(p->programName().size(), 24u);
    char shortName[] = "Short";
    p->dispatch(effSetProgramName, 0, 0, shortName);
    EXPECT_EQ(p->programName(), "Short");
}

TEST_P(Record, CloseAnswersOne) {
    LoadedPlugin p = testing_support::load(GetParam());
    ASSERT_TRUE(p.plugin);
    EXPECT_EQ(p->dispatch(effClose), 1);
    p.plugin->release();
}

MARUVANE_EACH_PLUGIN(Record);

}  // namespace
