#include "bitgrind.h"

#include <cstdio>
#include <cstring>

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

// Masks for Roll Left by d = 0..16: lowMask[d] keeps the d bits that wrap
// round from the top, highMask[d] the 16 - d bits moved up.
constexpr uint32_t lowMask[17] = {0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F,
                                  0x003F, 0x007F, 0x00FF, 0x01FF, 0x03FF, 0x07FF,
                                  0x0FFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF};
constexpr uint32_t highMask[17] = {0xFFFF, 0xFFFE, 0xFFFC, 0xFFF8, 0xFFF0, 0xFFE0,
                                   0xFFC0, 0xFF80, 0xFF00, 0xFE00, 0xFC00, 0xF800,
                                   0xF000, 0xE000, 0xC000, 0x8000, 0x0000};

// The sample loops choose with bit masks instead of conditional values:
// the compiler keeps mask arithmetic branch-free, so the loops vectorise.
inline uint32_t bitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline float fromBits(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// All ones when condition holds, else 0.
inline uint32_t maskOf(bool condition) { return 0u - static_cast<uint32_t>(condition); }

// A 16-bit word (low 16 bits of word) read as signed two's complement,
// through an offset rather than a narrowing conversion.
inline int32_t signedWord(uint32_t word) {
    return static_cast<int32_t>((word & 0xFFFFu) ^ 0x8000u) - 0x8000;
}

constexpr float kTwoTo39 = 549755813888.0f;

// The low 16 bits of trunc(x * 32768) taken as a 64-bit integer, where a
// product that is not a number or lies outside the 64-bit range counts as 0.
// Nothing is clipped: 1.0 gives 0x8000, 1.5 gives 0xC000, 2.0 gives 0.
inline uint32_t wordOf(float x) {
    // Scaling by a power of two is exact in float; a product too large for
    // float lies far outside the 64-bit range, where the word is 0 anyway.
    const float v = x * 32768.0f;
    // From 2^39 up the spacing of floats is at least 2^16, so every such
    // value is a multiple of 65536 with low 16 bits 0; so is 0, which
    // stands in for them, for out-of-range values and for not-a-number.
    const float w = fromBits(bitsOf(v) & maskOf((v > -kTwoTo39) & (v < kTwoTo39)));
    // Take away the multiples of 65536 (w / 65536 is below 2^23 in
    // magnitude, so it converts without overflow). The remainder is exact,
    // has w's sign and lies within +-65536, so its truncation has the same
    // low 16 bits as trunc(w).
    const float multiples = static_cast<float>(static_cast<int32_t>(w * (1.0f / 65536.0f))) * 65536.0f;
    return static_cast<uint32_t>(static_cast<int32_t>(w - multiples)) & 0xFFFFu;
}

// Everything one channel call needs, read from the fields once per call.
struct Grind {
    uint32_t pattern;
    uint32_t shift;       // distance, 0..16
    uint32_t rightShift;  // distance capped at 15: the sign fills the word either way
    uint32_t wrapShift;   // 16 - distance
    uint32_t low;         // lowMask[distance]
    uint32_t high;        // highMask[distance]
    uint32_t zeroMask;    // all ones when zero correction is on
    // wetMix / 32768. A word times this equals (word / 32768) times wetMix
    // exactly: both are the same product of two short mantissas, which a
    // double holds without rounding.
    double wetPerStep;
    double dry;
    double master;
};

// The operator on a word held in the low 16 bits; the result's low 16 bits
// are the new word. Everything stays unsigned, so no shift is undefined.
template <int Op>
inline uint32_t combine(uint32_t word, const Grind& g) {
    if (Op == BitgrindEffect::kXor) return word ^ g.pattern;
    if (Op == BitgrindEffect::kAnd) return word & g.pattern;
    if (Op == BitgrindEffect::kOr) return word | g.pattern;
    if (Op == BitgrindEffect::kShiftLeft) return word << g.shift;  // at most 16: fits 32 bits
    if (Op == BitgrindEffect::kShiftRight) {
        // Arithmetic shift by way of an offset: word ^ 0x8000 is the signed
        // word plus 32768, in 0..65535. Shifting that down and taking away
        // 32768 shifted alike floors the signed word / 2^shift.
        return ((word ^ 0x8000u) >> g.rightShift) - (0x8000u >> g.rightShift);
    }
    // Roll Left: the bits that leave at the top come back at the bottom.
    return ((word >> g.wrapShift) & g.low) + ((word << g.shift) & g.high);
}

// One channel through operator Op. Each sample: zero test, word, operator,
// then ((r / 32768) * wet + dry * x) * master in double, rounded once to
// float where it is stored.
template <int Op, bool Accumulate>
void grindChannel(const float* input, float* output, int32_t sampleFrames, const Grind& settings) {
    const Grind g = settings;
    for (int32_t i = 0; i < sampleFrames; ++i) {
        const float x = input[i];
        const int32_t r = signedWord(combine<Op>(wordOf(x), g));
        const double y = (static_cast<double>(r) * g.wetPerStep + g.dry * static_cast<double>(x)) * g.master;
        // Zero correction takes inputs equal to zero, of either sign, and
        // inputs that are not a number: they are unordered with zero.
        const uint32_t corrected = g.zeroMask & maskOf(!((x < 0.0f) | (x > 0.0f)));
        if (Accumulate) {
            const float previous = output[i];
            const float sum = static_cast<float>(y + static_cast<double>(previous));
            // A corrected sample leaves the output as it was.
            output[i] = fromBits((bitsOf(sum) & ~corrected) | (bitsOf(previous) & corrected));
        } else {
            // A corrected sample becomes +0.0.
            output[i] = fromBits(bitsOf(static_cast<float>(y)) & ~corrected);
        }
    }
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
    const uint32_t d = static_cast<uint32_t>(distance.load(std::memory_order_relaxed));
    Grind g;
    g.pattern = bitPattern.load(std::memory_order_relaxed);
    g.shift = d;
    g.rightShift = d < 15u ? d : 15u;
    g.wrapShift = 16u - d;
    g.low = lowMask[d];
    g.high = highMask[d];
    g.zeroMask = maskOf(zeroCorrect.load(std::memory_order_relaxed));
    g.wetPerStep = static_cast<double>(wetMix.load(std::memory_order_relaxed)) * (1.0 / 32768.0);
    g.dry = dryMix.load(std::memory_order_relaxed);
    g.master = master.load(std::memory_order_relaxed);
    switch (op) {
        case kXor:
            grindChannel<kXor, Accumulate>(input, output, sampleFrames, g);
            break;
        case kAnd:
            grindChannel<kAnd, Accumulate>(input, output, sampleFrames, g);
            break;
        case kOr:
            grindChannel<kOr, Accumulate>(input, output, sampleFrames, g);
            break;
        case kShiftLeft:
            grindChannel<kShiftLeft, Accumulate>(input, output, sampleFrames, g);
            break;
        case kShiftRight:
            grindChannel<kShiftRight, Accumulate>(input, output, sampleFrames, g);
            break;
        case kRollLeft:
            grindChannel<kRollLeft, Accumulate>(input, output, sampleFrames, g);
            break;
        default:  // no operator: the output stays as it is
            break;
    }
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

AudioEffect* createEffectInstance(audioMasterCallback audioMaster) {
    return new BitgrindEffect(audioMaster);
}
