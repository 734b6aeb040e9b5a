// SPDX-License-Identifier: GPL-2.0-or-later
// Correctly rounded exp2 and log10, the same bits on every target.
//
// The maths libraries of the targets round these two differently in the
// last bit for a small share of arguments (glibc's x86-64 pow and log10 are
// accurate to about half an ulp, i386 and the Windows runtimes use other
// code), and the plug-ins turn host values into frequencies through 2^y and
// levels into decibel texts through log10. These versions work in
// double-double arithmetic (+ - * / only, which SSE2 rounds the same way on
// every target) to about 100 bits and round once, so every target gives the
// nearest double to the true value.
#pragma once

namespace exactmath {

// 2^y rounded to the nearest double. Exact for integer y in -1074..1023;
// +inf from 1024 up, +0 below -1075, NaN for NaN. For results below the
// normal range (y < -1022) the value is scaled after rounding and may be
// rounded twice.
double exp2(double y);

// log10(x) rounded to the nearest double for positive finite x (exact
// powers of ten give their integer exponent); -inf for zero, NaN for
// negative x and NaN, +inf for +inf.
double log10(double x);

}  // namespace exactmath
