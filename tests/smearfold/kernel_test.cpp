// SPDX-License-Identifier: GPL-2.0-or-later
// The per-bin building blocks: the random generator and the branch-free
// atan2, sine and cosine, against their definitions and the C library.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "framekernel.h"

namespace {

TEST(RandomDraws, FollowsTheGeneratorFormulaInAnyBatchSize) {
    // state = state * 214013 + 2531011 from 1; result bits 16..30.
    std::vector<float> expected(1000);
    uint32_t state = 1;
    for (float& r : expected) {
        state = state * 214013u + 2531011u;
        r = static_cast<float>((state >> 16) & 0x7FFF);
    }
    EXPECT_EQ(expected[0], 41.0f);
    EXPECT_EQ(expected[1], 18467.0f);
    EXPECT_EQ(expected[2], 6334.0f);
    smearfold::RandomDraws draws;
    std::vector<float> got;
    for (int32_t count : {1, 7, 8, 9, 63, 0, 512, 400}) {
        std::vector<float> batch(static_cast<size_t>(count) + 1, -1.0f);
        draws.fill(batch.data(), count);
        EXPECT_EQ(batch[static_cast<size_t>(count)], -1.0f);  // nothing past count
        got.insert(got.end(), batch.begin(), batch.begin() + count);
    }
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], expected[i]) << i;
}

TEST(Approximations, Atan2MatchesTheLibraryInEveryOctant) {
    const double pi = std::acos(-1.0);
    for (int i = 0; i <= 720; ++i) {
        const double angle = -pi + 2.0 * pi * i / 720.0;
        for (double radius : {1e-300, 1e-5, 0.7, 3.0, 1e12}) {
            const double y = radius * std::sin(angle);
            const double x = radius * std::cos(angle);
            const double expected = std::atan2(y, x);
            EXPECT_NEAR(smearfold::approxAtan2(y, x), expected,
                        4e-16 * std::max(1.0, std::fabs(expected)))
                << y << ", " << x;
        }
    }
    // Axes and signed zeros as atan2 gives them.
    const double axes[][2] = {{0.0, 0.0},  {-0.0, 0.0}, {0.0, -0.0}, {-0.0, -0.0}, {1.0, 0.0},
                              {-1.0, 0.0}, {0.0, 1.0},  {0.0, -1.0}, {-0.0, -1.0}, {2.0, 2.0}};
    for (const auto& a : axes) {
        const double got = smearfold::approxAtan2(a[0], a[1]);
        const double expected = std::atan2(a[0], a[1]);
        EXPECT_NEAR(got, expected, 4e-16 * std::max(1.0, std::fabs(expected)))
            << a[0] << ", " << a[1];
        EXPECT_EQ(std::signbit(got), std::signbit(expected)) << a[0] << ", " << a[1];
    }
}

TEST(Approximations, SineAndCosineMatchTheLibraryOverThePhaseRange) {
    // New phases are floats in about -pi..2pi; include the quadrant edges.
    const double pi = std::acos(-1.0);
    std::vector<double> angles;
    for (int i = -4; i <= 8; ++i) {
        const float edge = static_cast<float>(i * pi / 4.0);
        angles.push_back(edge);
        angles.push_back(std::nextafter(edge, 10.0f));
        angles.push_back(std::nextafter(edge, -10.0f));
    }
    for (int i = 0; i < 20000; ++i) angles.push_back(static_cast<float>(-3.2 + 9.6 * i / 20000.0));
    for (double x : angles) {
        double s, c;
        smearfold::approxSinCos(x, s, c);
        EXPECT_NEAR(s, std::sin(x), 2.3e-16) << x;
        EXPECT_NEAR(c, std::cos(x), 2.3e-16) << x;
    }
}

}  // namespace
