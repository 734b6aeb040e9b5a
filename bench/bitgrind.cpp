// SPDX-License-Identifier: GPL-2.0-or-later
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"
#include "kernels.h"

namespace {

// Bitgrind's arithmetic and nothing else, for one operator: the sample as a
// 16-bit word (a plain conversion, which the bench's music, within +-1,
// keeps in range), the operator, the word read as signed, and the mix
// ((word / 32768) * wet + dry * x) * master in double, rounded once to float.
// Compiled through the kernel mechanism, so it runs the plug-in's
// instruction set.
template <int Op>
MARUVANE_KERNEL_BODY void wordAndMix(const float* x, float* y, int32_t frames, uint32_t pattern,
                                     uint32_t distance, double wetPerStep, double dry,
                                     double master) {
    for (int32_t i = 0; i < frames; ++i) {
        const uint32_t word =
            static_cast<uint32_t>(static_cast<int32_t>(x[i] * 32768.0f)) & 0xFFFFu;
        uint32_t r;
        if (Op == 0) r = word ^ pattern;
        if (Op == 1) r = word & pattern;
        if (Op == 2) r = word | pattern;
        if (Op == 3) r = word << distance;
        if (Op == 4) r = static_cast<uint32_t>(static_cast<int32_t>(word << 16) >> (16 + distance));
        if (Op == 5) r = (word << distance) | (word >> (16 - distance));
        const int32_t signedWord = static_cast<int32_t>(r << 16) >> 16;
        y[i] = static_cast<float>(
            (static_cast<double>(signedWord) * wetPerStep + dry * static_cast<double>(x[i])) *
            master);
    }
}

template <int Op>
void registerFloor(const char* name, const std::vector<std::string>& cases) {
    static const kernels::Table<decltype(&wordAndMix<Op>)> table =
        kernels::compile<&wordAndMix<Op>>();
    bench::registerFloorCase(
        "bitgrind", name,
        [] {
            const auto loop = table.best();
            // The settings of the cases: pattern 0xCCCD, distance 4, dry 0.5,
            // wet 0.7, master 0.9.
            return [loop](const float* const* in, float* const* out, int32_t frames) {
                for (int channel = 0; channel < 2; ++channel)
                    loop(in[channel], out[channel], frames, 0xCCCDu, 4u, 0.7f / 32768.0, 0.5f,
                         0.9f);
            };
        },
        cases);
}

}  // namespace

MARUVANE_BENCHMARKS {
    // One case per operator; the operator is set first, so parameter 0 then
    // gives a pattern (0.3: 0xCCCD) or a distance (0.3: 4). Dry and wet are
    // both on, so the whole mix runs.
    const float operators[] = {0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f};
    const char* const names[] = {"xor", "and", "or", "shift-left", "shift-right", "roll-left"};
    for (int op = 0; op < 6; ++op)
        bench::registerPluginCase("bitgrind", names[op],
                                  {{3, operators[op]}, {0, 0.3f}, {1, 0.5f}, {2, 0.7f}, {6, 0.9f}});
    // Awkward input must cost no more than music: two operators fed music
    // laced with not-a-number, infinities, denormals and values beyond full
    // scale, and music in the denormal range. Their floor is the music's.
    for (int op : {0, 4})
        for (const auto& [suffix, signal] : {std::pair{"-bad-input", bench::Signal::BadInput},
                                             std::pair{"-denormal", bench::Signal::Denormal}})
            bench::registerPluginCase(
                "bitgrind", names[op] + std::string(suffix),
                {{3, operators[op]}, {0, 0.3f}, {1, 0.5f}, {2, 0.7f}, {6, 0.9f}}, signal);
    // Each operator's floor, named after its case.
    registerFloor<0>("xor", {"xor", "xor-bad-input", "xor-denormal"});
    registerFloor<1>("and", {"and"});
    registerFloor<2>("or", {"or"});
    registerFloor<3>("shift-left", {"shift-left"});
    registerFloor<4>("shift-right",
                     {"shift-right", "shift-right-bad-input", "shift-right-denormal"});
    registerFloor<5>("roll-left", {"roll-left"});
}
