// SPDX-License-Identifier: GPL-2.0-or-later
// Correctly rounded exp2, log10 and hypot, the same bits on every target.
//
// The maths libraries of the targets round these differently in the last
// bit for a small share of arguments (glibc's x86-64 pow and log10 are
// accurate to about half an ulp, i386 and the Windows runtimes use other
// code, and aarch64's glibc computes hypot with fused multiply-adds where
// x86-64's does not), and the plug-ins turn host values into frequencies
// through 2^y, levels into decibel texts through log10, and filter
// responses into gains through complex magnitudes. These versions work in
// double-double arithmetic (+ - * / and square root only, which every
// target rounds the same way) to about 100 bits and round once, so every
// target gives the nearest double to the true value.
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

// sqrt(x^2 + y^2) rounded to the nearest double, without overflow or
// underflow in between (the same value for any signs of x and y); +inf
// when either is infinite, even if the other is NaN; NaN for NaN otherwise.
// Results within about 2^-45 of an ulp from halfway between two doubles may
// round either way, but the same way on every target.
double hypot(double x, double y);

}  // namespace exactmath
