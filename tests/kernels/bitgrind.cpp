// SPDX-License-Identifier: GPL-2.0-or-later
// Bitgrind's kernels: every operator, replacing and adding, zero correction
// on and off, the distances at both ends and between, block lengths with and
// without a tail, in place and not, with one guard sample after the block.
// Three inputs, one for each form of the word rule: one within +-65536
// throughout (zeros, subnormals, +-1), which takes the plain truncation; one
// that also holds infinities, not-a-number and magnitudes from 2^24 up to
// the largest float, whose words are 0; and one that besides these holds
// samples from 65536 to 2^24 every 29 samples, where the word needs its
// exact rule. In a long block the forms mix span by span.
#include <cmath>
#include <string>

#include "grind.h"
#include "kernelprobe.h"

namespace {

enum class Range { Within, WideOrZero, Beyond };

std::vector<float> input(size_t count, uint32_t seed, Range range) {
    std::vector<float> samples = kernelprobe::signal(count, 1.1f, seed);
    if (range == Range::Beyond) {
        const float beyond[] = {65536.5f, -65536.0f, -65536.25f, 8388609.0f, 1e20f, -3e9f, 1e-40f};
        for (size_t i = 11, k = 0; i < count; i += 29, ++k)
            samples[i] = beyond[k % std::size(beyond)];
    } else if (range == Range::WideOrZero) {
        const float wide[] = {16777216.0f, -16777218.0f, 1e20f, -3e9f, 1.7e38f, 1e-40f};
        for (size_t i = 11, k = 0; i < count; i += 29, ++k) samples[i] = wide[k % std::size(wide)];
    } else {
        for (float& x : samples)
            if (!(std::fabs(x) < 65536.0f)) x = 0.25f;
    }
    return samples;
}

std::vector<uint32_t> probe(kernels::Isa isa, int32_t op, bool adding) {
    constexpr float kGuard = 123.0f;
    std::vector<uint32_t> words;
    for (Range range : {Range::Within, Range::WideOrZero, Range::Beyond}) {
        const std::vector<float> in = input(1100, 5, range);
        const std::vector<float> before = input(1100, 6, Range::Beyond);
        for (uint32_t distance : {0u, 5u, 16u}) {
            for (bool zeroCorrect : {false, true}) {
                const grind::Settings settings{0xA5C3u, distance, zeroCorrect, 0.6f, 0.35f, 0.8f};
                for (int32_t frames : {0, 1, 7, 8, 15, 16, 17, 31, 256, 1037}) {
                    const size_t n = static_cast<size_t>(frames);
                    std::vector<float> out(before.begin(), before.begin() + frames + 1);
                    out[n] = kGuard;
                    grind::run(isa, op, adding, in.data(), out.data(), frames, settings);
                    // In place: the input is the output.
                    std::vector<float> inPlace(in.begin(), in.begin() + frames + 1);
                    inPlace[n] = kGuard;
                    grind::run(isa, op, adding, inPlace.data(), inPlace.data(), frames, settings);
                    for (const auto* buffer : {&out, &inPlace}) {
                        const std::vector<uint32_t> w = kernelprobe::words(*buffer);
                        words.insert(words.end(), w.begin(), w.end());
                    }
                }
            }
        }
    }
    return words;
}

// One probe for each operator, replacing and adding.
const bool kRegistered = [] {
    const char* const names[] = {"xor", "and", "or", "shift left", "shift right", "roll left"};
    for (int32_t op = grind::kXor; op <= grind::kRollLeft; ++op)
        for (bool adding : {false, true})
            kernelprobe::Add{
                (std::string("bitgrind/") + names[op] + (adding ? " adding" : " replacing"))
                    .c_str(),
                [op, adding](kernels::Isa isa) { return probe(isa, op, adding); }};
    return true;
}();

}  // namespace
