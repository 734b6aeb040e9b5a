// SPDX-License-Identifier: GPL-2.0-or-later
// Number-to-text formatters for parameter displays. Every text is at most
// eight characters plus its terminator, so a nine-byte buffer always suffices.
#pragma once

#include <cstdint>

namespace numbertext {

constexpr int kTextSize = 9;  // eight characters and the terminator

// The value as an eight-character decimal number: sign, integer digits,
// a decimal point and truncated fraction digits filling the rest.
void float2string(float value, char* text);

// 20 log10(value) as float2string text; nonPositiveText (eight characters)
// for a value of 0 or less, or one that is not a number.
void dB2string(float value, char* text, const char* nonPositiveText);

// "%7d" text of the value cut after eight characters; " Huge!  " from 10^8 up.
void long2string(int32_t value, char* text);

}  // namespace numbertext
