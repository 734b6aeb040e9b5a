// SPDX-License-Identifier: GPL-2.0-or-later
// The processor's floating-point state around a plug-in's calls.
#pragma once

#include <cstdint>

namespace maruvane::validate {

// The x86 floating-point control and status register without its sticky
// exception flags, or 0 elsewhere.
uint32_t floatControl();
// The processor's sticky floating-point flags (x86): cleared, and whether an
// instruction has had a denormal operand since (and clears that again).
// floatFlagsReadable() is false where there are no such flags.
bool floatFlagsReadable();
void clearFloatFlags();
bool denormalOperandSeen();

}  // namespace maruvane::validate
