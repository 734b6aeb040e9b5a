// SPDX-License-Identifier: GPL-2.0-or-later
// The wide sample loops against the portable loop: the same bits for every
// operator, both entry points, zero correction on and off, block lengths
// with and without a tail, in place and not. The portable loop itself is
// checked against independent references through the effect.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "grind.h"

namespace {

uint32_t bitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Music-like values with every special case mixed in: zeros of both signs,
// not-a-number, infinities, subnormals, and samples beyond 65536 where the
// word needs the exact rule.
std::vector<float> signal(size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-1.1f, 1.1f);
    std::vector<float> samples(count);
    for (float& s : samples) s = uniform(random);
    const float specials[] = {0.0f,
                              -0.0f,
                              std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              65536.5f,
                              -65536.0f,
                              -65536.25f,
                              8388609.0f,
                              1e20f,
                              1e-40f,
                              1.0f,
                              -1.0f};
    for (size_t i = 0; i < count; i += 29) samples[i] = specials[(i / 29) % 13];
    return samples;
}

TEST(GrindLoops, EveryInstructionSetGivesThePortableBits) {
    const grind::Isa wide[] = {grind::Isa::Avx2, grind::Isa::Avx512};
    const std::vector<float> input = signal(1100, 5);
    const std::vector<float> before = signal(1100, 6);
    const float guard = 123.0f;
    int checked = 0;
    for (grind::Isa isa : wide) {
        if (!grind::supported(isa)) continue;
        ++checked;
        for (int32_t op = 0; op < 6; ++op) {
            for (uint32_t distance : {0u, 5u, 16u}) {
                for (bool zeroCorrect : {false, true}) {
                    const grind::Settings settings{0xA5C3u, distance, zeroCorrect, 0.6f, 0.35f, 0.8f};
                    for (bool accumulate : {false, true}) {
                        for (int32_t frames : {0, 1, 7, 8, 15, 16, 17, 31, 256, 1037}) {
                            std::vector<float> expected(before.begin(), before.begin() + frames + 1);
                            expected[static_cast<size_t>(frames)] = guard;
                            std::vector<float> actual = expected;
                            grind::run(grind::Isa::Portable, op, accumulate, input.data(),
                                       expected.data(), frames, settings);
                            grind::run(isa, op, accumulate, input.data(), actual.data(), frames,
                                       settings);
                            // In place: the input is the output.
                            std::vector<float> inPlace(input.begin(), input.begin() + frames + 1);
                            inPlace[static_cast<size_t>(frames)] = guard;
                            std::vector<float> inPlaceExpected = inPlace;
                            grind::run(grind::Isa::Portable, op, accumulate, inPlaceExpected.data(),
                                       inPlaceExpected.data(), frames, settings);
                            grind::run(isa, op, accumulate, inPlace.data(), inPlace.data(), frames,
                                       settings);
                            int failures = 0;
                            for (size_t i = 0; i <= static_cast<size_t>(frames) && failures < 3; ++i) {
                                const bool same =
                                    (bitsOf(expected[i]) == bitsOf(actual[i]) ||
                                     (std::isnan(expected[i]) && std::isnan(actual[i]))) &&
                                    (bitsOf(inPlaceExpected[i]) == bitsOf(inPlace[i]) ||
                                     (std::isnan(inPlaceExpected[i]) && std::isnan(inPlace[i])));
                                if (!same) {
                                    ADD_FAILURE() << "isa " << static_cast<int>(isa) << " op " << op
                                                  << " distance " << distance << " zero correction "
                                                  << zeroCorrect << " adding " << accumulate
                                                  << " frames " << frames << " at " << i << ": "
                                                  << expected[i] << " vs " << actual[i];
                                    ++failures;
                                }
                            }
                            EXPECT_EQ(actual[static_cast<size_t>(frames)], guard);
                            EXPECT_EQ(inPlace[static_cast<size_t>(frames)], guard);
                        }
                    }
                }
            }
        }
    }
    if (checked == 0) GTEST_SKIP() << "this processor runs only the portable loop";
}

TEST(GrindLoops, OperatorOutsideTheTableLeavesTheOutput) {
    const std::vector<float> input = {0.5f, -0.5f};
    for (grind::Isa isa : {grind::Isa::Portable, grind::Isa::Avx2, grind::Isa::Avx512}) {
        if (!grind::supported(isa)) continue;
        for (int32_t op : {-1, 6, 1000}) {
            std::vector<float> output = {3.0f, 4.0f};
            grind::run(isa, op, false, input.data(), output.data(), 2,
                       grind::Settings{0, 0, false, 1.0f, 0.0f, 1.0f});
            EXPECT_EQ(output[0], 3.0f);
            EXPECT_EQ(output[1], 4.0f);
        }
    }
}

TEST(GrindLoops, PortableIsAlwaysThereAndBestIsSupported) {
    EXPECT_TRUE(grind::supported(grind::Isa::Portable));
    EXPECT_TRUE(grind::supported(grind::bestIsa()));
}

}  // namespace
