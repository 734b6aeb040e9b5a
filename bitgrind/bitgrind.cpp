// SPDX-License-Identifier: GPL-2.0-or-later
#include "bitgrind.h"

#include <cstdio>
#include <iterator>

using namespace maruvane;

const EffectInfo BitgrindEffect::kInfo = {fourCharCode('M', 'B', 'g', 'r'),
                                          "urn:maruvane:bitgrind",
                                          "Bitgrind",
                                          "Maruvane",
                                          1,
                                          2,
                                          2,
                                          false,
                                          true};

namespace {

constexpr const char* kOperatorTexts[] = {"      XOR",    "      AND",     "      OR",
                                          "  Shift Left", "  Shift Right", "  Roll Left"};
constexpr const char* kStreamTexts[] = {"      Off", "  From Left", "  From Right"};
const char kDecibelLabel[] = "   dB";

// What hosts that list named values show for the choices (the texts above
// without their padding) and the host values that pick them: the values the
// choices read back as (choice * step, below).
constexpr maruvane::Choice kOperatorLabels[] = {{0.0f, "XOR"},         {0.2f, "AND"},
                                                {0.4f, "OR"},          {0.6f, "Shift Left"},
                                                {0.8f, "Shift Right"}, {1.0f, "Roll Left"}};
constexpr maruvane::Choice kStreamLabels[] = {
    {0.0f, "Off"}, {0.5f, "From Left"}, {1.0f, "From Right"}};
constexpr maruvane::Choice kSwitchLabels[] = {{0.0f, "Off"}, {1.0f, "On"}};

// Gains in decibels; no gain at all shows as minus infinity.
void decibels(float value, char* text) { numbertext::dB2string(value, text, "  -oo   "); }

bool isPatternOperator(int32_t op) { return op <= BitgrindEffect::kOr; }

// A 16-bit word (the low 16 bits of word) read as signed two's complement,
// through an offset rather than a narrowing conversion.
int32_t signedWord(uint32_t word) {
    return static_cast<int32_t>((word & 0xFFFFu) ^ 0x8000u) - 0x8000;
}

// A parameter that picks one of several named choices: the choice is
// trunc(v * spread) of the clamped host value v, read back as choice * step.
// With these constants a value read back and written again picks the same
// choice (k * 0.2 * 5.2 truncates to k for k = 0..5, k * 0.5 * 2.4 to k for
// k = 0..2).
struct ChoiceMapping {
    float spread;
    float step;
    const char* const* texts;
    int32_t count;
};
constexpr ChoiceMapping kOperatorChoice{5.2f, 0.2f, kOperatorTexts,
                                        static_cast<int32_t>(std::size(kOperatorTexts))};
constexpr ChoiceMapping kStreamChoice{2.4f, 0.5f, kStreamTexts,
                                      static_cast<int32_t>(std::size(kStreamTexts))};

template <std::atomic<int32_t> BitgrindEffect::*Field, const ChoiceMapping& C>
constexpr Parameter<BitgrindEffect> choiceParameter(const ParameterInfo& info) {
    return {info,
            [](BitgrindEffect& effect, float value) {
                const int32_t choice = static_cast<int32_t>(clampUnit(value) * double{C.spread});
                (effect.*Field).store(choice, std::memory_order_relaxed);
            },
            [](const BitgrindEffect& effect) {
                const int32_t choice = (effect.*Field).load(std::memory_order_relaxed);
                return static_cast<float>(static_cast<double>(choice) * C.step);
            },
            [](const BitgrindEffect& effect, char* text) {
                const int32_t choice = (effect.*Field).load(std::memory_order_relaxed);
                if (choice >= 0 && choice < C.count) copyText(text, C.texts[choice], kTextMax);
            }};
}

// What each program sets. Every program sets the operator and the mix (the
// master gain to 1); kKept leaves a field as it is, and zero correction is
// only ever switched on.
constexpr int32_t kKept = -1;
struct Recipe {
    int32_t op;
    int32_t pattern;
    int32_t distance;
    int32_t stream;
    bool zeroCorrectOn;
    float dry, wet;
};
constexpr int32_t kStreamOff = BitgrindEffect::kStreamOff;
// clang-format off
const Recipe kRecipes[] = {
    // operator                   pattern distance stream      zero   dry   wet
    {BitgrindEffect::kXor,        0x0000, kKept,   kStreamOff, true,  1.0f, 0.0f},
    {BitgrindEffect::kXor,        0xFFFF, kKept,   kStreamOff, true,  0.0f, 1.0f},
    {BitgrindEffect::kAnd,        0x7FFF, kKept,   kKept,      false, 0.0f, 1.0f},
    {BitgrindEffect::kOr,         0x8000, kKept,   kStreamOff, false, 0.0f, 1.0f},
    {BitgrindEffect::kShiftRight, kKept,  1,       kKept,      false, 0.0f, 1.0f},
};
// clang-format on

}  // namespace

// Host values are clamped into 0..1 before they are mapped; products and
// sums with the float constants are formed in double precision.

// Parameter 0: the pattern for XOR, AND and OR, the bit distance for the
// others.
void BitgrindEffect::setBitstream(BitgrindEffect& effect, float value) {
    const double v = clampUnit(value);
    // 16 is reached only at v = 1.
    const int32_t d = static_cast<int32_t>(v * 16.0f);
    effect.distance.store(static_cast<int8_t>(d), relaxed);
    const int32_t stream = effect.oneStream.load(relaxed);
    uint32_t pattern;
    if (stream == kStreamRight || !isPatternOperator(effect.logicOperator.load(relaxed))) {
        pattern = (1u << d) - 1u;  // the lowest d bits
    } else if (stream == kStreamLeft) {
        pattern = (0xFFFFu << (16 - d)) & 0xFFFFu;  // the highest d bits
    } else {
        // A free pattern: v = 0.5 is 0, below it negative words,
        // above it positive words, which are raised by 2.
        const int32_t raw = static_cast<int32_t>((v - 0.5f) * 65536.0f);  // -32768..32768
        pattern = static_cast<uint32_t>(raw) & 0xFFFFu;
        if (signedWord(pattern) > 0) pattern = (pattern + 2u) & 0xFFFFu;
    }
    effect.bitPattern.store(static_cast<uint16_t>(pattern), relaxed);
}

float BitgrindEffect::getBitstream(const BitgrindEffect& effect) {
    if (effect.oneStream.load(relaxed) != kStreamOff ||
        !isPatternOperator(effect.logicOperator.load(relaxed))) {
        // Distance 16 reads back as 1.0064: written again it is
        // clamped to 1.0, which still gives 16.
        const double d = effect.distance.load(relaxed);
        return static_cast<float>(d * 0.0629f);
    }
    // A free pattern reads back as the value that sets it again: the
    // setter raises positive words by 2, so words from 3 up read back 2
    // lower (0x7FFF as 0.5 + 32765/65536). No value sets 1 or 2 (they
    // come only from a stream mode switched off afterwards); they read
    // back as they are, which sets 3 and 4.
    int32_t word = signedWord(effect.bitPattern.load(relaxed));
    if (word > 2) word -= 2;
    return static_cast<float>(static_cast<double>(word) * (1.0 / 65536.0) + 0.5f);
}

void BitgrindEffect::showBitstream(const BitgrindEffect& effect, char* text) {
    char buffer[32];
    if (isPatternOperator(effect.logicOperator.load(relaxed)))
        std::snprintf(buffer, sizeof buffer, "   %4X",
                      static_cast<unsigned>(effect.bitPattern.load(relaxed)));
    else
        std::snprintf(buffer, sizeof buffer, "      %d",
                      static_cast<int>(effect.distance.load(relaxed)));
    copyText(text, buffer, kTextMax);
}

void BitgrindEffect::setZeroCorrect(BitgrindEffect& effect, float value) {
    effect.zeroCorrect.store(clampUnit(value) > 0.5f, relaxed);
}

float BitgrindEffect::getZeroCorrect(const BitgrindEffect& effect) {
    return effect.zeroCorrect.load(relaxed) ? 1.0f : 0.0f;
}

void BitgrindEffect::showZeroCorrect(const BitgrindEffect& effect, char* text) {
    copyText(text, effect.zeroCorrect.load(relaxed) ? "      On" : "      Off", kTextMax);
}

const Parameter<BitgrindEffect> BitgrindEffect::kParameters[] = {
    {{"bitstream", " Bitstream", "", 0.5f}, setBitstream, getBitstream, showBitstream},
    unitParameter<&BitgrindEffect::dryMix, decibels>({"dry_mix", "  Dry Mix", kDecibelLabel, 1.0f}),
    unitParameter<&BitgrindEffect::wetMix, decibels>({"wet_mix", "  Wet Mix", kDecibelLabel, 0.0f}),
    choiceParameter<&BitgrindEffect::logicOperator, kOperatorChoice>(
        choiceInfo("operator", " Operator", "", 0.0f, kOperatorLabels)),
    {choiceInfo("p0_correct", " 0-Correct", "", 1.0f, kSwitchLabels,
                kAutomatable | kInteger | kToggle),
     setZeroCorrect, getZeroCorrect, showZeroCorrect},
    choiceParameter<&BitgrindEffect::oneStream, kStreamChoice>(
        choiceInfo("p1_stream", " 1-Stream", "", 0.0f, kStreamLabels)),
    unitParameter<&BitgrindEffect::master, decibels>({"master", "  Master", kDecibelLabel, 1.0f}),
};

// A program is a recipe: it sets the fields it names and leaves the others
// as they are. Every program gets the one name buffer.
const Program<BitgrindEffect> BitgrindEffect::kPrograms[] = {
    {"Bitgrind", applyRecipe<0>},      {"Inverter", applyRecipe<1>},
    {"+ve Rectifier", applyRecipe<2>}, {"-ve Rectifier", applyRecipe<3>},
    {"-6 dB", applyRecipe<4>},
};

template <int32_t P>
void BitgrindEffect::applyRecipe(BitgrindEffect& effect) {
    const Recipe& r = kRecipes[P];
    effect.logicOperator.store(r.op, relaxed);
    if (r.pattern != kKept) effect.bitPattern.store(static_cast<uint16_t>(r.pattern), relaxed);
    if (r.distance != kKept) effect.distance.store(static_cast<int8_t>(r.distance), relaxed);
    if (r.stream != kKept) effect.oneStream.store(r.stream, relaxed);
    if (r.zeroCorrectOn) effect.zeroCorrect.store(true, relaxed);
    effect.dryMix.store(r.dry, relaxed);
    effect.wetMix.store(r.wet, relaxed);
    effect.master.store(1.0f, relaxed);
}

BitgrindEffect::BitgrindEffect() : DescribedEffect(kParameters, kPrograms) {}

BitgrindEffect::~BitgrindEffect() = default;

template <bool Accumulate>
void BitgrindEffect::runChannel(const float* input, float* output, int32_t sampleFrames) {
    if (sampleFrames <= 0 || !input || !output) return;
    // The operator picks the loop for the whole call. The other settings are
    // taken once per call too, so the loop runs on registers: a change made
    // by the host meanwhile reaches the next call.
    const int32_t op = logicOperator.load(std::memory_order_relaxed);
    grind::Settings settings;
    settings.pattern = bitPattern.load(std::memory_order_relaxed);
    settings.distance = static_cast<uint32_t>(distance.load(std::memory_order_relaxed));
    settings.zeroCorrect = zeroCorrect.load(std::memory_order_relaxed);
    settings.wetMix = wetMix.load(std::memory_order_relaxed);
    settings.dryMix = dryMix.load(std::memory_order_relaxed);
    settings.master = master.load(std::memory_order_relaxed);
    grind::run(isa, op, Accumulate, input, output, sampleFrames, settings);
}

void BitgrindEffect::processChannelReplacing(const float* input, float* output,
                                             int32_t sampleFrames) {
    runChannel<false>(input, output, sampleFrames);
}

void BitgrindEffect::processChannel(const float* input, float* output, int32_t sampleFrames) {
    runChannel<true>(input, output, sampleFrames);
}

void BitgrindEffect::process(float** inputs, float** outputs, int32_t sampleFrames) {
    if (!inputs || !outputs) return;
    processChannel(inputs[0], outputs[0], sampleFrames);
    processChannel(inputs[1], outputs[1], sampleFrames);
}

void BitgrindEffect::processReplacing(float** inputs, float** outputs, int32_t sampleFrames) {
    if (!inputs || !outputs) return;
    processChannelReplacing(inputs[0], outputs[0], sampleFrames);
    processChannelReplacing(inputs[1], outputs[1], sampleFrames);
}

// Index 0 is named by the kind of operator it feeds.
void BitgrindEffect::getParameterName(int32_t index, char* text) {
    if (index == 0 && !isPatternOperator(logicOperator.load(relaxed)))
        copyText(text, " Distance", kTextMax);
    else
        DescribedEffect::getParameterName(index, text);
}

// An index that names no parameter gets the empty label.
void BitgrindEffect::getParameterLabel(int32_t index, char* label) {
    if (isParameter(index))
        DescribedEffect::getParameterLabel(index, label);
    else
        copyText(label, "", kTextMax);
}

const EffectInfo& maruvane::effectInfo() { return BitgrindEffect::kInfo; }

void BitgrindEffect::getHiddenState(uint32_t* words) const {
    words[0] = bitPattern.load(relaxed);
    words[1] = static_cast<uint32_t>(distance.load(relaxed));
}

bool BitgrindEffect::acceptsHiddenState(const uint32_t* words) const {
    return words[0] <= 0xFFFFu && words[1] <= 16u;
}

void BitgrindEffect::setHiddenState(const uint32_t* words) {
    bitPattern.store(static_cast<uint16_t>(words[0]), relaxed);
    distance.store(static_cast<int8_t>(words[1]), relaxed);
}

Effect* maruvane::createEffect() { return new BitgrindEffect(); }
