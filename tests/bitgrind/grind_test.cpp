// SPDX-License-Identifier: GPL-2.0-or-later
// The loops' entry: an operator outside the table processes nothing, on
// every instruction set. The variants against the portable one are probed in
// tests/kernels/bitgrind.cpp; the portable loop itself is checked against
// independent references through the effect.
#include <gtest/gtest.h>

#include <vector>

#include "grind.h"

namespace {

TEST(GrindLoops, OperatorOutsideTheTableLeavesTheOutput) {
    const std::vector<float> input = {0.5f, -0.5f};
    for (int32_t i = 0; i < kernels::kIsaCount; ++i) {
        const auto isa = static_cast<kernels::Isa>(i);
        if (!kernels::supported(isa)) continue;
        for (int32_t op : {-1, 6, 1000}) {
            std::vector<float> output = {3.0f, 4.0f};
            grind::run(isa, op, false, input.data(), output.data(), 2,
                       grind::Settings{0, 0, false, 1.0f, 0.0f, 1.0f});
            EXPECT_EQ(output[0], 3.0f);
            EXPECT_EQ(output[1], 4.0f);
        }
    }
}

}  // namespace
