// SPDX-License-Identifier: GPL-2.0-or-later
// The tests' deterministic random numbers, apart from the helpers that load
// plug-ins, for tests built where no plug-in is loaded (the web target's).
#pragma once

#include <cstdint>

namespace testing_support {

// One step of the 32-bit xorshift generator (13, 17, 5): the tests'
// deterministic random numbers, the same on every target.
inline uint32_t xorshift(uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

}  // namespace testing_support
