// The one function every plug-in library exports. Its C++ name is
// maruvanePluginMain; the asm label gives it the exported name `main`
// (a C++ function called main could not return a pointer).
#include <new>

#include "audioeffect.h"

extern "C" __attribute__((visibility("default"))) AEffect* VSTCALLBACK
maruvanePluginMain(audioMasterCallback audioMaster) __asm__("main");

extern "C" AEffect* VSTCALLBACK maruvanePluginMain(audioMasterCallback audioMaster) {
    // No host, or a host that does not speak VST 2: nothing is built.
    if (!audioMaster) return nullptr;
    if (audioMaster(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
    AudioEffect* effect = nullptr;
    try {
        effect = createEffectInstance(audioMaster);
    } catch (...) {
        effect = nullptr;  // out of memory, or a construction that failed
    }
    return effect ? effect->getAeffect() : nullptr;
}
