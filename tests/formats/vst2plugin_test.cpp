// SPDX-License-Identifier: GPL-2.0-or-later
// The VST 2 record over an effect of the core: its fields from the
// description, the dispatcher's opcodes and where they lead, and the entry
// points.
#include "vst2plugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace maruvane;

const ParameterInfo kParameterInfo = {"p", "P", "", 0.0f};

// An effect that records which operations the dispatcher reached. Extended:
// whether it answers the extended queries; Meter: whether it has a meter.
template <bool Extended, bool Meter = false>
class Recorder : public Effect {
public:
    explicit Recorder(std::vector<std::string>* log, int* destroyed = nullptr)
        : log_(log), destroyed_(destroyed) {}
    ~Recorder() override {
        if (destroyed_) ++*destroyed_;
    }
    const EffectInfo& info() const override {
        static const EffectInfo kInfo = {maruvane::fourCharCode('T', 'e', 's', 't'),
                                         "urn:test",
                                         "Test",
                                         "Us",
                                         1,
                                         1,
                                         2,
                                         Meter,
                                         Extended};
        return kInfo;
    }
    int32_t numParameters() const override { return 4; }
    int32_t numPrograms() const override { return 3; }
    const ParameterInfo& parameterInfo(int32_t) const override { return kParameterInfo; }
    void setParameter(int32_t, float) override {}
    float getParameter(int32_t) override { return 0.0f; }
    void processReplacing(float**, float**, int32_t) override { log_->push_back("replacing"); }
    void setProgram(int32_t p) override {
        log_->push_back("setProgram " + std::to_string(p));
        Effect::setProgram(p);
    }
    void setProgramName(const char* name) override {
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
        Effect::setSampleRate(rate);
    }
    void setBlockSize(int32_t size) override {
        log_->push_back("setBlockSize");
        Effect::setBlockSize(size);
    }
    void suspend() override { log_->push_back("suspend"); }
    void resume() override { log_->push_back("resume"); }

    float vu = 0.0f;

private:
    std::vector<std::string>* log_;
    int* destroyed_;
};

using Plain = Recorder<false>;
using Extended = Recorder<true>;

// A record over an effect, closed (and so destroyed) at the end of the test.
struct Wrapped {
    template <class E>
    explicit Wrapped(E* e) : effect(*e), plugin(new vst2::Plugin(e)) {}
    ~Wrapped() {
        AEffect* r = plugin->record();
        r->dispatcher(r, effClose, 0, 0, nullptr, 0.0f);
    }
    Effect& effect;
    vst2::Plugin* plugin;
};

intptr_t call(Wrapped& w, int32_t opcode, int32_t index = 0, intptr_t value = 0,
              void* ptr = nullptr, float opt = 0.0f) {
    AEffect* record = w.plugin->record();
    return record->dispatcher(record, opcode, index, value, ptr, opt);
}

TEST(Vst2Record, FieldsComeFromTheDescription) {
    std::vector<std::string> log;
    auto* plain = new Plain(&log);
    Wrapped effect(plain);
    const AEffect* r = effect.plugin->record();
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
    EXPECT_EQ(r->flags, effFlagsCanMono | effFlagsCanReplacing);
    EXPECT_EQ(r->uniqueID, maruvane::fourCharCode('T', 'e', 's', 't'));
    EXPECT_EQ(r->resvd1, 0);
    EXPECT_EQ(r->resvd2, 0);
    EXPECT_EQ(r->initialDelay, 0);
    EXPECT_EQ(r->realQualities, 0);
    EXPECT_EQ(r->offQualities, 0);
    EXPECT_EQ(r->ioRatio, 1.0f);
    EXPECT_EQ(r->object, effect.plugin);
    EXPECT_EQ(r->user, nullptr);
    EXPECT_EQ(r->version, 1);
    EXPECT_EQ(r->reservedSlot, nullptr);
    for (char c : r->future) EXPECT_EQ(c, 0);
    EXPECT_EQ(effect.effect.getSampleRate(), 44100.0f);
    EXPECT_EQ(effect.effect.getBlockSize(), 1024);

    // An effect with a meter says so.
    Wrapped metered(new Recorder<false, true>(&log));
    EXPECT_EQ(metered.plugin->record()->flags,
              effFlagsHasVu | effFlagsCanMono | effFlagsCanReplacing);
    EXPECT_TRUE(log.empty());
}

TEST(Vst2Dispatcher, ServedOpcodes) {
    std::vector<std::string> log;
    Wrapped effect(new Plain(&log));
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
    EXPECT_EQ(effect.effect.getSampleRate(), 48000.0f);
    EXPECT_EQ(call(effect, effSetBlockSize, 0, 256), 0);
    EXPECT_EQ(effect.effect.getBlockSize(), 256);
    EXPECT_EQ(call(effect, effMainsChanged, 0, 0), 0);
    EXPECT_EQ(call(effect, effMainsChanged, 0, 1), 0);
    EXPECT_EQ(call(effect, effMainsChanged, 0, 7), 0);
    EXPECT_EQ(call(effect, effIdentify), 0x4E764566);

    const std::vector<std::string> expected = {
        "setProgram 2",  "setProgram 0", "setProgramName new name",
        "setSampleRate", "setBlockSize", "suspend",
        "resume",        "resume"};
    EXPECT_EQ(log, expected);
}

TEST(Vst2Dispatcher, VuIsScaledAndTruncated) {
    std::vector<std::string> log;
    auto* plain = new Plain(&log);
    Wrapped effect(plain);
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
        plain->vu = c.vu;
        EXPECT_EQ(call(effect, effGetVu), c.answer) << c.vu;
    }
}

TEST(Vst2Dispatcher, UnservedOpcodesAnswerZeroAndTouchNothing) {
    std::vector<std::string> log;
    Wrapped plain(new Plain(&log));
    char text[16] = "untouched";
    for (int32_t opcode = 13; opcode <= 127; ++opcode) {
        if (opcode == effIdentify) continue;
        EXPECT_EQ(call(plain, opcode, 1, 1, text, 1.0f), 0) << opcode;
    }
    EXPECT_EQ(call(plain, -1, 0, 0, text), 0);
    EXPECT_STREQ(text, "untouched");
    EXPECT_TRUE(log.empty());
}

TEST(Vst2Dispatcher, TextOpcodesWithoutBufferDoNothing) {
    std::vector<std::string> log;
    Wrapped effect(new Plain(&log));
    for (int32_t opcode : {effSetProgramName, effGetProgramName, effGetParamLabel,
                           effGetParamDisplay, effGetParamName})
        EXPECT_EQ(call(effect, opcode, 0, 0, nullptr), 0);
    EXPECT_TRUE(log.empty());
}

TEST(Vst2Dispatcher, ExtendedOpcodes) {
    std::vector<std::string> log;
    Wrapped effect(new Extended(&log));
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
    EXPECT_EQ(effect.effect.getBlockSize(), 333);
    EXPECT_EQ(effect.effect.getSampleRate(), 22050.0f);
    EXPECT_TRUE(log.empty());

    // The classic opcodes still reach the base.
    EXPECT_EQ(call(effect, effIdentify), 0x4E764566);
    EXPECT_EQ(call(effect, effGetVu), 0);
}

TEST(Vst2Entry, CloseDestroysTheEffectAndAnswersOne) {
    std::vector<std::string> log;
    int destroyed = 0;
    AEffect* record = vst2::wrap(new Extended(&log, &destroyed));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->dispatcher(record, effClose, 0, 0, nullptr, 0.0f), 1);
    EXPECT_EQ(destroyed, 1);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(vst2::wrap(nullptr), nullptr);
}

// The accumulating entry, when the effect has no form of its own, adds the
// replacing output to what the outputs held, in parts, whatever the length.
TEST(Vst2Entry, AccumulatingProcessAddsTheReplacingOutput) {
    struct Doubler : Plain {
        using Plain::Plain;
        void processReplacing(float** in, float** out, int32_t frames) override {
            for (int32_t i = 0; i < frames; ++i) {
                out[0][i] = 2.0f * in[0][i];
                out[1][i] = -in[0][i];
            }
        }
    };
    std::vector<std::string> log;
    AEffect* record = vst2::wrap(new Doubler(&log));
    for (const int32_t frames : {1, 255, 256, 257, 1000}) {
        std::vector<float> in(static_cast<size_t>(frames)), left(in.size()), right(in.size());
        for (int32_t i = 0; i < frames; ++i) {
            in[static_cast<size_t>(i)] = static_cast<float>(i) * 0.5f;
            left[static_cast<size_t>(i)] = 1.0f;
            right[static_cast<size_t>(i)] = static_cast<float>(-i);
        }
        float* inputs[] = {in.data()};
        float* outputs[] = {left.data(), right.data()};
        record->process(record, inputs, outputs, frames);
        for (int32_t i = 0; i < frames; ++i) {
            ASSERT_EQ(left[static_cast<size_t>(i)], 1.0f + static_cast<float>(i)) << frames;
            ASSERT_EQ(right[static_cast<size_t>(i)], -1.5f * static_cast<float>(i)) << frames;
        }
    }
    record->dispatcher(record, effClose, 0, 0, nullptr, 0.0f);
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
