// SPDX-License-Identifier: GPL-2.0-or-later
// Settings given on a command line: NAME=VALUE sets the parameter named
// NAME (or numbered, blanks around the name ignored, letters in any case)
// to the host value VALUE, a number from 0 to 1.
#pragma once

#include <string>

#include "loader.h"

namespace maruvane {

// Sets the parameter; empty when it was set, else one line saying why not.
std::string setParameterText(const Plugin& plugin, const std::string& name, const std::string& valueText);

}  // namespace maruvane
