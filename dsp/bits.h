// SPDX-License-Identifier: GPL-2.0-or-later
// The bits of a 32-bit float and the float of 32 bits, for comparing values
// exactly (a NaN with itself, -0 apart from +0) and for writing them out.
#pragma once

#include <cstdint>
#include <cstring>

namespace maruvane {

// Always inlined, so that kernel bodies compiled for wider instruction sets
// (kernels.h) take them in too.
inline __attribute__((always_inline)) uint32_t bitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline __attribute__((always_inline)) float fromBits(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace maruvane
