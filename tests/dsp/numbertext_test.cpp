// SPDX-License-Identifier: GPL-2.0-or-later
#include "numbertext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

// Formats into a buffer guarded by sentinel bytes and checks that nothing
// beyond the nine bytes of text was written.
template <typename Format>
std::string guarded(Format format) {
    char buffer[32];
    std::memset(buffer, '#', sizeof buffer);
    format(buffer + 8);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(buffer[i], '#') << "wrote before the buffer";
    for (int i = 8 + numbertext::kTextSize; i < 32; ++i)
        EXPECT_EQ(buffer[i], '#') << "wrote past nine bytes";
    return std::string(buffer + 8);
}

std::string f2s(float v) {
    return guarded([v](char* t) { numbertext::float2string(v, t); });
}
std::string l2s(int32_t v) {
    return guarded([v](char* t) { numbertext::long2string(v, t); });
}

TEST(Float2String, Table) {
    const struct {
        float value;
        const char* text;
    } cases[] = {
        {0.0f, "0.000000"},
        {1.0f, "1.000000"},
        {11.0f, "11.00000"},
        {0.5f, "0.500000"},
        {0.7f, "0.699999"},
        {-0.25f, "-0.25000"},
        {12345.678f, "12345.67"},
        {44100.0f, "44100.00"},
        {1234567.0f, "1234567."},
        {-123456.0f, "-123456."},
        {1.0e9f, " Huge!  "},
        {-0.0f, "0.000000"},
        {6.0f, "6.000000"},
        {-1.5f, "-1.50000"},
        {99999999.0f, " Huge!  "},
        {-9999999.5f, " Huge!  "},
        {-10000000.0f, " Huge!  "},
        {100000000.0f, " Huge!  "},
        {std::numeric_limits<float>::infinity(), " Huge!  "},
        {-std::numeric_limits<float>::infinity(), " Huge!  "},
        {1e-30f, "0.000000"},
        {-1e-30f, "-0.00000"},
    };
    for (const auto& c : cases) EXPECT_EQ(f2s(c.value), c.text) << "value " << c.value;
}

TEST(Float2String, IntegerPartTooLongForAPointShowsAllDigits) {
    // Eight digits (seven behind a minus sign) fill the text without a point.
    EXPECT_EQ(f2s(12345678.0f), "12345678");
    EXPECT_EQ(f2s(10000000.0f), "10000000");
    EXPECT_EQ(f2s(-1234567.0f), "-1234567");
    EXPECT_EQ(f2s(-9999999.0f), "-9999999");
}

TEST(Float2String, NotANumber) {
    EXPECT_EQ(f2s(std::numeric_limits<float>::quiet_NaN()), "  NaN   ");
    EXPECT_EQ(f2s(-std::numeric_limits<float>::quiet_NaN()), "  NaN   ");
}

TEST(DB2String, Table) {
    const struct {
        float value;
        const char* text;
    } cases[] = {
        {1.0f, "0.000000"},
        {0.5f, "-6.02059"},
        {2.0f, "6.020599"},
        {0.001f, "-60.0000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(guarded([&](char* t) { numbertext::dB2string(c.value, t, "zero txt"); }), c.text);
}

// The text for no gain at all is the caller's (the effects show it in two
// ways), whole and unchanged.
TEST(DB2String, ZeroNegativeAndNotANumberGiveTheCallersText) {
    for (float v : {0.0f, -0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()})
        for (const char* zero : {"   -\xB0   ", "  -oo   "})
            EXPECT_EQ(guarded([&](char* t) { numbertext::dB2string(v, t, zero); }), zero);
}

TEST(Long2String, Table) {
    const struct {
        int32_t value;
        const char* text;
    } cases[] = {
        {0, "      0"},          {65536, "  65536"},      {99999999, "99999999"},
        {100000000, " Huge!  "}, {-12345678, "-1234567"}, {16, "     16"},
        {-5, "     -5"},         {INT32_MAX, " Huge!  "}, {INT32_MIN, "-2147483"},
    };
    for (const auto& c : cases) EXPECT_EQ(l2s(c.value), c.text) << c.value;
}

// "%5.2f" figures worked out by hand: a tie of hundredths goes to the even
// neighbour (12.5 to 12, 37.5 to 38), five characters at least, eight at
// most (longer texts are cut, not rounded again).
TEST(TwoDecimals2String, Table) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.0, " 0.00"},          {-0.0, "-0.00"},         {0.004, " 0.00"},
        {-0.004, "-0.00"},       {0.125, " 0.12"},        {0.375, " 0.38"},
        {0.625, " 0.62"},        {0.875, " 0.88"},        {-1.5, "-1.50"},
        {12.3456, "12.35"},      {50.0, "50.00"},         {99.999, "100.00"},
        {100.0, "100.00"},       {-9876.5, "-9876.50"},   {16384.0, "16384.00"},
        {123456.75, "123456.7"}, {-98765.25, "-98765.2"}, {9.0e13, "90000000"},
        {9.1e13, " Huge!  "},    {-1.0e14, " Huge!  "},   {1.0e300, " Huge!  "},
        {inf, "  inf"},          {-inf, " -inf"},         {nan, "  nan"},
        {-nan, " -nan"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(guarded([&](char* t) { numbertext::twoDecimals2string(c.value, t); }), c.text)
            << c.value;
}

}  // namespace
