// SPDX-License-Identifier: GPL-2.0-or-later
// The plug-in under test as the steps reach it: loaded in the step's
// process, every call recorded before it is made (so that a crash names
// it), the texts those records and the failure lines use, and the values a
// host sends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "aeffect.h"
#include "loader.h"
#include "random.h"
#include "step.h"

namespace maruvane::validate {

// A library loaded in the step's process; main is called through it.
std::unique_ptr<PluginLibrary> openLibrary(const Context& context);

// A new effect from main with the validator's host (version 2400, nothing
// else); fails the step when main gives none.
std::unique_ptr<Plugin> newEffect(const PluginLibrary& library);

// Both: the library and one effect of it.
LoadedPlugin openEffect(const Context& context);

// Calls recorded in crumb slot `slot` (0: the step's main thread).
intptr_t dispatchTraced(const Plugin& plugin, int32_t opcode, int32_t index, intptr_t value,
                        void* ptr, float opt, const char* ptrText, int slot = 0);
void setParameterTraced(const Plugin& plugin, int32_t index, float value, int slot = 0);
float getParameterTraced(const Plugin& plugin, int32_t index);
// An opcode without index or pointer, as a host's sequence sends them.
inline void dispatchAt(const Plugin& plugin, int slot, int32_t opcode, intptr_t value, float opt) {
    dispatchTraced(plugin, opcode, 0, value, nullptr, opt, "null", slot);
}
inline void setParameterAt(const Plugin& plugin, int slot, int32_t index, float value) {
    setParameterTraced(plugin, index, value, slot);
}

// Texts for the call records and failure lines.
std::string opcodeName(int32_t opcode);
std::string floatText(float value);
std::string sampleText(float value);  // value and bits

// Values a host may send for a parameter: anywhere in 0..1 with the ends
// and their neighbours often.
float parameterValue(Random& random);

// Every parameter's value, read through getParameter.
std::vector<float> parameterValues(const Plugin& plugin);
bool sameBits(const std::vector<float>& a, const std::vector<float>& b);

// Indices that name no parameter (or program, for count = numPrograms).
std::vector<int32_t> badIndices(int32_t count, Random& random);

// A program name as hosts send them: up to `maxLength` characters of any
// non-zero byte, mostly printable.
std::string programNameText(Random& random, size_t maxLength);
void setProgramNameTraced(const Plugin& plugin, const std::string& name);

}  // namespace maruvane::validate
