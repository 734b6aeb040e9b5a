// SPDX-License-Identifier: GPL-2.0-or-later
// Compiled for i386 by the vst3_layout_32bit test: the static_asserts in
// vst3abi.h then prove the 32-bit Linux layouts of the VST 3 structures.
#include "vst3abi.h"
