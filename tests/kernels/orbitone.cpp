// SPDX-License-Identifier: GPL-2.0-or-later
// Orbitone's frame kernels, every variant against the portable one.
#include <limits>

#include "framekernels.h"
#include "kernelprobe.h"

namespace {

using kernelprobe::signal;

// Restart masks of every chunk length 0..64 at thresholds in range, at 0,
// negative and not a number; samples include the awkward values.
MARUVANE_KERNEL_PROBE("orbitone/restartMask", [](kernels::Isa isa) {
    const std::vector<float> left = signal(64, 1.2f, 11), right = signal(64, 1.2f, 12);
    const float thresholds[] = {0.8f, 0.0f, -1.0f, 1.1f, std::numeric_limits<float>::quiet_NaN()};
    std::vector<uint32_t> out;
    for (const float threshold : thresholds)
        for (int32_t n = 0; n <= 64; ++n) {
            const uint64_t mask =
                orbitone::restartMask[isa](left.data(), right.data(), threshold, n);
            out.push_back(static_cast<uint32_t>(mask));
            out.push_back(static_cast<uint32_t>(mask >> 32));
        }
    return out;
});

// Gains with one depth per frame and with one depth for all, replacing and
// adding, out of place and in place, odd lengths.
MARUVANE_KERNEL_PROBE("orbitone/gain", [](kernels::Isa isa) {
    const std::vector<float> left = signal(67, 1.0f, 21), right = signal(67, 1.0f, 22);
    const std::vector<float> wave = signal(67, 1.0f, 23), depths = signal(67, 1.5f, 24);
    std::vector<uint32_t> out;
    for (const auto* table : {&orbitone::replacingGain, &orbitone::addingGain})
        for (const float* d : {depths.data(), static_cast<const float*>(nullptr)})
            for (const int32_t n : {67, 64, 13, 1}) {
                std::vector<float> outL = signal(67, 0.5f, 25), outR = signal(67, 0.5f, 26);
                (*table)[isa](left.data(), right.data(), outL.data(), outR.data(), wave.data(), d,
                              0.7f, n);
                std::vector<float> inL = left, inR = right;  // in place
                (*table)[isa](inL.data(), inR.data(), inL.data(), inR.data(), wave.data(), d, -0.3f,
                              n);
                for (const auto* v : {&outL, &outR, &inL, &inR})
                    for (const uint32_t w : kernelprobe::words(*v)) out.push_back(w);
            }
    return out;
});

// Runs of phase steps from phases and steps in and around the range used.
MARUVANE_KERNEL_PROBE("orbitone/fillRun", [](kernels::Isa isa) {
    const float phases[] = {0.0f, 0.001f, 1.5f, 100.25f, 2047.9f, 4095.0f};
    const float steps[] = {0.0f, 1e-6f, 0.046f, 3.0f, 15.99f, 31.37f};
    std::vector<uint32_t> out;
    for (const float p : phases)
        for (const float t : steps)
            for (const int32_t m : {0, 1, 7, 64}) {
                std::vector<float> values(64, -1.0f);
                orbitone::fillRun[isa](values.data(), p, t, m);
                for (const uint32_t w : kernelprobe::words(values)) out.push_back(w);
            }
    return out;
});

}  // namespace
