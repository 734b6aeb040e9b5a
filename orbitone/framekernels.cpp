// SPDX-License-Identifier: GPL-2.0-or-later
#include "framekernels.h"

namespace orbitone {

namespace {

// The bit of each frame within its half of the mask: a table read and an
// integer OR over the frames, which vectorise where a shift by the frame
// number would not.
constexpr uint32_t bitOf(int32_t j) { return uint32_t{1} << (j & 31); }
struct FrameBits {
    uint32_t bit[32];
    constexpr FrameBits() : bit() {
        for (int32_t j = 0; j < 32; ++j) bit[j] = bitOf(j);
    }
};
constexpr FrameBits kFrameBits;

MARUVANE_KERNEL_BODY uint32_t restartHalf(const float* left, const float* right, float threshold,
                                          int32_t n) {
    uint32_t half = 0;
    for (int32_t j = 0; j < n; ++j) {
        const bool above =
            (__builtin_fabsf(left[j]) > threshold) | (__builtin_fabsf(right[j]) > threshold);
        half |= above ? kFrameBits.bit[j] : 0u;
    }
    return half;
}

MARUVANE_KERNEL_BODY uint64_t restartMaskBody(const float* left, const float* right,
                                              float threshold, int32_t n) {
    const int32_t low = n < 32 ? n : 32;
    const uint64_t lowBits = restartHalf(left, right, threshold, low);
    const uint64_t highBits = restartHalf(left + low, right + low, threshold, n - low);
    return lowBits | highBits << 32;
}

template <bool Adding>
MARUVANE_KERNEL_BODY void gainBody(const float* left, const float* right, float* outL, float* outR,
                                   const float* wave, const float* depths, float depth, int32_t n) {
    for (int32_t j = 0; j < n; ++j) {
        const float g = depths ? depths[j] : depth;
        const float gw = g * wave[j];
        const float rest = 1.0f - g;
        const float gain = gw + rest;
        // Both inputs are read before either output is written.
        const float l = left[j];
        const float r = right[j];
        if constexpr (Adding) {
            outL[j] = static_cast<float>(static_cast<double>(gain) * l + outL[j]);
            outR[j] = static_cast<float>(static_cast<double>(gain) * r + outR[j]);
        } else {
            outL[j] = gain * l;
            outR[j] = gain * r;
        }
    }
}

MARUVANE_KERNEL_BODY void replacingGainBody(const float* left, const float* right, float* outL,
                                            float* outR, const float* wave, const float* depths,
                                            float depth, int32_t n) {
    gainBody<false>(left, right, outL, outR, wave, depths, depth, n);
}

MARUVANE_KERNEL_BODY void addingGainBody(const float* left, const float* right, float* outL,
                                         float* outR, const float* wave, const float* depths,
                                         float depth, int32_t n) {
    gainBody<true>(left, right, outL, outR, wave, depths, depth, n);
}

MARUVANE_KERNEL_BODY void fillRunBody(float* out, float p, float t, int32_t m) {
    for (int32_t i = 0; i < m; ++i) out[i] = p + static_cast<float>(i + 1) * t;
}

}  // namespace

const kernels::Table<RestartMaskFn> restartMask = kernels::compile<&restartMaskBody>();
const kernels::Table<ApplyGainFn> replacingGain = kernels::compile<&replacingGainBody>();
const kernels::Table<ApplyGainFn> addingGain = kernels::compile<&addingGainBody>();
const kernels::Table<FillRunFn> fillRun = kernels::compile<&fillRunBody>();

}  // namespace orbitone
