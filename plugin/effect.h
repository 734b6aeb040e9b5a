// SPDX-License-Identifier: GPL-2.0-or-later
// The effect interface every plug-in implements once and every plug-in
// format drives: replacing processing (and, optionally, an accumulating form),
// activation, parameters as 0..1 host values with their texts, programs,
// latency, the meter and state. With it each effect describes itself as
// data: its identity and, per parameter, a stable symbol, name, unit,
// default, named choices and flags. Nothing here belongs to one format.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace maruvane {

// The longest name, label or value text, without its terminator: a text
// buffer given to the effect holds at least kTextMax + 1 bytes.
constexpr int32_t kTextMax = 24;

// Copies at most maxChars characters of source into dest and terminates it.
// dest must hold maxChars + 1 bytes.
void copyText(char* dest, const char* source, size_t maxChars);

// The host's parameter value clamped into 0..1; a value that is not a number
// gives 0. Effects that must keep derived fields in range map this instead
// of the raw value.
inline float clampUnit(float value) {
    if (!(value > 0.0f)) return 0.0f;  // negative, zero or not a number
    return value < 1.0f ? value : 1.0f;
}

// Four characters packed into 32 bits, the first in the most significant byte.
constexpr int32_t fourCharCode(char a, char b, char c, char d) {
    return static_cast<int32_t>((static_cast<uint32_t>(static_cast<unsigned char>(a)) << 24) |
                                (static_cast<uint32_t>(static_cast<unsigned char>(b)) << 16) |
                                (static_cast<uint32_t>(static_cast<unsigned char>(c)) << 8) |
                                static_cast<uint32_t>(static_cast<unsigned char>(d)));
}

// Who an effect is, stated once.
struct EffectInfo {
    int32_t uniqueId;  // four characters (fourCharCode)
    const char* uri;   // stable across versions: saved sessions name it
    const char* name;
    const char* vendor;
    int32_t version;
    int32_t inputs;   // audio channels in
    int32_t outputs;  // audio channels out
    bool meter;       // whether getVu reports a level worth showing
    // Whether the effect answers the hosts' extended questions (which
    // parameters can be automated, program categories, connected channels,
    // the interface generation) rather than leaving them unanswered.
    bool extendedQueries;
};

// One named value a parameter picks: the host value that selects it and the
// text the effect shows for it (without padding).
struct Choice {
    float value;
    const char* label;
};

enum ParameterFlag : uint32_t {
    kAutomatable = 1u << 0,  // a host may change it while audio runs
    kInteger = 1u << 1,      // it picks among its choices, in steps
    kToggle = 1u << 2,       // off and on
};

// What a parameter is, apart from what it does.
struct ParameterInfo {
    const char* symbol;               // stable: sessions and presets refer to it
    const char* name;                 // the name shown, as the effect writes it
    const char* label;                // the unit shown after the value
    float defaultValue;               // the host value of a freshly built effect
    const Choice* choices = nullptr;  // the named values it picks among, or none
    int32_t choiceCount = 0;
    uint32_t flags = kAutomatable;
};

class Effect {
public:
    Effect() = default;
    virtual ~Effect();

    Effect(const Effect&) = delete;
    Effect& operator=(const Effect&) = delete;

    // ---- Description
    virtual const EffectInfo& info() const = 0;
    virtual int32_t numParameters() const = 0;
    virtual int32_t numPrograms() const = 0;
    // index must name a parameter.
    virtual const ParameterInfo& parameterInfo(int32_t index) const = 0;
    bool isParameter(int32_t index) const { return index >= 0 && index < numParameters(); }
    bool isProgram(int32_t program) const { return program >= 0 && program < numPrograms(); }

    // ---- Parameters, as 0..1 host values. Index checks are the effect's:
    // an index that names no parameter sets nothing, reads 0 and leaves the
    // text buffers untouched.
    virtual void setParameter(int32_t index, float value) = 0;
    virtual float getParameter(int32_t index) = 0;
    // The texts of the current setting (at most kTextMax characters).
    virtual void getParameterName(int32_t index, char* text) = 0;
    virtual void getParameterLabel(int32_t index, char* text) = 0;
    virtual void getParameterDisplay(int32_t index, char* text) = 0;
    // Whether setting this parameter reads the settings of others, so that
    // the result depends on the order values arrive in. A host that holds
    // every value as state sets such a parameter after the others, and again
    // whenever another changes, so that the settings follow from the values
    // alone, as a preset or a saved session expects.
    virtual bool readsOtherParameters(int32_t) const { return false; }

    // ---- Programs
    virtual int32_t getProgram() { return currentProgram.load(std::memory_order_relaxed); }
    // Selects a program; the number is not checked here (callers pass only
    // existing programs) beyond what the effect needs to stay safe.
    virtual void setProgram(int32_t program) {
        currentProgram.store(program, std::memory_order_relaxed);
    }
    virtual void setProgramName(const char* name) = 0;
    virtual void getProgramName(char* name) = 0;
    // How many settings each program keeps of its own (0 for effects whose
    // programs are names, or recipes applied when selected), and reading and
    // writing them; used to save and restore every program, not only the
    // current one.
    virtual int32_t programRecordSize() const { return 0; }
    virtual void getProgramRecord(int32_t, float*, char* name) { (void)name; }
    virtual void setProgramRecord(int32_t, const float*, const char*) {}
    // Settings the sound depends on beyond the parameter values (fields that
    // the order of parameter changes left behind), as 32-bit words: how many,
    // reading them, whether words from elsewhere are acceptable, and writing
    // them back after the parameters are restored.
    virtual int32_t hiddenStateSize() const { return 0; }
    virtual void getHiddenState(uint32_t*) const {}
    virtual bool acceptsHiddenState(const uint32_t*) const { return true; }
    virtual void setHiddenState(const uint32_t*) {}

    // ---- Processing. inputs and outputs are arrays of info().inputs and
    // info().outputs channel arrays. processReplacing overwrites the
    // outputs; process adds to them, by default by processing into a
    // scratch block and adding that, part by part.
    virtual void processReplacing(float** inputs, float** outputs, int32_t sampleFrames) = 0;
    virtual void process(float** inputs, float** outputs, int32_t sampleFrames);

    // ---- Activation: sample rate and the largest block the host will pass,
    // each given before processing starts and whenever it changes; suspend
    // before a pause in the audio (state to forget), resume after.
    virtual void setSampleRate(float rate) { sampleRate.store(rate, std::memory_order_relaxed); }
    virtual void setBlockSize(int32_t size) { blockSize.store(size, std::memory_order_relaxed); }
    virtual void suspend() {}
    virtual void resume() {}
    float getSampleRate() const { return sampleRate.load(std::memory_order_relaxed); }
    int32_t getBlockSize() const { return blockSize.load(std::memory_order_relaxed); }
    // Both stored, without the effect hearing of it.
    void storeBlockSizeAndSampleRate(int32_t size, float rate) {
        blockSize.store(size, std::memory_order_relaxed);
        sampleRate.store(rate, std::memory_order_relaxed);
    }

    // ---- Reports
    // The level since the last call (and resets it), 0 for effects without
    // a meter.
    virtual float getVu() { return 0.0f; }
    // How many samples the output currently lags the input; asked on the
    // processing thread between processing calls.
    virtual int32_t getLatency() { return 0; }

    // ---- State: the current program, every program's name (and settings,
    // where programs keep them) and the parameter values, as bytes that
    // restore the same sound and texts in a fresh instance. loadState takes
    // untrusted bytes: it checks all of them before it changes anything and
    // returns false, changing nothing, for bytes it does not accept. Neither
    // runs on the audio thread.
    std::vector<uint8_t> saveState();
    bool loadState(const uint8_t* data, size_t size);

protected:
    static constexpr std::memory_order relaxed = std::memory_order_relaxed;

private:
    std::atomic<int32_t> currentProgram{0};
    std::atomic<float> sampleRate{44100.0f};
    std::atomic<int32_t> blockSize{1024};

    // The default accumulating process replaces into this, part by part.
    static constexpr int32_t kScratchChannels = 2;
    static constexpr int32_t kScratchFrames = 256;
    float scratch[kScratchChannels][kScratchFrames];

    static_assert(std::atomic<int32_t>::is_always_lock_free, "");
    static_assert(std::atomic<float>::is_always_lock_free, "");
};

// Defined once per effect library: builds that library's effect, or returns
// null when it cannot be built completely. Out of memory, it throws.
Effect* createEffect();
// createEffect for the entry points a host calls: null instead of any
// exception, which must not cross into the host. Inline, so that the entry
// point's own object asks for createEffect, which the effect's library
// (linked before this core's) then provides.
inline Effect* makeEffect() noexcept {
    try {
        return createEffect();
    } catch (...) {
        return nullptr;  // out of memory, or a construction that failed
    }
}
// Every program's name as a fresh effect of this library writes it (padded,
// 8-bit), in program order; empty when no effect can be built. Out of
// memory, it throws.
std::vector<std::string> programNames();
// Defined once per effect library: its effect's identity, without building one.
const EffectInfo& effectInfo();

}  // namespace maruvane
