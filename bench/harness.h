// SPDX-License-Identifier: GPL-2.0-or-later
// Benchmark harness: every plug-in is loaded through its exported main, as a
// host loads it, and timed in nanoseconds per stereo frame at host block sizes
// 64, 256 and 1024, beside a plain copy of the same buffers in the same run.
// At the end a table gives each case's cost as a multiple of that copy.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bench {

enum class Signal {
    Music,    // a few sines and a little noise, peaks about 0.9
    Loud,     // full-scale noise, peaks 1.0
    Silence,  // zeros after one block of loud input (denormal check)
    // Music with one sample in eight replaced by an awkward value, spread
    // through it: not-a-number, infinities, denormals and values beyond full
    // scale (1.5, -2, -1e20, the largest float).
    BadInput,
    Denormal,  // music scaled into the denormal range: every sample denormal or zero
};

using Settings = std::vector<std::pair<int32_t, float>>;  // (parameter index, host value)

// Registers "<plugin>/<caseName>/<block>" for blocks 64, 256 and 1024:
// processReplacing on a fresh effect with program (if >= 0) and settings
// applied, resumed, fed the signal; and beside each "<plugin>/<caseName>/lv2/<block>":
// the same through the plug-in's LV2 binary (run, the program as its preset);
// and "<plugin>/<caseName>/clap/<block>": through its CLAP library, with a
// parameter event in every block.
void registerPluginCase(const std::string& plugin, const std::string& caseName,
                        const Settings& settings, Signal signal = Signal::Music,
                        int32_t program = -1);

// A floor: only the arithmetic a plug-in's output requires, written plainly,
// so the table shows how far the plug-in is from its own arithmetic. It is
// given the same stereo input as the plug-in cases, writes two output
// channels and owns whatever state it carries from block to block.
using Floor =
    std::function<void(const float* const* inputs, float* const* outputs, int32_t frames)>;

// Registers "<plugin>/floor-<floorName>/<block>" for every block: make() is
// called once per timed run, before the clock starts. The ratio table gives
// each of the plug-in's cases named in `cases` (and its LV2 twin) as a
// multiple of this floor at the same block size.
void registerFloorCase(const std::string& plugin, const std::string& floorName,
                       std::function<Floor()> make, const std::vector<std::string>& cases,
                       Signal signal = Signal::Music);

// "<plugin>/<case>" -> "<plugin>/floor-<floorName>", for the ratio table.
const std::map<std::string, std::string>& floorOfCase();

// Directory holding the built plug-in libraries.
std::string vstDirectory();

}  // namespace bench

// In bench/NAME.cpp: MARUVANE_BENCHMARKS { bench::registerPluginCase(...); ... }
#define MARUVANE_BENCH_CONCAT2(a, b) a##b
#define MARUVANE_BENCH_CONCAT(a, b) MARUVANE_BENCH_CONCAT2(a, b)
#define MARUVANE_BENCHMARKS                                         \
    static void MARUVANE_BENCH_CONCAT(registerCases, __LINE__)();   \
    static const bool MARUVANE_BENCH_CONCAT(registered, __LINE__) = \
        (MARUVANE_BENCH_CONCAT(registerCases, __LINE__)(), true);   \
    static void MARUVANE_BENCH_CONCAT(registerCases, __LINE__)()
