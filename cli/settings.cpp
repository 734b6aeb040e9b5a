// SPDX-License-Identifier: GPL-2.0-or-later
#include "settings.h"

#include <cerrno>
#include <cstdlib>

namespace maruvane {

std::string setParameterText(const Plugin& plugin, const std::string& name, const std::string& valueText) {
    const int32_t index = plugin.findParameter(name);
    if (index < 0) return "no parameter '" + name + "'";
    char* end = nullptr;
    errno = 0;
    const float value = std::strtof(valueText.c_str(), &end);
    if (valueText.empty() || errno != 0 || !end || *end != '\0' || !(value >= 0.0f && value <= 1.0f))
        return "value '" + valueText + "' for '" + name + "' is not a number from 0 to 1";
    plugin.setParameter(index, value);
    return {};
}

}  // namespace maruvane
