// SPDX-License-Identifier: GPL-2.0-or-later
// The WebAssembly module of one effect: plain C functions over one instance
// of the core's effect, for the browser playground's AudioWorklet
// (processor.js). The worklet calls them from the audio thread between
// render quanta; the page calls the description functions once, after
// loading. Texts are returned as pointers into the module's memory, valid
// until the next call that returns a text.
//
// Audio goes through two input and two output blocks of kFrames frames
// inside the module, so processing needs no allocation: the worklet writes
// the inputs, calls mv_process and reads the outputs.
#include <cstdint>

#include "effect.h"

#define MV_EXPORT extern "C" __attribute__((used, visibility("default")))

namespace {

using maruvane::Effect;

// The Web Audio render quantum.
constexpr int32_t kFrames = 128;
constexpr int32_t kChannels = 2;
constexpr int32_t kMaxPrograms = 128;

Effect* effect = nullptr;
float inputs[kChannels][kFrames];
float outputs[kChannels][kFrames];
float* inputPointers[kChannels] = {inputs[0], inputs[1]};
float* outputPointers[kChannels] = {outputs[0], outputs[1]};
char text[64];
// Program names as a fresh instance shows them when each is selected, read
// once at creation from a second instance, so listing them changes nothing.
char programNames[kMaxPrograms][maruvane::kTextMax + 1];

const char* emptied() {
    text[0] = '\0';
    return text;
}

}  // namespace

// Builds the effect at the sample rate and block size the worklet runs with;
// 1 when built, 0 when it could not be (then every other call does nothing).
MV_EXPORT int32_t mv_create(float sampleRate) {
    if (effect) return 1;
    Effect* names = maruvane::createEffect();
    if (!names) return 0;
    const int32_t programs = names->numPrograms();
    for (int32_t p = 0; p < programs && p < kMaxPrograms; ++p) {
        names->setProgram(p);
        names->getProgramName(programNames[p]);
    }
    delete names;
    effect = maruvane::createEffect();
    if (!effect) return 0;
    if (effect->info().inputs > kChannels || effect->info().outputs > kChannels) {
        delete effect;
        effect = nullptr;
        return 0;
    }
    effect->setSampleRate(sampleRate);
    effect->setBlockSize(kFrames);
    return 1;
}

MV_EXPORT void mv_set_sample_rate(float sampleRate) {
    if (effect) effect->setSampleRate(sampleRate);
}
MV_EXPORT void mv_resume() {
    if (effect) effect->resume();
}
MV_EXPORT void mv_suspend() {
    if (effect) effect->suspend();
}

// ---- Description
MV_EXPORT const char* mv_name() { return effect ? effect->info().name : emptied(); }
MV_EXPORT int32_t mv_inputs() { return effect ? effect->info().inputs : 0; }
MV_EXPORT int32_t mv_outputs() { return effect ? effect->info().outputs : 0; }
MV_EXPORT int32_t mv_has_meter() { return effect && effect->info().meter ? 1 : 0; }
MV_EXPORT int32_t mv_num_parameters() { return effect ? effect->numParameters() : 0; }
MV_EXPORT int32_t mv_num_programs() { return effect ? effect->numPrograms() : 0; }

MV_EXPORT const char* mv_parameter_symbol(int32_t index) {
    return effect && effect->isParameter(index) ? effect->parameterInfo(index).symbol : emptied();
}
MV_EXPORT float mv_parameter_default(int32_t index) {
    return effect && effect->isParameter(index) ? effect->parameterInfo(index).defaultValue : 0.0f;
}
MV_EXPORT uint32_t mv_parameter_flags(int32_t index) {
    return effect && effect->isParameter(index) ? effect->parameterInfo(index).flags : 0u;
}
MV_EXPORT int32_t mv_choice_count(int32_t index) {
    return effect && effect->isParameter(index) ? effect->parameterInfo(index).choiceCount : 0;
}
MV_EXPORT float mv_choice_value(int32_t index, int32_t choice) {
    if (choice < 0 || choice >= mv_choice_count(index)) return 0.0f;
    return effect->parameterInfo(index).choices[choice].value;
}
MV_EXPORT const char* mv_choice_label(int32_t index, int32_t choice) {
    if (choice < 0 || choice >= mv_choice_count(index)) return emptied();
    return effect->parameterInfo(index).choices[choice].label;
}
MV_EXPORT int32_t mv_reads_other_parameters(int32_t index) {
    return effect && effect->readsOtherParameters(index) ? 1 : 0;
}

// ---- Parameters, as 0..1 host values, and their texts
MV_EXPORT void mv_set_parameter(int32_t index, float value) {
    if (effect) effect->setParameter(index, value);
}
MV_EXPORT float mv_get_parameter(int32_t index) {
    return effect ? effect->getParameter(index) : 0.0f;
}
MV_EXPORT const char* mv_parameter_name(int32_t index) {
    emptied();
    if (effect) effect->getParameterName(index, text);
    return text;
}
MV_EXPORT const char* mv_parameter_label(int32_t index) {
    emptied();
    if (effect) effect->getParameterLabel(index, text);
    return text;
}
MV_EXPORT const char* mv_parameter_display(int32_t index) {
    emptied();
    if (effect) effect->getParameterDisplay(index, text);
    return text;
}

// ---- Programs
MV_EXPORT void mv_set_program(int32_t program) {
    if (effect && effect->isProgram(program)) effect->setProgram(program);
}
MV_EXPORT int32_t mv_get_program() { return effect ? effect->getProgram() : 0; }
MV_EXPORT const char* mv_program_name(int32_t program) {
    if (!effect || !effect->isProgram(program) || program >= kMaxPrograms) return emptied();
    return programNames[program];
}
MV_EXPORT const char* mv_current_program_name() {
    emptied();
    if (effect) effect->getProgramName(text);
    return text;
}

// ---- Audio
MV_EXPORT float* mv_input(int32_t channel) {
    return channel >= 0 && channel < kChannels ? inputs[channel] : nullptr;
}
MV_EXPORT float* mv_output(int32_t channel) {
    return channel >= 0 && channel < kChannels ? outputs[channel] : nullptr;
}
// Processes frames (at most kFrames) of the input blocks into the output blocks.
MV_EXPORT void mv_process(int32_t frames) {
    if (!effect || frames <= 0 || frames > kFrames) return;
    effect->processReplacing(inputPointers, outputPointers, frames);
}
MV_EXPORT float mv_meter() { return effect ? effect->getVu() : 0.0f; }
MV_EXPORT int32_t mv_latency() { return effect ? effect->getLatency() : 0; }
