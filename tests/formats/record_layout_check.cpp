// SPDX-License-Identifier: GPL-2.0-or-later
// Compiled for i386 by the record_layout_32bit test: the static_asserts in
// aeffect.h then prove the 144-byte layout.
#include "aeffect.h"
