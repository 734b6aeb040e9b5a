// SPDX-License-Identifier: GPL-2.0-or-later
// The functions every VST 3 module exports: GetPluginFactory, and the
// module's entry and exit (ModuleEntry/ModuleExit on Linux, InitDll/ExitDll
// on Windows), with the factory that makes the one class of this library.
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

#include "utf16.h"
#include "vst3plugin.h"

namespace maruvane::vst3 {
namespace {

constexpr const char* kCategory = "Audio Module Class";
constexpr const char* kSubCategories = "Fx";
constexpr const char* kSdkVersion = "VST 3.7.0";

void copy(char* out, const char* text, size_t size) {
    std::strncpy(out, text ? text : "", size - 1);
    out[size - 1] = 0;
}

class Factory final : public IPluginFactory3 {
public:
    tresult MARUVANE_VST3_API queryInterface(const TUID iid, void** obj) override {
        if (!obj) return kInvalidArgument;
        *obj = nullptr;
        if (!iid) return kInvalidArgument;
        if (sameUid(iid, kFUnknownIid.bytes) || sameUid(iid, kPluginFactoryIid.bytes) ||
            sameUid(iid, kPluginFactory2Iid.bytes) || sameUid(iid, kPluginFactory3Iid.bytes)) {
            *obj = this;
            return kResultOk;
        }
        return kNoInterface;
    }
    // One factory lives as long as the module: counting is not needed.
    uint32_t MARUVANE_VST3_API addRef() override { return 1; }
    uint32_t MARUVANE_VST3_API release() override { return 1; }

    tresult MARUVANE_VST3_API getFactoryInfo(PFactoryInfo* info) override {
        if (!info) return kInvalidArgument;
        std::memset(info, 0, sizeof *info);
        copy(info->vendor, effectInfo().vendor, sizeof info->vendor);
        info->flags = kFactoryUnicode;
        return kResultOk;
    }
    int32_t MARUVANE_VST3_API countClasses() override { return 1; }
    tresult MARUVANE_VST3_API getClassInfo(int32_t index, PClassInfo* info) override {
        if (!info || index != 0) return kInvalidArgument;
        fillClass(*info);
        copy(info->name, effectInfo().name, sizeof info->name);
        return kResultOk;
    }
    tresult MARUVANE_VST3_API getClassInfo2(int32_t index, PClassInfo2* info) override {
        if (!info || index != 0) return kInvalidArgument;
        fillClass(*info);
        copy(info->name, effectInfo().name, sizeof info->name);
        copy(info->vendor, effectInfo().vendor, sizeof info->vendor);
        copy(info->version, version().c_str(), sizeof info->version);
        copy(info->sdkVersion, kSdkVersion, sizeof info->sdkVersion);
        return kResultOk;
    }
    tresult MARUVANE_VST3_API getClassInfoUnicode(int32_t index, PClassInfoW* info) override {
        if (!info || index != 0) return kInvalidArgument;
        fillClass(*info);
        toUtf16(effectInfo().name, info->name, 64);
        toUtf16(effectInfo().vendor, info->vendor, 64);
        toUtf16(version(), info->version, 64);
        toUtf16(kSdkVersion, info->sdkVersion, 64);
        return kResultOk;
    }
    // The host's context: plug-ins made afterwards find the host's run loop
    // there.
    tresult MARUVANE_VST3_API setHostContext(FUnknown* context) override {
        maruvane::vst3::setHostContext(context);
        return kResultOk;
    }

    tresult MARUVANE_VST3_API createInstance(FIDString cid, FIDString iid, void** obj) override {
        if (!obj) return kInvalidArgument;
        *obj = nullptr;
        if (!cid || !iid) return kInvalidArgument;
        if (!sameUid(cid, classIdOf(effectInfo()).bytes)) return kResultFalse;
        Plugin* plugin = createPlugin();
        if (!plugin) return kOutOfMemory;
        const tresult result = plugin->queryInterface(iid, obj);
        plugin->release();
        return result;
    }

private:
    // What the three kinds of class information share (the texts that are
    // 8-bit in all of them).
    template <class Info>
    static void fillClass(Info& info) {
        std::memset(&info, 0, sizeof info);
        std::memcpy(info.cid, classIdOf(effectInfo()).bytes, sizeof info.cid);
        info.cardinality = kManyInstances;
        copy(info.category, kCategory, sizeof info.category);
        if constexpr (!std::is_same_v<Info, PClassInfo>) {
            info.classFlags = kComponentDistributable;
            copy(info.subCategories, kSubCategories, sizeof info.subCategories);
        }
    }
    static std::string version() {
        char text[32];
        std::snprintf(text, sizeof text, "%d.0.0", static_cast<int>(effectInfo().version));
        return text;
    }
};

Factory factory;

}  // namespace
}  // namespace maruvane::vst3

#ifdef _WIN32
#define MARUVANE_VST3_EXPORT extern "C"
#else
#define MARUVANE_VST3_EXPORT extern "C" __attribute__((visibility("default")))
#endif

MARUVANE_VST3_EXPORT maruvane::vst3::IPluginFactory* MARUVANE_VST3_API GetPluginFactory() {
    return &maruvane::vst3::factory;
}

#ifdef _WIN32
MARUVANE_VST3_EXPORT bool InitDll() { return true; }
MARUVANE_VST3_EXPORT bool ExitDll() {
    maruvane::vst3::setHostContext(nullptr);
    return true;
}
#else
MARUVANE_VST3_EXPORT bool ModuleEntry(void*) { return true; }
MARUVANE_VST3_EXPORT bool ModuleExit() {
    maruvane::vst3::setHostContext(nullptr);
    return true;
}
#endif
