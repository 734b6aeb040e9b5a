// SPDX-License-Identifier: GPL-2.0-or-later
// AudioEffect: the plug-in side of the VST 2 binding. It owns the AEffect
// record, turns the host's calls through the record into virtual operations
// and provides the number formatters the effects use for their displays.
// AudioEffectX adds the 2.0 extension opcodes.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "aeffect.h"
#include "numbertext.h"

// The host's parameter value clamped into 0..1; a value that is not a number
// gives 0. Plug-ins that must keep derived fields in range map this instead
// of the raw value.
inline float clampUnit(float value) {
    if (!(value > 0.0f)) return 0.0f;  // negative, zero or not a number
    return value < 1.0f ? value : 1.0f;
}

// Copies at most maxChars characters of source into dest and terminates it.
// dest must hold maxChars + 1 bytes.
void copyText(char* dest, const char* source, size_t maxChars);

class AudioEffect {
public:
    AudioEffect(audioMasterCallback audioMaster, int32_t numPrograms, int32_t numParams);
    virtual ~AudioEffect();

    AudioEffect(const AudioEffect&) = delete;
    AudioEffect& operator=(const AudioEffect&) = delete;

    AEffect* getAeffect() { return &cEffect; }

    virtual void setParameter(int32_t index, float value);
    virtual float getParameter(int32_t index);
    virtual void process(float** inputs, float** outputs, int32_t sampleFrames) = 0;
    virtual void processReplacing(float** inputs, float** outputs, int32_t sampleFrames);
    virtual intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                float opt);

    virtual void open() {}
    virtual void close() {}
    virtual int32_t getProgram();
    virtual void setProgram(int32_t program);
    virtual void setProgramName(char* name);
    virtual void getProgramName(char* name);
    virtual void getParameterLabel(int32_t index, char* label);
    virtual void getParameterDisplay(int32_t index, char* text);
    virtual void getParameterName(int32_t index, char* text);
    virtual float getVu();
    virtual void setSampleRate(float sampleRate);
    virtual void setBlockSize(int32_t blockSize);
    virtual void suspend() {}
    virtual void resume() {}

    // Questions the LV2 binding and its bundle generator ask beyond the VST 2
    // record (a VST 2 host never sees them).
    // The number of named choices a parameter picks among (its display text
    // names the choice); 0 for a parameter that moves continuously.
    virtual int32_t getParameterChoices(int32_t) { return 0; }
    // How many samples the output currently lags the input; asked on the
    // processing thread between processing calls. An effect that returns a
    // non-zero value when freshly built reports its latency to LV2 hosts.
    virtual int32_t getLatency() { return 0; }
    // Whether setting this parameter reads the settings of others, so that
    // the result depends on the order values arrive in. A binding that holds
    // every value as state (LV2's ports) applies such a parameter after the
    // others, and again whenever another changes, so that the settings follow
    // from the values alone, as a preset or a saved session expects.
    virtual bool readsOtherParameters(int32_t) { return false; }

    float getSampleRate() const { return sampleRate.load(std::memory_order_relaxed); }
    int32_t getBlockSize() const { return blockSize.load(std::memory_order_relaxed); }

    // Formatters for parameter displays (see numbertext.h).
    static void float2string(float value, char* text) { numbertext::float2string(value, text); }
    static void dB2string(float value, char* text) {
        numbertext::dB2string(value, text, "   -\xB0   ");
    }
    static void long2string(int32_t value, char* text) { numbertext::long2string(value, text); }

protected:
    void setNumInputs(int32_t inputs) { cEffect.numInputs = inputs; }
    void setNumOutputs(int32_t outputs) { cEffect.numOutputs = outputs; }
    void setUniqueID(int32_t id) { cEffect.uniqueID = id; }
    void hasVu(bool state) { setFlag(effFlagsHasVu, state); }
    void canMono(bool state) { setFlag(effFlagsCanMono, state); }
    void canProcessReplacing(bool state) { setFlag(effFlagsCanReplacing, state); }

    // Stores into the block size and sample rate without calling the setters.
    void storeBlockSizeAndSampleRate(int32_t size, float rate) {
        blockSize.store(size, std::memory_order_relaxed);
        sampleRate.store(rate, std::memory_order_relaxed);
    }

    int32_t numPrograms() const { return cEffect.numPrograms; }
    int32_t numParams() const { return cEffect.numParams; }

    audioMasterCallback audioMaster;

private:
    void setFlag(int32_t bit, bool state) {
        if (state)
            cEffect.flags |= bit;
        else
            cEffect.flags &= ~bit;
    }

    AEffect cEffect;
    std::atomic<int32_t> curProgram{0};
    std::atomic<float> sampleRate{44100.0f};
    std::atomic<int32_t> blockSize{1024};

    static_assert(std::atomic<int32_t>::is_always_lock_free, "");
    static_assert(std::atomic<float>::is_always_lock_free, "");
};

class AudioEffectX : public AudioEffect {
public:
    using AudioEffect::AudioEffect;

    intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr,
                        float opt) override;

    static void dB2string(float value, char* text) {
        numbertext::dB2string(value, text, "  -oo   ");
    }
};

// Defined once per plug-in: builds that plug-in's effect, or returns null when
// it cannot be built completely. Must not throw.
AudioEffect* createEffectInstance(audioMasterCallback audioMaster);
