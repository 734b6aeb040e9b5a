// SPDX-License-Identifier: GPL-2.0-or-later
#include "plugincalls.h"
#include "bits.h"

#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace maruvane::validate {

// ---- calls with a record -----------------------------------------------------------

std::unique_ptr<PluginLibrary> openLibrary(const Context& context) {
    std::string error;
    crumb(0, "loading the library");
    std::unique_ptr<PluginLibrary> library = PluginLibrary::open(context.path, error);
    if (!library) failStep("%s", error.c_str());
    return library;
}

std::unique_ptr<Plugin> newEffect(const PluginLibrary& library) {
    std::string error;
    crumb(0, "%s(host)", library.entryName());
    std::unique_ptr<Plugin> plugin = Plugin::create(library, error);
    callReturned(0);
    if (!plugin) failStep("%s", error.c_str());
    return plugin;
}

LoadedPlugin openEffect(const Context& context) {
    LoadedPlugin loaded;
    loaded.library = openLibrary(context);
    loaded.plugin = newEffect(*loaded.library);
    return loaded;
}

intptr_t dispatchTraced(const Plugin& plugin, int32_t opcode, int32_t index, intptr_t value,
                        void* ptr, float opt, const char* ptrText, int slot) {
    crumb(slot, "dispatcher(%s, index %d, value %" PRIdPTR ", ptr %s, opt %s)",
          opcodeName(opcode).c_str(), index, value, ptrText, floatText(opt).c_str());
    const intptr_t answer = plugin.dispatch(opcode, index, value, ptr, opt);
    callReturned(slot);
    return answer;
}

void setParameterTraced(const Plugin& plugin, int32_t index, float value, int slot) {
    crumb(slot, "setParameter(%d, %s)", index, floatText(value).c_str());
    plugin.setParameter(index, value);
    callReturned(slot);
}

float getParameterTraced(const Plugin& plugin, int32_t index) {
    crumb(0, "getParameter(%d)", index);
    const float value = plugin.getParameter(index);
    callReturned(0);
    return value;
}

// ---- texts ------------------------------------------------------------------------------

std::string opcodeName(int32_t opcode) {
    static const struct {
        int32_t opcode;
        const char* name;
    } names[] = {
        {effOpen, "effOpen"},
        {effClose, "effClose"},
        {effSetProgram, "effSetProgram"},
        {effGetProgram, "effGetProgram"},
        {effSetProgramName, "effSetProgramName"},
        {effGetProgramName, "effGetProgramName"},
        {effGetParamLabel, "effGetParamLabel"},
        {effGetParamDisplay, "effGetParamDisplay"},
        {effGetParamName, "effGetParamName"},
        {effGetVu, "effGetVu"},
        {effSetSampleRate, "effSetSampleRate"},
        {effSetBlockSize, "effSetBlockSize"},
        {effMainsChanged, "effMainsChanged"},
        {effEditGetRect, "effEditGetRect"},
        {effEditIdle, "effEditIdle"},
        {effIdentify, "effIdentify"},
        {effProcessEvents, "effProcessEvents"},
        {effCanBeAutomated, "effCanBeAutomated"},
        {effString2Parameter, "effString2Parameter"},
        {effGetNumProgramCategories, "effGetNumProgramCategories"},
        {effGetProgramNameIndexed, "effGetProgramNameIndexed"},
        {effConnectInput, "effConnectInput"},
        {effConnectOutput, "effConnectOutput"},
        {effGetInputProperties, "effGetInputProperties"},
        {effGetOutputProperties, "effGetOutputProperties"},
        {effGetPlugCategory, "effGetPlugCategory"},
        {effSetBlockSizeAndSampleRate, "effSetBlockSizeAndSampleRate"},
        {effGetEffectName, "effGetEffectName"},
        {effGetVendorString, "effGetVendorString"},
        {effGetProductString, "effGetProductString"},
        {effGetVendorVersion, "effGetVendorVersion"},
        {effVendorSpecific, "effVendorSpecific"},
        {effCanDo, "effCanDo"},
        {effGetTailSize, "effGetTailSize"},
        {effKeysRequired, "effKeysRequired"},
        {effGetVstVersion, "effGetVstVersion"},
    };
    for (const auto& entry : names)
        if (entry.opcode == opcode) return format("%s (%d)", entry.name, opcode);
    return format("opcode %d", opcode);
}

std::string floatText(float value) {
    if (std::isnan(value)) return format("NaN (0x%08" PRIX32 ")", maruvane::bitsOf(value));
    return format("%.9g", static_cast<double>(value));
}

std::string sampleText(float value) {
    const uint32_t bits = maruvane::bitsOf(value);
    if (std::isnan(value)) return format("NaN (0x%08" PRIX32 ")", bits);
    return format("%.9g (0x%08" PRIX32 ")", static_cast<double>(value), bits);
}

// ---- what a host sends ----------------------------------------------------------------

float parameterValue(Random& random) {
    static const float edges[] = {0.0f,  1.0f,   0.5f,        1e-7f, 0.9999999f, 0.25f,
                                  0.75f, 1e-40f, 0.33333334f, 0.99f, 0.01f};
    if (random.chance(0.3)) return edges[random.below(sizeof edges / sizeof edges[0])];
    return static_cast<float>(random.unit());
}

// Indices that name no parameter (or program, for count = numPrograms).
std::vector<int32_t> badIndices(int32_t count, Random& random) {
    std::vector<int32_t> indices = {-1, count, count + 1, INT_MIN, INT_MAX, -1000};
    indices.push_back(count + static_cast<int32_t>(random.below(100000)));
    indices.push_back(-static_cast<int32_t>(random.below(100000)) - 2);
    return indices;
}

// A program name as hosts send them: up to `maxLength` characters of any
// non-zero byte, mostly printable.
std::string programNameText(Random& random, size_t maxLength) {
    const size_t length =
        random.chance(0.2) ? maxLength : random.below(static_cast<uint32_t>(maxLength + 1));
    std::string name;
    for (size_t i = 0; i < length; ++i)
        name += random.chance(0.9) ? static_cast<char>(32 + random.below(95))
                                   : static_cast<char>(128 + random.below(128));
    return name;
}

void setProgramNameTraced(const Plugin& plugin, const std::string& name) {
    std::vector<char> text(name.begin(), name.end());
    text.push_back('\0');
    const std::string ptrText = format("\"%s\" (%zu characters)", name.c_str(), name.size());
    dispatchTraced(plugin, effSetProgramName, 0, 0, text.data(), 0.0f, ptrText.c_str());
}

std::vector<float> parameterValues(const Plugin& plugin) {
    std::vector<float> values;
    for (int32_t i = 0; i < plugin.numParams(); ++i)
        values.push_back(getParameterTraced(plugin, i));
    return values;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

}  // namespace maruvane::validate
