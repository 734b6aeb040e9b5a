// SPDX-License-Identifier: GPL-2.0-or-later
// Every compiled variant of every kernel against the portable one, bit for
// bit. The probes come from tests/kernels/<plugin>.cpp.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "kernelprobe.h"

namespace kernelprobe {

std::vector<Entry>& registry() {
    static std::vector<Entry> entries;
    return entries;
}

std::vector<float> signal(size_t count, float scale, uint32_t seed) {
    const float awkward[] = {0.0f,
                             -0.0f,
                             std::numeric_limits<float>::denorm_min(),
                             -std::numeric_limits<float>::min() / 4,
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::max(),
                             1.0f,
                             -1.0f};
    std::vector<float> out(count);
    uint32_t state = seed;
    for (size_t i = 0; i < count; ++i) {
        state = state * 1664525u + 1013904223u;
        out[i] = (static_cast<float>(state >> 8) * (2.0f / 16777216.0f) - 1.0f) * scale;
    }
    // One awkward value every 37 samples, so each lands in a different lane.
    for (size_t i = 5, k = 0; i < count; i += 37, ++k) out[i] = awkward[k % std::size(awkward)];
    return out;
}

std::vector<uint32_t> words(const std::vector<float>& values) {
    std::vector<uint32_t> out(values.size());
    if (!values.empty()) std::memcpy(out.data(), values.data(), values.size() * sizeof(float));
    return out;
}

}  // namespace kernelprobe

namespace {

// The mechanism itself, on a body whose rounding the vectoriser could only
// get wrong by reordering or contracting: a widened multiply-add, a
// division and a narrowing.
MARUVANE_KERNEL_BODY void curveBody(const float* in, float* out, int32_t n, double w, double s) {
    for (int32_t i = 0; i < n; ++i) {
        const double den = w + s * static_cast<double>(in[i]);
        out[i] = static_cast<float>(1.0 - w * w / den);
    }
}
const kernels::Table<decltype(&curveBody)> curve = kernels::compile<&curveBody>();

MARUVANE_KERNEL_PROBE("mechanism/curve", [](kernels::Isa isa) {
    const std::vector<float> in = kernelprobe::signal(1031, 4.0f, 1);
    std::vector<float> out(in.size());
    curve[isa](in.data(), out.data(), static_cast<int32_t>(in.size()), 0.7, 0.3);
    return kernelprobe::words(out);
});

TEST(Kernels, EveryVariantGivesThePortableBits) {
    ASSERT_FALSE(kernelprobe::registry().empty());
    for (const auto& entry : kernelprobe::registry()) {
        const std::vector<uint32_t> portable = entry.probe(kernels::Isa::Portable);
        ASSERT_FALSE(portable.empty()) << entry.name;
        for (int32_t i = 1; i < kernels::kIsaCount; ++i) {
            const auto isa = static_cast<kernels::Isa>(i);
            if (!kernels::supported(isa)) continue;
            const std::vector<uint32_t> got = entry.probe(isa);
            ASSERT_EQ(got.size(), portable.size()) << entry.name << " " << kernels::isaName(isa);
            for (size_t k = 0; k < got.size(); ++k)
                ASSERT_EQ(got[k], portable[k])
                    << entry.name << " " << kernels::isaName(isa) << ": word " << k << " differs";
        }
    }
}

TEST(Kernels, BestIsSupportedAndWidest) {
    const kernels::Isa best = kernels::best();
    EXPECT_TRUE(kernels::supported(best));
    for (int32_t i = static_cast<int32_t>(best) + 1; i < kernels::kIsaCount; ++i)
        EXPECT_FALSE(kernels::supported(static_cast<kernels::Isa>(i)));
    EXPECT_TRUE(kernels::supported(kernels::Isa::Portable));
}

}  // namespace
