// SPDX-License-Identifier: GPL-2.0-or-later
#include "settings.h"

#include <cerrno>
#include <cstdlib>

namespace maruvane {

bool parseInt(const std::string& text, long& value) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, 10);
    return errno == 0 && end && *end == '\0';
}

std::string selectProgramText(const Plugin& plugin, const std::string& numberOrName) {
    long number = -1;
    const int32_t programs = plugin.numPrograms();
    if (parseInt(numberOrName, number)) {
        if (number < 0 || number >= programs)
            return "no program " + numberOrName + " (the plug-in has " + std::to_string(programs) +
                   ")";
    } else {
        number = -1;
        for (int32_t i = 0; i < programs && number < 0; ++i) {
            plugin.dispatch(effSetProgram, 0, i);
            if (nameKey(plugin.programName()) == nameKey(numberOrName)) number = i;
        }
        if (number < 0) return "no program '" + numberOrName + "'";
    }
    plugin.dispatch(effSetProgram, 0, static_cast<intptr_t>(number));
    return {};
}

std::string setParameterText(const Plugin& plugin, const std::string& name,
                             const std::string& valueText) {
    const int32_t index = plugin.findParameter(name);
    if (index < 0) return "no parameter '" + name + "'";
    char* end = nullptr;
    errno = 0;
    const float value = std::strtof(valueText.c_str(), &end);
    if (valueText.empty() || errno != 0 || !end || *end != '\0' ||
        !(value >= 0.0f && value <= 1.0f))
        return "value '" + valueText + "' for '" + name + "' is not a number from 0 to 1";
    plugin.setParameter(index, value);
    return {};
}

}  // namespace maruvane
