// SPDX-License-Identifier: GPL-2.0-or-later
#include "bitgrind.h"

#include <cstdio>

namespace {

constexpr int32_t kNumPrograms = 5;
constexpr int32_t kNumParams = 7;
// Room given to copyText for names, labels and displays; the longest text
// written is "  Shift Right" (13 characters).
constexpr size_t kTextMax = 24;

// Index 0 is named by the kind of operator it feeds.
const char kPatternName[] = " Bitstream";
const char kDistanceName[] = " Distance";
const char* const kNames[kNumParams] = {nullptr,     "  Dry Mix",  "  Wet Mix", " Operator",
                                        " 0-Correct", " 1-Stream", "  Master"};
const char* const kOperatorTexts[] = {"      XOR",    "      AND",     "      OR",
                                      "  Shift Left", "  Shift Right", "  Roll Left"};
const char* const kStreamTexts[] = {"      Off", "  From Left", "  From Right"};
const char kDecibelLabel[] = "   dB";

bool isPatternOperator(int32_t op) { return op <= BitgrindEffect::kOr; }

// A 16-bit word (the low 16 bits of word) read as signed two's complement,
// through an offset rather than a narrowing conversion.
int32_t signedWord(uint32_t word) {
    return static_cast<int32_t>((word & 0xFFFFu) ^ 0x8000u) - 0x8000;
}

}  // namespace

BitgrindEffect::BitgrindEffect(audioMasterCallback audioMaster)
    : AudioEffectX(audioMaster, kNumPrograms, kNumParams) {
    setNumInputs(2);
    setNumOutputs(2);
    setUniqueID(fourCharCode('M', 'B', 'g', 'r'));
    canMono(true);
    canProcessReplacing(true);
    copyText(programName, "Bitgrind", kProgramNameMax);
}

BitgrindEffect::~BitgrindEffect() = default;

void BitgrindEffect::setParameter(int32_t index, float value) {
    const float v = clampUnit(value);
    const double vd = v;
    switch (index) {
        case 0: {
            // 16 is reached only at v = 1.
            const int32_t d = static_cast<int32_t>(vd * 16.0f);
            distance.store(static_cast<int8_t>(d), std::memory_order_relaxed);
            const int32_t stream = oneStream.load(std::memory_order_relaxed);
            const int32_t op = logicOperator.load(std::memory_order_relaxed);
            uint32_t pattern;
            if (stream == kStreamRight || !isPatternOperator(op)) {
                pattern = (1u << d) - 1u;  // the lowest d bits
            } else if (stream == kStreamLeft) {
                pattern = (0xFFFFu << (16 - d)) & 0xFFFFu;  // the highest d bits
            } else {
                // A free pattern: v = 0.5 is 0, below it negative words,
                // above it positive words, which are raised by 2.
                const int32_t raw = static_cast<int32_t>((vd - 0.5f) * 65536.0f);  // -32768..32768
                pattern = static_cast<uint32_t>(raw) & 0xFFFFu;
                if (signedWord(pattern) > 0) pattern = (pattern + 2u) & 0xFFFFu;
            }
            bitPattern.store(static_cast<uint16_t>(pattern), std::memory_order_relaxed);
            break;
        }
        case 1:
            dryMix.store(v, std::memory_order_relaxed);
            break;
        case 2:
            wetMix.store(v, std::memory_order_relaxed);
            break;
        case 3:
            logicOperator.store(static_cast<int32_t>(vd * 5.2f), std::memory_order_relaxed);
            break;
        case 4:
            zeroCorrect.store(v > 0.5f, std::memory_order_relaxed);
            break;
        case 5:
            oneStream.store(static_cast<int32_t>(vd * 2.4f), std::memory_order_relaxed);
            break;
        case 6:
            master.store(v, std::memory_order_relaxed);
            break;
        default:
            break;
    }
}

float BitgrindEffect::getParameter(int32_t index) {
    switch (index) {
        case 0:
            if (oneStream.load(std::memory_order_relaxed) != kStreamOff ||
                !isPatternOperator(logicOperator.load(std::memory_order_relaxed))) {
                // Distance 16 reads back as 1.0064: written again it is
                // clamped to 1.0, which still gives 16.
                return static_cast<float>(
                    static_cast<double>(distance.load(std::memory_order_relaxed)) * 0.0629f);
            }
            return static_cast<float>(
                static_cast<double>(signedWord(bitPattern.load(std::memory_order_relaxed))) *
                    (1.0 / 65536.0) +
                0.5f);
        case 1:
            return dryMix.load(std::memory_order_relaxed);
        case 2:
            return wetMix.load(std::memory_order_relaxed);
        case 3:
            return static_cast<float>(
                static_cast<double>(logicOperator.load(std::memory_order_relaxed)) * 0.2f);
        case 4:
            return zeroCorrect.load(std::memory_order_relaxed) ? 1.0f : 0.0f;
        case 5:
            return static_cast<float>(
                static_cast<double>(oneStream.load(std::memory_order_relaxed)) * 0.5f);
        case 6:
            return master.load(std::memory_order_relaxed);
        default:
            return 0.0f;
    }
}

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

// A program is a recipe: it sets the fields it names and leaves the others
// as they are. Every program gets the one name buffer.
void BitgrindEffect::setProgram(int32_t program) {
    AudioEffectX::setProgram(program);
    const auto relaxed = std::memory_order_relaxed;
    switch (program) {
        case 0:
            copyText(programName, "Bitgrind", kProgramNameMax);
            zeroCorrect.store(true, relaxed);
            logicOperator.store(kXor, relaxed);
            bitPattern.store(0, relaxed);
            master.store(1.0f, relaxed);
            wetMix.store(0.0f, relaxed);
            dryMix.store(1.0f, relaxed);
            oneStream.store(kStreamOff, relaxed);
            break;
        case 1:
            copyText(programName, "Inverter", kProgramNameMax);
            zeroCorrect.store(true, relaxed);
            oneStream.store(kStreamOff, relaxed);
            logicOperator.store(kXor, relaxed);
            bitPattern.store(0xFFFF, relaxed);
            dryMix.store(0.0f, relaxed);
            master.store(1.0f, relaxed);
            wetMix.store(1.0f, relaxed);
            break;
        case 2:
            copyText(programName, "+ve Rectifier", kProgramNameMax);
            logicOperator.store(kAnd, relaxed);
            bitPattern.store(0x7FFF, relaxed);
            dryMix.store(0.0f, relaxed);
            master.store(1.0f, relaxed);
            wetMix.store(1.0f, relaxed);
            break;
        case 3:
            copyText(programName, "-ve Rectifier", kProgramNameMax);
            logicOperator.store(kOr, relaxed);
            oneStream.store(kStreamOff, relaxed);
            bitPattern.store(0x8000, relaxed);
            dryMix.store(0.0f, relaxed);
            master.store(1.0f, relaxed);
            wetMix.store(1.0f, relaxed);
            break;
        case 4:
            copyText(programName, "-6 dB", kProgramNameMax);
            logicOperator.store(kShiftRight, relaxed);
            distance.store(1, relaxed);
            dryMix.store(0.0f, relaxed);
            master.store(1.0f, relaxed);
            wetMix.store(1.0f, relaxed);
            break;
        default:
            break;
    }
}

// A longer name from the host is cut to what a host's program-name buffer holds.
void BitgrindEffect::setProgramName(char* name) { copyText(programName, name, kProgramNameMax); }

void BitgrindEffect::getProgramName(char* name) { copyText(name, programName, kProgramNameMax); }

void BitgrindEffect::getParameterLabel(int32_t index, char* label) {
    const bool decibels = index == 1 || index == 2 || index == 6;
    copyText(label, decibels ? kDecibelLabel : "", kTextMax);
}

void BitgrindEffect::getParameterDisplay(int32_t index, char* text) {
    char buffer[32];
    switch (index) {
        case 0:
            if (isPatternOperator(logicOperator.load(std::memory_order_relaxed))) {
                std::snprintf(buffer, sizeof buffer, "   %4X",
                              static_cast<unsigned>(bitPattern.load(std::memory_order_relaxed)));
            } else {
                std::snprintf(buffer, sizeof buffer, "      %d",
                              static_cast<int>(distance.load(std::memory_order_relaxed)));
            }
            copyText(text, buffer, kTextMax);
            break;
        case 1:
            dB2string(dryMix.load(std::memory_order_relaxed), text);
            break;
        case 2:
            dB2string(wetMix.load(std::memory_order_relaxed), text);
            break;
        case 3: {
            const int32_t op = logicOperator.load(std::memory_order_relaxed);
            if (op >= kXor && op <= kRollLeft) copyText(text, kOperatorTexts[op], kTextMax);
            break;
        }
        case 4:
            std::snprintf(buffer, sizeof buffer, "      %s",
                          zeroCorrect.load(std::memory_order_relaxed) ? "On" : "Off");
            copyText(text, buffer, kTextMax);
            break;
        case 5: {
            const int32_t stream = oneStream.load(std::memory_order_relaxed);
            if (stream >= kStreamOff && stream <= kStreamRight)
                copyText(text, kStreamTexts[stream], kTextMax);
            break;
        }
        case 6:
            dB2string(master.load(std::memory_order_relaxed), text);
            break;
        default:
            break;
    }
}

void BitgrindEffect::getParameterName(int32_t index, char* text) {
    if (index == 0) {
        const bool pattern = isPatternOperator(logicOperator.load(std::memory_order_relaxed));
        copyText(text, pattern ? kPatternName : kDistanceName, kTextMax);
    } else if (index > 0 && index < kNumParams) {
        copyText(text, kNames[index], kTextMax);
    }
}

// Operator, 0-Correct and 1-Stream pick among the named texts above.
int32_t BitgrindEffect::getParameterChoices(int32_t index) {
    switch (index) {
        case 3:
            return static_cast<int32_t>(sizeof kOperatorTexts / sizeof kOperatorTexts[0]);
        case 4:
            return 2;  // Off, On
        case 5:
            return static_cast<int32_t>(sizeof kStreamTexts / sizeof kStreamTexts[0]);
        default:
            return 0;
    }
}

AudioEffect* createEffectInstance(audioMasterCallback audioMaster) {
    return new BitgrindEffect(audioMaster);
}
