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

// The "%5.2f" text of the value cut after eight characters: two decimals,
// right-aligned in five characters, a minus sign for negative values
// (negative zero included), "nan" and "inf" as words, " Huge!  " from 2^53
// hundredths up. The decimals are rounded from value * 100 as a double, a
// tie to the even neighbour; for a value of at most 38 significant bits that
// product is exact, so the text is the C library's "%5.2f" text, but without
// the locale's decimal comma and the same on every target.
void twoDecimals2string(double value, char* text);

}  // namespace numbertext
