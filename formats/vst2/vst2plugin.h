// SPDX-License-Identifier: GPL-2.0-or-later
// The VST 2 edition of an effect: the AEffect record a host receives from
// `main`, its entry points and the dispatcher, over one effect of the core
// that the record owns. The record's fields come from the effect's
// description; every host call becomes a direct call of the effect.
#pragma once

#include <cstdint>

#include "aeffect.h"
#include "effect.h"

namespace maruvane::vst2 {

class Plugin {
public:
    // Takes ownership of effect, which must not be null.
    explicit Plugin(Effect* effect);
    ~Plugin();

    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    AEffect* record() { return &cEffect; }
    Effect& effect() { return *fx; }

    intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

private:
    intptr_t extendedDispatcher(int32_t opcode, int32_t index, intptr_t value, float opt);

    AEffect cEffect;
    Effect* fx;
};

// The record of a new Plugin around effect (taking ownership of it), or null
// when effect is null. effClose through the record destroys both.
AEffect* wrap(Effect* effect);

}  // namespace maruvane::vst2
