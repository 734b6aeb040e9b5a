// SPDX-License-Identifier: GPL-2.0-or-later
// Apart from effect.cpp: it asks for the effect library's createEffect, which
// only a library with an effect provides.
#include <memory>

#include "effect.h"

namespace maruvane {

std::vector<std::string> programNames() {
    std::vector<std::string> names;
    std::unique_ptr<Effect> effect(makeEffect());
    if (!effect) return names;
    for (int32_t p = 0; p < effect->numPrograms(); ++p) {
        char name[kTextMax + 1] = {};
        effect->setProgram(p);
        effect->getProgramName(name);
        names.emplace_back(name);
    }
    return names;
}

}  // namespace maruvane
