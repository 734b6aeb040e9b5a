// SPDX-License-Identifier: GPL-2.0-or-later
// Shared test helpers: the built plug-ins and how to reach them through
// their exported main, as a host would.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "loader.h"

namespace testing_support {

// Names of every plug-in the build made, e.g. {"kneecrush", ...}.
std::vector<std::string> builtPlugins();

// Full path of a built plug-in library.
std::string pluginPath(const std::string& name);

// A loaded library with one effect instance; fails the current test (and
// returns empty members) when loading fails.
using maruvane::LoadedPlugin;
LoadedPlugin load(const std::string& name);

// The bits of a float, for exact comparisons that also tell -0 from +0
// and compare NaNs by payload.
inline uint32_t bitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// One step of the 32-bit xorshift generator (13, 17, 5): the tests'
// deterministic random numbers, the same on every target.
inline uint32_t xorshift(uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// A deterministic test signal in -1..1 (xorshift), the same on every target.
std::vector<float> noise(size_t count, uint32_t seed, float amplitude = 1.0f);

}  // namespace testing_support
