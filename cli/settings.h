// SPDX-License-Identifier: GPL-2.0-or-later
// Settings given on a command line: a program by number or by name, and
// NAME=VALUE, which sets the parameter named NAME (or numbered) to the host
// value VALUE, a number from 0 to 1. Names are matched with blanks around
// them ignored and letters in any case.
#pragma once

#include <string>

#include "loader.h"

namespace maruvane {

// A whole number, and nothing else, in text.
bool parseInt(const std::string& text, long& value);

// Selects the program; empty when it was selected, else one line saying why not.
std::string selectProgramText(const Plugin& plugin, const std::string& numberOrName);

// Sets the parameter; empty when it was set, else one line saying why not.
std::string setParameterText(const Plugin& plugin, const std::string& name,
                             const std::string& valueText);

}  // namespace maruvane
