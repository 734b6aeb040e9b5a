// SPDX-License-Identifier: GPL-2.0-or-later
#include "numbertext.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "exactmath.h"

namespace numbertext {

namespace {

const char kHuge[] = " Huge!  ";
// Shown for a value that is not a number: a user reads it as "no value"
// rather than a plausible figure.
const char kNotANumber[] = "  NaN   ";

void copyText(char* text, const char* source) {
    std::memcpy(text, source, std::strlen(source) + 1);
}

// The decimal digits of n into digits, lowest first, padded with zeros to
// at least `least` digits; returns how many.
int reversedDigits(uint64_t n, char* digits, int least) {
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0 || count < least);
    return count;
}

}  // namespace

void float2string(float value, char* text) {
    double v = value;
    if (std::isnan(v)) {
        copyText(text, kNotANumber);
        return;
    }
    char out[kTextSize] = {};
    int pos = 0;
    int count = 0;  // characters used, the decimal point included
    const bool negative = v < 0;
    if (negative) {
        out[pos++] = '-';
        v = -v;
        count = 1;
    }
    if (negative ? v > 9999999.0 : v > 99999999.0) {  // also catches infinities
        copyText(text, kHuge);
        return;
    }

    const double whole = std::floor(v);
    // Below the Huge limit the integer part has at most eight digits (seven
    // with a minus sign), so it fits a uint64 exactly.
    char digits[10];
    int nDigits = reversedDigits(static_cast<uint64_t>(whole), digits, 1);

    // A point and at least one digit must fit in eight characters, so the
    // integer part may have seven digits (six behind a minus sign). Values
    // with one digit more still fit as a bare integer: they are shown with
    // all their digits and no point, rather than losing the leading ones.
    if (count + nDigits + 1 > 8) {
        while (nDigits > 0) out[pos++] = digits[--nDigits];
        out[pos] = '\0';
        std::memcpy(text, out, kTextSize);
        return;
    }
    count += nDigits + 1;
    while (nDigits > 0) out[pos++] = digits[--nDigits];
    out[pos++] = '.';

    if (count < 8) {
        static const double kPowers[] = {1.0, 10.0, 100.0, 1e3, 1e4, 1e5, 1e6, 1e7};
        const int k = 8 - count;
        // Truncated, never rounded: 0.7f shows as 0.699999.
        int64_t fraction = static_cast<int64_t>((v - whole) * kPowers[k]);
        for (int i = k - 1; i >= 0; --i) {
            out[pos + i] = static_cast<char>('0' + fraction % 10);
            fraction /= 10;
        }
        pos += k;
    }
    out[pos] = '\0';
    std::memcpy(text, out, kTextSize);
}

void dB2string(float value, char* text, const char* nonPositiveText) {
    if (value > 0) {
        float2string(static_cast<float>(20.0 * exactmath::log10(static_cast<double>(value))), text);
    } else {
        std::memcpy(text, nonPositiveText, 8);
        text[8] = '\0';
    }
}

void long2string(int32_t value, char* text) {
    if (value >= 100000000) {
        copyText(text, kHuge);
        return;
    }
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%7d", static_cast<int>(value));
    buffer[8] = '\0';
    copyText(text, buffer);
}

void twoDecimals2string(double value, char* text) {
    char out[32];
    size_t pos = 0;
    if (std::signbit(value)) out[pos++] = '-';
    if (std::isnan(value) || std::isinf(value)) {
        const char* word = std::isnan(value) ? "nan" : "inf";
        std::memcpy(out + pos, word, 4);
        pos += 3;
    } else {
        const double scaled = std::fabs(value) * 100.0;
        if (!(scaled < 9007199254740992.0)) {  // 2^53: hundredths no longer whole numbers
            copyText(text, kHuge);
            return;
        }
        double hundredths = std::floor(scaled);
        const double rest = scaled - hundredths;  // exact below 2^53
        if (rest > 0.5 || (rest == 0.5 && std::fmod(hundredths, 2.0) != 0.0)) hundredths += 1.0;
        char digits[24];
        // At least one digit before the point.
        int count = reversedDigits(static_cast<uint64_t>(hundredths), digits, 3);
        while (count > 2) out[pos++] = digits[--count];
        out[pos++] = '.';
        out[pos++] = digits[1];
        out[pos++] = digits[0];
    }
    // Right-aligned in five characters, then cut after eight.
    constexpr size_t kWidth = 5;
    const size_t blanks = pos < kWidth ? kWidth - pos : 0;
    const size_t kept = blanks + pos < kTextSize - 1 ? pos : kTextSize - 1 - blanks;
    std::memset(text, ' ', blanks);
    std::memcpy(text + blanks, out, kept);
    text[blanks + kept] = '\0';
}

}  // namespace numbertext
