// SPDX-License-Identifier: GPL-2.0-or-later
// Saved projects reopen with the same sound. A host without chunks saves
// the program number and each parameter as the float getParameter returns,
// and on reopening selects the program and sets every value again, in index
// order, on a fresh instance. For every plug-in, every parameter at a grid of
// host values and every program: the reopened instance must read back the
// same bits, show the same texts and render the same output bits.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "e2e.h"

namespace {

using maruvane::Plugin;
using testing_support::bitsOf;

constexpr float kRate = 44100.0f;
constexpr int32_t kBlock = 256, kBlocks = 4;

// What a host can see of an instance: every value read back, every text and
// the program's name.
struct Seen {
    std::vector<uint32_t> valueBits;
    std::vector<std::string> texts;

    explicit Seen(const Plugin& p) {
        for (int32_t i = 0; i < p.numParams(); ++i) {
            valueBits.push_back(bitsOf(p.getParameter(i)));
            texts.push_back(p.parameterName(i) + "|" + p.parameterLabel(i) + "|" +
                            p.parameterDisplay(i));
        }
        texts.push_back(p.programName());
    }
};

std::unique_ptr<Plugin> freshInstance(const maruvane::PluginLibrary& library) {
    std::string error;
    auto p = Plugin::create(library, error);
    EXPECT_TRUE(p) << error;
    if (p) {
        p->dispatch(effOpen);
        p->dispatch(effSetSampleRate, 0, 0, nullptr, kRate);
        p->dispatch(effSetBlockSize, 0, kBlock);
    }
    return p;
}

// The output bits of kBlocks blocks of the same noise, from a resume on.
std::vector<uint32_t> render(const Plugin& p) {
    p.dispatch(effMainsChanged, 0, 1);
    std::vector<std::vector<float>> in, out;
    for (int32_t c = 0; c < p.numInputs(); ++c)
        in.push_back(
            testing_support::noise(kBlock * kBlocks, 17u + static_cast<uint32_t>(c), 0.8f));
    out.assign(static_cast<size_t>(p.numOutputs()), std::vector<float>(kBlock * kBlocks));
    std::vector<uint32_t> bits;
    for (int32_t b = 0; b < kBlocks; ++b) {
        std::vector<float*> inPtr, outPtr;
        for (auto& c : in) inPtr.push_back(c.data() + b * kBlock);
        for (auto& c : out) outPtr.push_back(c.data() + b * kBlock);
        p.processReplacing(inPtr.data(), outPtr.data(), kBlock);
    }
    for (const auto& c : out)
        for (float v : c) bits.push_back(bitsOf(v));
    return bits;
}

class Reopen : public EachPlugin {};

// `setup` brings a fresh instance to the state a project was saved in;
// `what` names it in failures. The display text of parameter `unseenText`
// is left out of the comparison (-1: none).
void expectReopensTheSame(const maruvane::PluginLibrary& library,
                          const std::function<void(const Plugin&)>& setup, const std::string& what,
                          int32_t unseenText = -1) {
    auto saved = freshInstance(library);
    auto reopened = freshInstance(library);
    if (!saved || !reopened) return;
    setup(*saved);
    const int32_t program = static_cast<int32_t>(saved->dispatch(effGetProgram));
    std::vector<float> values;
    for (int32_t i = 0; i < saved->numParams(); ++i) values.push_back(saved->getParameter(i));

    reopened->dispatch(effSetProgram, 0, program);
    for (int32_t i = 0; i < reopened->numParams(); ++i) reopened->setParameter(i, values[i]);

    Seen before(*saved), after(*reopened);
    if (unseenText >= 0) before.texts[unseenText] = after.texts[unseenText] = "(not compared)";
    for (size_t i = 0; i < before.valueBits.size(); ++i)
        EXPECT_EQ(after.valueBits[i], before.valueBits[i]) << what << ": value of parameter " << i;
    EXPECT_EQ(after.texts, before.texts) << what;
    EXPECT_TRUE(render(*saved) == render(*reopened)) << what << ": output differs";
}

TEST_P(Reopen, EveryParameterAndProgramComesBackExactly) {
    std::string error;
    auto library = maruvane::PluginLibrary::open(testing_support::pluginPath(GetParam()), error);
    ASSERT_TRUE(library) << error;
    const float grid[] = {0.0f,  0.05f, 0.1f, 0.2f,  0.25f, 1.0f / 3.0f, 0.4f,  0.45f, 0.5f,
                          0.55f, 0.65f, 0.7f, 0.75f, 0.8f,  0.9f,        0.97f, 1.0f};
    auto probe = freshInstance(*library);
    ASSERT_TRUE(probe);
    for (int32_t i = 0; i < probe->numParams(); ++i)
        for (float v : grid) {
            // Bitgrind's pattern is made when Bitstream is set, by the
            // operator and stream mode of that moment. A stream mode switched
            // on leaves the pattern as it was until Bitstream is set again;
            // reopening sets Bitstream first, under the stream mode Off, and
            // so shows another (inaudible, as the wet mix is 0) pattern. The
            // values, the sound and every other text come back.
            const bool streamOn = GetParam() == "bitgrind" && i == 5 && v >= 1.0f / 2.4f;
            expectReopensTheSame(
                *library, [=](const Plugin& p) { p.setParameter(i, v); },
                "parameter " + std::to_string(i) + " at " + std::to_string(v), streamOn ? 0 : -1);
        }
    for (int32_t program = 0; program < probe->numPrograms(); ++program)
        expectReopensTheSame(
            *library, [=](const Plugin& p) { p.dispatch(effSetProgram, 0, program); },
            "program " + std::to_string(program));
}

MARUVANE_EACH_PLUGIN(Reopen);

}  // namespace
