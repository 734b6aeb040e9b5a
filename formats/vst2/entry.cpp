// SPDX-License-Identifier: GPL-2.0-or-later
// The one function every plug-in library exports, under the name `main`.
// Its C++ name is maruvanePluginMain (a C++ function called main could not
// return a pointer). ELF libraries give it the symbol name `main` with an
// asm label and export it through exports.map. Windows DLLs export it
// through exports.def instead: 32-bit Windows decorates C names with a
// leading underscore, which an asm label would bypass, and the .def file
// maps the undecorated export name onto the decorated symbol itself.
#include <new>

#include "vst2plugin.h"

#ifdef _WIN32
extern "C" AEffect* VSTCALLBACK maruvanePluginMain(audioMasterCallback audioMaster);
#else
extern "C" __attribute__((visibility("default"))) AEffect* VSTCALLBACK
maruvanePluginMain(audioMasterCallback audioMaster) __asm__("main");
#endif

extern "C" AEffect* VSTCALLBACK maruvanePluginMain(audioMasterCallback audioMaster) {
    // No host, or a host that does not speak VST 2: nothing is built.
    if (!audioMaster) return nullptr;
    if (audioMaster(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
    return maruvane::vst2::wrap(maruvane::makeEffect());
}
