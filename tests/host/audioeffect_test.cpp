// SPDX-License-Identifier: GPL-2.0-or-later
#include "audioeffect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// An effect that records which virtual operations the dispatcher reached.
template <typename Base>
class Recorder : public Base {
public:
    explicit Recorder(std::vector<std::string>* log, int* destroyed = nullptr)
        : Base(nullptr, 3, 4), log_(log), destroyed_(destroyed) {}
    ~Recorder() override {
        if (destroyed_) ++*destroyed_;
    }
    void process(float**, float**, int32_t) override { log_->push_back("process"); }
    void open() override { log_->push_back("open"); }
    void close() override { log_->push_back("close"); }
    void setProgram(int32_t p) override {
        log_->push_back("setProgram " + std::to_string(p));
        Base::setProgram(p);
    }
    void setProgramName(char* name) override {
        log_->push_back(std::string("setProgramName ") + name);
    }
    void getProgramName(char* name) override { std::strcpy(name, "prog"); }
    void getParameterLabel(int32_t i, char* t) override {
        std::strcpy(t, ("label" + std::to_string(i)).c_str());
    }
    void getParameterDisplay(int32_t i, char* t) override {
        std::strcpy(t, ("display" + std::to_string(i)).c_str());
    }
    void getParameterName(int32_t i, char* t) override {
        std::strcpy(t, ("name" + std::to_string(i)).c_str());
    }
    float getVu() override { return vu; }
    void setSampleRate(float rate) override {
        log_->push_back("setSampleRate");
        Base::setSampleRate(rate);
    }
    void setBlockSize(int32_t size) override {
        log_->push_back("setBlockSize");
        Base::setBlockSize(size);
    }
    void suspend() override { log_->push_back("suspend"); }
    void resume() override { log_->push_back("resume"); }

    float vu = 0.0f;

private:
    std::vector<std::string>* log_;
    int* destroyed_;
};

using Plain = Recorder<AudioEffect>;
using Extended = Recorder<AudioEffectX>;

intptr_t call(AudioEffect& e, int32_t opcode, int32_t index = 0, intptr_t value = 0,
              void* ptr = nullptr, float opt = 0.0f) {
    AEffect* record = e.getAeffect();
    return record->dispatcher(record, opcode, index, value, ptr, opt);
}

TEST(AudioEffectRecord, FieldsAfterConstruction) {
    std::vector<std::string> log;
    Plain effect(&log);
    const AEffect* r = effect.getAeffect();
    unsigned char bytes[4];
    std::memcpy(bytes, &r->magic, 4);
    EXPECT_EQ(bytes[0], 0x50);  // little-endian "VstP"
    EXPECT_EQ(bytes[1], 0x74);
    EXPECT_EQ(bytes[2], 0x73);
    EXPECT_EQ(bytes[3], 0x56);
    EXPECT_EQ(r->numPrograms, 3);
    EXPECT_EQ(r->numParams, 4);
    EXPECT_EQ(r->numInputs, 1);
    EXPECT_EQ(r->numOutputs, 2);
    EXPECT_EQ(r->flags, 0);
    EXPECT_EQ(r->resvd1, 0);
    EXPECT_EQ(r->resvd2, 0);
    EXPECT_EQ(r->initialDelay, 0);
    EXPECT_EQ(r->realQualities, 0);
    EXPECT_EQ(r->offQualities, 0);
    EXPECT_EQ(r->ioRatio, 1.0f);
    EXPECT_EQ(r->object, &effect);
    EXPECT_EQ(r->user, nullptr);
    EXPECT_EQ(r->version, 1);
    EXPECT_EQ(r->reservedSlot, nullptr);
    for (char c : r->future) EXPECT_EQ(c, 0);
    EXPECT_EQ(effect.getSampleRate(), 44100.0f);
    EXPECT_EQ(effect.getBlockSize(), 1024);
}

TEST(AudioEffectDispatcher, ServedOpcodes) {
    std::vector<std::string> log;
    Plain effect(&log);
    char text[64];

    EXPECT_EQ(call(effect, effOpen), 0);
    EXPECT_EQ(call(effect, effSetProgram, 0, 2), 0);
    EXPECT_EQ(call(effect, effGetProgram), 2);
    EXPECT_EQ(call(effect, effSetProgram, 0, 3), 0);   // = number of programs: ignored
    EXPECT_EQ(call(effect, effSetProgram, 0, -1), 0);  // negative: ignored
    EXPECT_EQ(call(effect, effGetProgram), 2);
    EXPECT_EQ(call(effect, effSetProgram, 0, 0), 0);
    EXPECT_EQ(call(effect, effGetProgram), 0);

    std::strcpy(text, "new name");
    EXPECT_EQ(call(effect, effSetProgramName, 0, 0, text), 0);
    EXPECT_EQ(call(effect, effGetProgramName, 0, 0, text), 0);
    EXPECT_STREQ(text, "prog");
    EXPECT_EQ(call(effect, effGetParamLabel, 2, 0, text), 0);
    EXPECT_STREQ(text, "label2");
    EXPECT_EQ(call(effect, effGetParamDisplay, 1, 0, text), 0);
    EXPECT_STREQ(text, "display1");
    EXPECT_EQ(call(effect, effGetParamName, 3, 0, text), 0);
    EXPECT_STREQ(text, "name3");

    EXPECT_EQ(call(effect, effSetSampleRate, 0, 0, nullptr, 48000.0f), 0);
    EXPECT_EQ(effect.getSampleRate(), 48000.0f);
    EXPECT_EQ(call(effect, effSetBlockSize, 0, 256), 0);
    EXPECT_EQ(effect.getBlockSize(), 256);
    EXPECT_EQ(call(effect, effMainsChanged, 0, 0), 0);
    EXPECT_EQ(call(effect, effMainsChanged, 0, 1), 0);
    EXPECT_EQ(call(effect, effMainsChanged, 0, 7), 0);
    EXPECT_EQ(call(effect, effIdentify), 0x4E764566);

    const std::vector<std::string> expected = {
        "open",          "setProgram 2", "setProgram 0", "setProgramName new name",
        "setSampleRate", "setBlockSize", "suspend",      "resume",
        "resume"};
    EXPECT_EQ(log, expected);
}

TEST(AudioEffectDispatcher, VuIsScaledAndTruncated) {
    std::vector<std::string> log;
    Plain effect(&log);
    const struct {
        float vu;
        intptr_t answer;
    } cases[] = {{0.0f, 0},
                 {0.5f, 16383},
                 {1.0f, 32767},
                 {-0.5f, -16383},
                 {2.0f, 65534},
                 {std::numeric_limits<float>::quiet_NaN(), 0},
                 {std::numeric_limits<float>::infinity(), 0}};
    for (const auto& c : cases) {
        effect.vu = c.vu;
        EXPECT_EQ(call(effect, effGetVu), c.answer) << c.vu;
    }
}

TEST(AudioEffectDispatcher, UnservedOpcodesAnswerZeroAndTouchNothing) {
    std::vector<std::string> log;
    Plain plain(&log);
    char text[16] = "untouched";
    for (int32_t opcode = 13; opcode <= 127; ++opcode) {
        if (opcode == effIdentify) continue;
        EXPECT_EQ(call(plain, opcode, 1, 1, text, 1.0f), 0) << opcode;
    }
    EXPECT_EQ(call(plain, -1, 0, 0, text), 0);
    EXPECT_STREQ(text, "untouched");
    EXPECT_TRUE(log.empty());
}

TEST(AudioEffectDispatcher, TextOpcodesWithoutBufferDoNothing) {
    std::vector<std::string> log;
    Plain effect(&log);
    for (int32_t opcode : {effSetProgramName, effGetProgramName, effGetParamLabel,
                           effGetParamDisplay, effGetParamName})
        EXPECT_EQ(call(effect, opcode, 0, 0, nullptr), 0);
    EXPECT_TRUE(log.empty());
}

TEST(AudioEffectXDispatcher, ExtensionOpcodes) {
    std::vector<std::string> log;
    Extended effect(&log);
    char text[16] = "untouched";
    for (int32_t opcode = 23; opcode <= 127; ++opcode) {
        if (opcode == effSetBlockSizeAndSampleRate) continue;
        intptr_t expected = 0;
        switch (opcode) {
            case effCanBeAutomated:
            case effGetNumProgramCategories:
            case effConnectInput:
            case effConnectOutput:
            case effKeysRequired:
                expected = 1;
                break;
            case effGetVstVersion:
                expected = 2;
                break;
            default:
                break;
        }
        EXPECT_EQ(call(effect, opcode, 0, 0, text), expected) << opcode;
    }
    EXPECT_STREQ(text, "untouched");
    for (int32_t index : {0, 3}) EXPECT_EQ(call(effect, effCanBeAutomated, index), 1);
    for (int32_t index : {-1, 4}) EXPECT_EQ(call(effect, effCanBeAutomated, index), 0);

    // Stores both without calling the setters.
    EXPECT_EQ(call(effect, effSetBlockSizeAndSampleRate, 0, 333, nullptr, 22050.0f), 1);
    EXPECT_EQ(effect.getBlockSize(), 333);
    EXPECT_EQ(effect.getSampleRate(), 22050.0f);
    EXPECT_TRUE(log.empty());

    // The classic opcodes still reach the base.
    EXPECT_EQ(call(effect, effIdentify), 0x4E764566);
    EXPECT_EQ(call(effect, effGetVu), 0);
}

TEST(AudioEffectEntry, CloseForwardsThenDestroysAndAnswersOne) {
    std::vector<std::string> log;
    int destroyed = 0;
    auto* effect = new Extended(&log, &destroyed);
    AEffect* record = effect->getAeffect();
    EXPECT_EQ(record->dispatcher(record, effClose, 0, 0, nullptr, 0.0f), 1);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(log, std::vector<std::string>{"close"});
}

TEST(AudioEffectFlags, SetAndClear) {
    struct Flags : AudioEffect {
        Flags() : AudioEffect(nullptr, 1, 1) {}
        void process(float**, float**, int32_t) override {}
        using AudioEffect::canMono;
        using AudioEffect::canProcessReplacing;
        using AudioEffect::hasVu;
    } effect;
    effect.hasVu(true);
    effect.canMono(true);
    effect.canProcessReplacing(true);
    EXPECT_EQ(effect.getAeffect()->flags, 4 | 8 | 16);
    effect.canMono(false);
    EXPECT_EQ(effect.getAeffect()->flags, 4 | 16);
}

TEST(CopyText, CutsAndTerminates) {
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    copyText(buffer, "abcdefghij", 4);
    EXPECT_STREQ(buffer, "abcd");
    EXPECT_EQ(buffer[5], '#');
    copyText(buffer, "ab", 4);
    EXPECT_STREQ(buffer, "ab");
}

TEST(ClampUnit, Values) {
    EXPECT_EQ(clampUnit(0.25f), 0.25f);
    EXPECT_EQ(clampUnit(-1.0f), 0.0f);
    EXPECT_EQ(clampUnit(7.0f), 1.0f);
    EXPECT_EQ(clampUnit(std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_EQ(clampUnit(std::numeric_limits<float>::infinity()), 1.0f);
}

}  // namespace
