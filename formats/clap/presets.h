// SPDX-License-Identifier: GPL-2.0-or-later
// The preset discovery factory of a CLAP library: one provider that lists
// the plug-in's programs as presets inside the plug-in (location kind
// PLUGIN), each under its name with its number as the load key that the
// preset-load extension takes.
#pragma once

#include "clapabi.h"

namespace maruvane::clap {

const clap_preset_discovery_factory_t* presetDiscoveryFactory();

}  // namespace maruvane::clap
