// SPDX-License-Identifier: GPL-2.0-or-later
// The same tables and maths results on every target. The renders of
// crosstarget_test.cpp reach only the table rows and parameter values their
// cases select; this compares every entry of the tables the plug-ins compute
// with the maths library (Sievenest's coefficient tables, Orbitone's
// waveforms, Smearfold's crossfade weights) and the functions the plug-ins
// call when a parameter is set or shown (2^y for Orbitone's frequencies,
// log10 for the decibel texts) or when Sievenest designs its filters (the
// magnitude hypot) over dense grids of their arguments, bit for bit, with
// the results of the Linux x86-64 build. (The targets' own pow and log10
// failed this: they differ in the last bit for about one argument in a
// thousand; aarch64's hypot for about one in eight.)
//
// The x86-64 build writes one file per group into the reference folder; the
// other targets compute the same groups and compare.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "coefficienttables.h"
#include "exactmath.h"
#include "numbertext.h"
#include "wavetables.h"
#include "xorshift.h"

namespace {

using testing_support::xorshift;

// One group: the bytes to compare, cut into entries of `entrySize` bytes for
// the report, and a way to describe entry i.
struct Group {
    std::string name;
    std::vector<unsigned char> bytes;
    size_t entrySize;
};

template <typename T>
void append(std::vector<unsigned char>& bytes, const T& value) {
    const auto* p = reinterpret_cast<const unsigned char*>(&value);
    bytes.insert(bytes.end(), p, p + sizeof value);
}

// Host values: a fine grid of 0..1 and seeded random floats in 0..1.
std::vector<float> hostValues() {
    std::vector<float> values;
    for (int32_t k = 0; k <= 65536; ++k) values.push_back(static_cast<float>(k) / 65536.0f);
    uint32_t state = 0x2545F491u;
    for (int32_t k = 0; k < 100000; ++k)
        values.push_back(static_cast<float>(xorshift(state) >> 8) / 16777216.0f);
    return values;
}

std::vector<Group> groups() {
    std::vector<Group> all;

    {
        Group g{"sievenest-coefficients", {}, sizeof(float)};
        append(g.bytes, sievenest::coefficientTables());
        all.push_back(std::move(g));
    }
    {
        Group g{"orbitone-waveforms", {}, sizeof(float)};
        for (int32_t k = 0; k < orbitone::waveformCount; ++k) {
            const float* table = orbitone::waveTableFor(k);
            for (int32_t i = 0; i < orbitone::tableEntries; ++i) append(g.bytes, table[i]);
        }
        all.push_back(std::move(g));
    }
    {
        // Smearfold's crossfade weights, 1 - (cos(p 2pi / N) + 1) / 2 for
        // every position of every transform size, formed as the plug-in
        // forms them (its table is internal to the library).
        Group g{"smearfold-weights", {}, sizeof(float)};
        const double twoPi = 6.28318530717;
        for (int32_t n = 128; n <= 65536; n *= 2) {
            for (int32_t p = 0; p < n; ++p) {
                const double angle =
                    static_cast<double>(static_cast<float>(p)) * twoPi / static_cast<double>(n);
                append(g.bytes, static_cast<float>(1.0 - (std::cos(angle) + 1.0) * 0.5));
            }
        }
        all.push_back(std::move(g));
    }
    {
        // Orbitone's modulator (2^(14 v)) and LFO (2^(10 v)) frequencies.
        Group g{"exp2", {}, sizeof(double)};
        for (float v : hostValues()) {
            append(g.bytes, exactmath::exp2(14.0 * static_cast<double>(v)));
            append(g.bytes, exactmath::exp2(10.0 * static_cast<double>(v)));
        }
        all.push_back(std::move(g));
    }
    {
        // 20 log10(v) of the decibel texts, over positive floats of every
        // exponent the texts can show, and the texts themselves.
        Group g{"log10", {}, sizeof(double)};
        Group texts{"dB2string", {}, 9};
        uint32_t state = 0x9E3779B9u;
        for (int32_t k = 0; k < 200000; ++k) {
            const uint32_t bits =
                (xorshift(state) % (254u << 23)) + (1u << 23);  // normal, positive
            float v;
            std::memcpy(&v, &bits, sizeof v);
            append(g.bytes, exactmath::log10(static_cast<double>(v)));
            if (k % 10 == 0) {
                char text[9] = {};
                numbertext::dB2string(v, text, "   -\xB0   ");
                texts.bytes.insert(texts.bytes.end(), text, text + 9);
            }
        }
        all.push_back(std::move(g));
        all.push_back(std::move(texts));
    }
    {
        // Magnitudes of complex values of the sizes the filter design meets,
        // and of parts far apart in size.
        Group g{"hypot", {}, sizeof(double)};
        uint32_t state = 0x7F4A7C15u;
        auto unit = [&] { return static_cast<double>(xorshift(state)) / 4294967296.0; };
        for (int32_t k = 0; k < 200000; ++k) {
            const double x = 8.0 * unit() - 4.0;
            const double y = 4.0 * unit() - 2.0;
            const int exponent = k % 2 ? 0 : static_cast<int>(xorshift(state) % 61u) - 30;
            append(g.bytes, exactmath::hypot(x, std::ldexp(y, exponent)));
        }
        all.push_back(std::move(g));
    }
    return all;
}

std::string pathOf(const Group& g) {
    return std::string(MARUVANE_REFERENCE_DIR) + "/tables-" + g.name + ".bin";
}

#ifdef MARUVANE_WRITE_REFERENCE

TEST(CrossTargetTables, WriteReference) {
    for (const Group& g : groups()) {
        std::ofstream file(pathOf(g), std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(g.bytes.data()),
                   static_cast<std::streamsize>(g.bytes.size()));
        ASSERT_TRUE(static_cast<bool>(file)) << pathOf(g);
    }
}

#else

TEST(CrossTargetTables, SameAsLinuxX86_64) {
    for (const Group& g : groups()) {
        SCOPED_TRACE(g.name);
        std::ifstream file(pathOf(g), std::ios::binary);
        ASSERT_TRUE(static_cast<bool>(file))
            << "no x86-64 reference " << pathOf(g) << ": build and test the release preset first";
        std::ostringstream content;
        content << file.rdbuf();
        const std::string reference = content.str();
        ASSERT_EQ(reference.size(), g.bytes.size());
        size_t differing = 0, first = 0;
        for (size_t i = 0; i < g.bytes.size(); i += g.entrySize) {
            if (std::memcmp(reference.data() + i, g.bytes.data() + i, g.entrySize) != 0 &&
                differing++ == 0)
                first = i / g.entrySize;
        }
        EXPECT_EQ(differing, 0u) << "entries differ, the first is entry " << first << " of "
                                 << g.bytes.size() / g.entrySize;
    }
}

#endif

}  // namespace
