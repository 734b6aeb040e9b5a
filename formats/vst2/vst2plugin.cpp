// SPDX-License-Identifier: GPL-2.0-or-later
#include "vst2plugin.h"

#include <cstring>
#include <new>

namespace maruvane::vst2 {

namespace {

Plugin* pluginOf(AEffect* e) { return e ? static_cast<Plugin*>(e->object) : nullptr; }

intptr_t VSTCALLBACK dispatchEntry(AEffect* e, int32_t opcode, int32_t index, intptr_t value,
                                   void* ptr, float opt) {
    Plugin* plugin = pluginOf(e);
    if (!plugin) return 0;
    if (opcode == effClose) {
        delete plugin;
        return 1;
    }
    return plugin->dispatcher(opcode, index, value, ptr, opt);
}

void VSTCALLBACK processEntry(AEffect* e, float** inputs, float** outputs, int32_t frames) {
    if (Plugin* plugin = pluginOf(e)) plugin->effect().process(inputs, outputs, frames);
}

void VSTCALLBACK processReplacingEntry(AEffect* e, float** inputs, float** outputs,
                                       int32_t frames) {
    if (Plugin* plugin = pluginOf(e)) plugin->effect().processReplacing(inputs, outputs, frames);
}

void VSTCALLBACK setParameterEntry(AEffect* e, int32_t index, float value) {
    if (Plugin* plugin = pluginOf(e)) plugin->effect().setParameter(index, value);
}

float VSTCALLBACK getParameterEntry(AEffect* e, int32_t index) {
    Plugin* plugin = pluginOf(e);
    return plugin ? plugin->effect().getParameter(index) : 0.0f;
}

// The opcodes of the first interface generation; the extended ones follow.
constexpr int32_t kFirstExtendedOpcode = 23;

}  // namespace

Plugin::Plugin(Effect* effect) : fx(effect) {
    const EffectInfo& info = effect->info();
    std::memset(&cEffect, 0, sizeof cEffect);
    cEffect.magic = kEffectMagic;
    cEffect.dispatcher = dispatchEntry;
    cEffect.process = processEntry;
    cEffect.setParameter = setParameterEntry;
    cEffect.getParameter = getParameterEntry;
    cEffect.numPrograms = effect->numPrograms();
    cEffect.numParams = effect->numParameters();
    cEffect.numInputs = info.inputs;
    cEffect.numOutputs = info.outputs;
    // Every effect processes replacing and takes a mono input; the meter
    // where the effect has one.
    cEffect.flags = effFlagsCanReplacing | effFlagsCanMono | (info.meter ? effFlagsHasVu : 0);
    cEffect.ioRatio = 1.0f;
    cEffect.object = this;
    cEffect.uniqueID = info.uniqueId;
    cEffect.version = info.version;
    cEffect.processReplacing = processReplacingEntry;
}

Plugin::~Plugin() { delete fx; }

intptr_t Plugin::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    if (opcode >= kFirstExtendedOpcode)
        return fx->info().extendedQueries ? extendedDispatcher(opcode, index, value, opt) : 0;
    // Text opcodes without a buffer have nowhere to write: they do nothing.
    char* text = static_cast<char*>(ptr);
    switch (opcode) {
        case effSetProgram:
            if (value >= 0 && value < fx->numPrograms())
                fx->setProgram(static_cast<int32_t>(value));
            return 0;
        case effGetProgram:
            return fx->getProgram();
        case effSetProgramName:
            if (text) fx->setProgramName(text);
            return 0;
        case effGetProgramName:
            if (text) fx->getProgramName(text);
            return 0;
        case effGetParamLabel:
            if (text) fx->getParameterLabel(index, text);
            return 0;
        case effGetParamDisplay:
            if (text) fx->getParameterDisplay(index, text);
            return 0;
        case effGetParamName:
            if (text) fx->getParameterName(index, text);
            return 0;
        case effGetVu: {
            const double scaled = static_cast<double>(fx->getVu()) * 32767.0;
            // A meter value that is not a number, or out of any sensible
            // range, must not reach an undefined conversion.
            if (!(scaled > -2147483647.0 && scaled < 2147483647.0)) return 0;
            return static_cast<int32_t>(scaled);
        }
        case effSetSampleRate:
            fx->setSampleRate(opt);
            return 0;
        case effSetBlockSize:
            fx->setBlockSize(static_cast<int32_t>(value));
            return 0;
        case effMainsChanged:
            if (value == 0)
                fx->suspend();
            else
                fx->resume();
            return 0;
        case effIdentify:
            return kEffectIdentify;
        default:
            return 0;  // effOpen, effClose's own work and the rest: nothing to do
    }
}

intptr_t Plugin::extendedDispatcher(int32_t opcode, int32_t index, intptr_t value, float opt) {
    switch (opcode) {
        case effCanBeAutomated:
            // An index that names no parameter gets no promise.
            return fx->isParameter(index) && (fx->parameterInfo(index).flags & kAutomatable) != 0
                       ? 1
                       : 0;
        case effGetNumProgramCategories:
        case effConnectInput:
        case effConnectOutput:
        case effKeysRequired:
            return 1;
        case effSetBlockSizeAndSampleRate:
            fx->storeBlockSizeAndSampleRate(static_cast<int32_t>(value), opt);
            return 1;
        case effGetVstVersion:
            return 2;
        default:
            return 0;
    }
}

AEffect* wrap(Effect* effect) {
    if (!effect) return nullptr;
    Plugin* plugin = new (std::nothrow) Plugin(effect);
    if (!plugin) {
        delete effect;
        return nullptr;
    }
    return plugin->record();
}

}  // namespace maruvane::vst2
