// SPDX-License-Identifier: GPL-2.0-or-later
#include "audioeffect.h"

#include <cmath>
#include <cstring>

void copyText(char* dest, const char* source, size_t maxChars) {
    size_t n = 0;
    while (n < maxChars && source[n] != '\0') {
        dest[n] = source[n];
        ++n;
    }
    dest[n] = '\0';
}

namespace {

AudioEffect* effectOf(AEffect* e) { return e ? static_cast<AudioEffect*>(e->object) : nullptr; }

intptr_t VSTCALLBACK dispatchEntry(AEffect* e, int32_t opcode, int32_t index, intptr_t value,
                                   void* ptr, float opt) {
    AudioEffect* effect = effectOf(e);
    if (!effect) return 0;
    if (opcode == effClose) {
        effect->dispatcher(opcode, index, value, ptr, opt);
        delete effect;
        return 1;
    }
    return effect->dispatcher(opcode, index, value, ptr, opt);
}

void VSTCALLBACK processEntry(AEffect* e, float** inputs, float** outputs, int32_t frames) {
    if (AudioEffect* effect = effectOf(e)) effect->process(inputs, outputs, frames);
}

void VSTCALLBACK processReplacingEntry(AEffect* e, float** inputs, float** outputs,
                                       int32_t frames) {
    if (AudioEffect* effect = effectOf(e)) effect->processReplacing(inputs, outputs, frames);
}

void VSTCALLBACK setParameterEntry(AEffect* e, int32_t index, float value) {
    if (AudioEffect* effect = effectOf(e)) effect->setParameter(index, value);
}

float VSTCALLBACK getParameterEntry(AEffect* e, int32_t index) {
    AudioEffect* effect = effectOf(e);
    return effect ? effect->getParameter(index) : 0.0f;
}

}  // namespace

AudioEffect::AudioEffect(audioMasterCallback master, int32_t programs, int32_t params)
    : audioMaster(master) {
    std::memset(&cEffect, 0, sizeof cEffect);
    cEffect.magic = kEffectMagic;
    cEffect.dispatcher = dispatchEntry;
    cEffect.process = processEntry;
    cEffect.setParameter = setParameterEntry;
    cEffect.getParameter = getParameterEntry;
    cEffect.numPrograms = programs;
    cEffect.numParams = params;
    cEffect.numInputs = 1;
    cEffect.numOutputs = 2;
    cEffect.ioRatio = 1.0f;
    cEffect.object = this;
    cEffect.uniqueID = fourCharCode('N', 'o', 'E', 'f');
    cEffect.version = 1;
    cEffect.processReplacing = processReplacingEntry;
}

AudioEffect::~AudioEffect() = default;

void AudioEffect::setParameter(int32_t, float) {}
float AudioEffect::getParameter(int32_t) { return 0.0f; }
void AudioEffect::processReplacing(float**, float**, int32_t) {}
int32_t AudioEffect::getProgram() { return curProgram.load(std::memory_order_relaxed); }
void AudioEffect::setProgram(int32_t program) {
    curProgram.store(program, std::memory_order_relaxed);
}
void AudioEffect::setProgramName(char*) {}
void AudioEffect::getProgramName(char*) {}
void AudioEffect::getParameterLabel(int32_t, char*) {}
void AudioEffect::getParameterDisplay(int32_t, char*) {}
void AudioEffect::getParameterName(int32_t, char*) {}
float AudioEffect::getVu() { return 0.0f; }
void AudioEffect::setSampleRate(float rate) { sampleRate.store(rate, std::memory_order_relaxed); }
void AudioEffect::setBlockSize(int32_t size) { blockSize.store(size, std::memory_order_relaxed); }

intptr_t AudioEffect::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                 float opt) {
    // Text opcodes without a buffer have nowhere to write: they do nothing.
    char* text = static_cast<char*>(ptr);
    switch (opcode) {
        case effOpen:
            open();
            return 0;
        case effClose:
            close();
            return 0;
        case effSetProgram:
            if (value >= 0 && value < numPrograms()) setProgram(static_cast<int32_t>(value));
            return 0;
        case effGetProgram:
            return getProgram();
        case effSetProgramName:
            if (text) setProgramName(text);
            return 0;
        case effGetProgramName:
            if (text) getProgramName(text);
            return 0;
        case effGetParamLabel:
            if (text) getParameterLabel(index, text);
            return 0;
        case effGetParamDisplay:
            if (text) getParameterDisplay(index, text);
            return 0;
        case effGetParamName:
            if (text) getParameterName(index, text);
            return 0;
        case effGetVu: {
            const double scaled = static_cast<double>(getVu()) * 32767.0;
            // A meter value that is not a number, or out of any sensible
            // range, must not reach an undefined conversion.
            if (!(scaled > -2147483647.0 && scaled < 2147483647.0)) return 0;
            return static_cast<int32_t>(scaled);
        }
        case effSetSampleRate:
            setSampleRate(opt);
            return 0;
        case effSetBlockSize:
            setBlockSize(static_cast<int32_t>(value));
            return 0;
        case effMainsChanged:
            if (value == 0)
                suspend();
            else
                resume();
            return 0;
        case effIdentify:
            return kEffectIdentify;
        default:
            return 0;
    }
}

intptr_t AudioEffectX::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                  float opt) {
    if (opcode < 23) return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
    switch (opcode) {
        case effCanBeAutomated:
            // Every parameter can be automated; an index that names no
            // parameter gets no promise.
            return (index >= 0 && index < numParams()) ? 1 : 0;
        case effGetNumProgramCategories:
        case effConnectInput:
        case effConnectOutput:
        case effKeysRequired:
            return 1;
        case effSetBlockSizeAndSampleRate:
            storeBlockSizeAndSampleRate(static_cast<int32_t>(value), opt);
            return 1;
        case effGetVstVersion:
            return 2;
        default:
            return 0;
    }
}
