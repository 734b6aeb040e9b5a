// SPDX-License-Identifier: GPL-2.0-or-later
// A parameter with named choices offered as a list, for formats whose hosts
// show such a parameter as a menu and count its entries (CLAP): entry i is
// choice i of the description, and selecting it passes that choice's own
// host value to the effect, so the effect computes what the VST 2 library
// computes for that host value. The choices' host values are not evenly
// spread (Smearfold's 8192 is 0.6875): an entry's value is looked up, never
// computed from i.
#pragma once

#include <cstdint>

#include "effect.h"

namespace maruvane {

// Whether the parameter is offered as a list of its choices.
inline bool isChoiceList(const ParameterInfo& p) { return p.choices && p.choiceCount > 0; }

// The entry a host's number names: the nearest whole number (a half goes
// up), a number outside 0..count-1 taken as the nearer end. Hosts send whole
// numbers; anything else still selects one entry rather than being refused.
// False for a number that is not a number: it names no entry, and the caller
// changes nothing. Allocates nothing (audio thread).
bool choiceForNumber(const ParameterInfo& p, double number, int32_t& choice);

// The host value entry `choice` (0..count-1) passes to the effect.
inline float choiceHostValue(const ParameterInfo& p, int32_t choice) {
    return p.choices[choice].value;
}

// The entry whose host value is nearest `value`: exact for a choice's own
// value (every default is one), an estimate for any other, since each
// effect divides 0..1 among its choices its own way.
int32_t nearestChoice(const ParameterInfo& p, float value);

// The entry the effect holds for parameter `index` (a list): the one whose
// label the effect shows. The host value the effect reads back cannot tell
// it alone: a value from a VST 2 host, a saved state or a program may lie
// anywhere in a choice's range, and each effect draws the ranges its own way
// (truncation, rounding, thresholds). Smearfold's 0.55 selects 4096, listed
// at 0.625, while the nearest listed value is 0.5 (2048). The display text
// is the effect's own word for the choice in force, and each choice's label
// is that text without its padding. Should no label match, the entry
// nearest the read-back value. Main thread.
int32_t heldChoice(Effect& effect, int32_t index);

// The entry a text typed in a host (UTF-8) names by its label, the blanks
// around it and a trailing unit label ignored; -1 when it names none.
int32_t choiceNamed(Effect& effect, int32_t index, const char* text);

}  // namespace maruvane
