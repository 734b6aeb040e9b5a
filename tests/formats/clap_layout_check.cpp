// SPDX-License-Identifier: GPL-2.0-or-later
// Compiled for i386 by the clap_layout_32bit test: the static_asserts in
// clapabi.h then prove the 32-bit layouts.
#include "clapabi.h"
