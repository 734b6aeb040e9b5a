// SPDX-License-Identifier: GPL-2.0-or-later
// Loading plug-in libraries and driving one effect through its AEffect record,
// as a host does. Used by the command-line host, the validator, the
// end-to-end tests and the benchmark, so all of them exercise exactly what a
// DAW gets.
#pragma once

#include <memory>
#include <string>

#include "aeffect.h"
#include "sharedlibrary.h"

namespace maruvane {

// The file name of a plug-in library in a folder: NAME.so, or NAME.dll on Windows.
inline std::string pluginFileName(const std::string& name) { return libraryFileName(name); }

// A host callback that answers audioMasterVersion with 2400 and everything else with 0.
intptr_t VSTCALLBACK standardHost(AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                  void* ptr, float opt);

// The names under which hosts look for a plug-in's entry, in the order they
// try them: current plug-ins export VSTPluginMain, older ones only main.
extern const char* const kEntryNames[2];

// A name as names are matched: blanks around it dropped, letters in lower case.
std::string nameKey(const std::string& name);

// The four characters of a unique ID, '?' for any that is not printable.
std::string uniqueIdChars(int32_t id);

// Empty when what the entry returned is an effect a host can talk to;
// otherwise what is wrong, as "returned no effect" or "returned a record
// that is not a VST 2 effect (...)".
std::string effectProblem(const AEffect* effect);

class PluginLibrary {
public:
    using MainProc = AEffect*(VSTCALLBACK*)(audioMasterCallback);

    // Loads the library at path and finds its entry (VSTPluginMain, else
    // main); on failure returns null and sets error to one line saying why.
    static std::unique_ptr<PluginLibrary> open(const std::string& path, std::string& error);

    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    // The entry function found, and the name it was found under.
    MainProc mainProc() const { return main_; }
    const char* entryName() const { return entry_; }
    const std::string& path() const { return library_->path(); }

private:
    PluginLibrary(std::unique_ptr<SharedLibrary> library, MainProc proc, const char* entry)
        : library_(std::move(library)), main_(proc), entry_(entry) {}
    std::unique_ptr<SharedLibrary> library_;
    MainProc main_;
    const char* entry_;
};

// One effect object, closed (effClose) when this is destroyed.
class Plugin {
public:
    // Calls the library's entry with host; null (and error set) when it
    // returns null or a record that is not an effect.
    static std::unique_ptr<Plugin> create(const PluginLibrary& library, std::string& error,
                                          audioMasterCallback host = standardHost);
    ~Plugin();

    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    AEffect* effect() const { return effect_; }
    int32_t numParams() const { return effect_->numParams; }
    int32_t numPrograms() const { return effect_->numPrograms; }
    int32_t numInputs() const { return effect_->numInputs; }
    int32_t numOutputs() const { return effect_->numOutputs; }

    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f) const;
    // The text an opcode writes for index, read from a zeroed buffer larger
    // than any plug-in may use.
    std::string text(int32_t opcode, int32_t index = 0) const;
    std::string parameterName(int32_t index) const { return text(effGetParamName, index); }
    std::string parameterLabel(int32_t index) const { return text(effGetParamLabel, index); }
    std::string parameterDisplay(int32_t index) const { return text(effGetParamDisplay, index); }
    std::string programName() const { return text(effGetProgramName); }

    void setParameter(int32_t index, float value) const;
    float getParameter(int32_t index) const;
    void process(float** inputs, float** outputs, int32_t frames) const;
    void processReplacing(float** inputs, float** outputs, int32_t frames) const;

    // The index of a parameter given by number or by name (blanks around the
    // name ignored, letters in any case); -1 when there is none.
    int32_t findParameter(const std::string& nameOrIndex) const;

    // Gives up ownership without closing; the caller has closed the effect.
    void release() { effect_ = nullptr; }

private:
    explicit Plugin(AEffect* effect) : effect_(effect) {}
    AEffect* effect_;
};

// A library and one effect of it, the pair every host-side user needs. The
// effect is closed before the library is unloaded.
struct LoadedPlugin {
    std::unique_ptr<PluginLibrary> library;
    std::unique_ptr<Plugin> plugin;
    Plugin* operator->() const { return plugin.get(); }
    explicit operator bool() const { return plugin != nullptr; }
};

// Opens the library at path and creates one effect; on failure both members
// are null and error says why in one line.
LoadedPlugin loadPlugin(const std::string& path, std::string& error,
                        audioMasterCallback host = standardHost);

}  // namespace maruvane
