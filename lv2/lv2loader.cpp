#include "lv2loader.h"

#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace maruvane {

std::string lv2BinaryName(const std::string& name) {
#ifdef _WIN32
    return name + ".dll";
#else
    return name + ".so";
#endif
}

namespace {
using DescriptorProc = const LV2_Descriptor* (*)(uint32_t);
}

std::unique_ptr<Lv2Library> Lv2Library::open(const std::string& path, std::string& error) {
#ifdef _WIN32
    HMODULE handle = LoadLibraryA(path.c_str());
    if (!handle) {
        error = "cannot load library '" + path + "' (error " + std::to_string(GetLastError()) + ")";
        return nullptr;
    }
    void* symbol = reinterpret_cast<void*>(GetProcAddress(handle, "lv2_descriptor"));
    auto close = [handle] { FreeLibrary(handle); };
#else
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        error = "cannot load library: " + std::string(why ? why : path);
        return nullptr;
    }
    void* symbol = dlsym(handle, "lv2_descriptor");
    auto close = [handle] { dlclose(handle); };
#endif
    if (!symbol) {
        close();
        error = "'" + path + "' is not an LV2 plug-in: it has no function 'lv2_descriptor'";
        return nullptr;
    }
    DescriptorProc proc;
    static_assert(sizeof proc == sizeof symbol, "");
    std::memcpy(&proc, &symbol, sizeof proc);
    const LV2_Descriptor* descriptor = proc(0);
    if (!descriptor) {
        close();
        error = "'" + path + "' describes no plug-in";
        return nullptr;
    }
    return std::unique_ptr<Lv2Library>(new Lv2Library(handle, descriptor));
}

Lv2Library::~Lv2Library() {
#ifdef _WIN32
    FreeLibrary(static_cast<HMODULE>(handle_));
#else
    dlclose(handle_);
#endif
}

std::unique_ptr<Lv2Plugin> Lv2Plugin::create(const Lv2Library& library, double sampleRate,
                                             const std::string& bundlePath) {
    const LV2_Descriptor* descriptor = library.descriptor();
    static const LV2_Feature* const kNoFeatures[] = {nullptr};
    LV2_Handle handle = descriptor->instantiate(descriptor, sampleRate, bundlePath.c_str(), kNoFeatures);
    if (!handle) return nullptr;
    return std::unique_ptr<Lv2Plugin>(new Lv2Plugin(descriptor, handle));
}

void Lv2Plugin::activate() {
    if (descriptor_->activate) descriptor_->activate(handle_);
    active_ = true;
}

void Lv2Plugin::deactivate() {
    if (descriptor_->deactivate) descriptor_->deactivate(handle_);
    active_ = false;
}

Lv2Plugin::~Lv2Plugin() {
    if (active_) deactivate();
    descriptor_->cleanup(handle_);
}

}  // namespace maruvane
