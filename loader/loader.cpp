// SPDX-License-Identifier: GPL-2.0-or-later
#include "loader.h"

#include <cctype>
#include <cstring>
#include <vector>

namespace maruvane {

intptr_t VSTCALLBACK standardHost(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

const char* const kEntryNames[2] = {"VSTPluginMain", "main"};

namespace {

std::string noEntry(const std::string& path) {
    return "'" + path +
           "' is not a VST 2 plug-in: it has neither of the functions 'VSTPluginMain' and 'main'";
}

}  // namespace

std::string uniqueIdChars(int32_t id) {
    std::string chars;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((static_cast<uint32_t>(id) >> shift) & 0xFF);
        chars += (c >= 32 && c < 127) ? c : '?';
    }
    return chars;
}

std::string effectProblem(const AEffect* effect) {
    if (!effect) return "returned no effect";
    if (effect->magic != kEffectMagic || !effect->dispatcher)
        return std::string("returned a record that is not a VST 2 effect (") +
               (effect->magic != kEffectMagic ? "no VstP mark at its start" : "no dispatcher") +
               ")";
    return {};
}

std::unique_ptr<PluginLibrary> PluginLibrary::open(const std::string& path, std::string& error) {
    std::unique_ptr<SharedLibrary> library = SharedLibrary::open(path, error);
    if (!library) return nullptr;
    for (const char* name : kEntryNames)
        if (MainProc proc = library->function<MainProc>(name))
            return std::unique_ptr<PluginLibrary>(
                new PluginLibrary(std::move(library), proc, name));
    error = noEntry(path);
    return nullptr;
}

std::unique_ptr<Plugin> Plugin::create(const PluginLibrary& library, std::string& error,
                                       audioMasterCallback host) {
    AEffect* effect = library.mainProc()(host);
    const std::string problem = effectProblem(effect);
    if (!problem.empty()) {
        error = "'" + library.path() + "': " + library.entryName() + " " + problem;
        return nullptr;
    }
    return std::unique_ptr<Plugin>(new Plugin(effect));
}

LoadedPlugin loadPlugin(const std::string& path, std::string& error, audioMasterCallback host) {
    LoadedPlugin loaded;
    loaded.library = PluginLibrary::open(path, error);
    if (!loaded.library) return loaded;
    loaded.plugin = Plugin::create(*loaded.library, error, host);
    if (!loaded.plugin) loaded.library.reset();
    return loaded;
}

Plugin::~Plugin() {
    if (effect_) effect_->dispatcher(effect_, effClose, 0, 0, nullptr, 0.0f);
}

intptr_t Plugin::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr,
                          float opt) const {
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

std::string Plugin::text(int32_t opcode, int32_t index) const {
    std::vector<char> buffer(256, '\0');
    dispatch(opcode, index, 0, buffer.data());
    buffer.back() = '\0';
    return std::string(buffer.data());
}

void Plugin::setParameter(int32_t index, float value) const {
    effect_->setParameter(effect_, index, value);
}

float Plugin::getParameter(int32_t index) const { return effect_->getParameter(effect_, index); }

void Plugin::process(float** inputs, float** outputs, int32_t frames) const {
    effect_->process(effect_, inputs, outputs, frames);
}

void Plugin::processReplacing(float** inputs, float** outputs, int32_t frames) const {
    effect_->processReplacing(effect_, inputs, outputs, frames);
}

std::string nameKey(const std::string& s) {
    size_t begin = 0, end = s.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(s[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(s[end - 1]))) --end;
    std::string out;
    for (size_t i = begin; i < end; ++i)
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(s[i])));
    return out;
}

int32_t Plugin::findParameter(const std::string& nameOrIndex) const {
    if (!nameOrIndex.empty() && nameOrIndex.size() < 10 &&
        nameOrIndex.find_first_not_of("0123456789") == std::string::npos) {
        const long index = std::stol(nameOrIndex);
        return index < numParams() ? static_cast<int32_t>(index) : -1;
    }
    const std::string wanted = nameKey(nameOrIndex);
    if (wanted.empty()) return -1;
    for (int32_t i = 0; i < numParams(); ++i)
        if (nameKey(parameterName(i)) == wanted) return i;
    return -1;
}

}  // namespace maruvane
