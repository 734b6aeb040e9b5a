// SPDX-License-Identifier: GPL-2.0-or-later
#include "vst3abi.h"

#include <cstring>

namespace maruvane::vst3 {

void uidWords(const char* bytes, uint32_t words[4]) {
    auto b = [bytes](int i) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])); };
    auto big = [&b](int i) { return b(i) << 24 | b(i + 1) << 16 | b(i + 2) << 8 | b(i + 3); };
#ifdef _WIN32
    words[0] = b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
    words[1] = b(4) << 16 | b(5) << 24 | b(6) | b(7) << 8;
#else
    words[0] = big(0);
    words[1] = big(4);
#endif
    words[2] = big(8);
    words[3] = big(12);
}

bool sameUid(const char* a, const char* b) { return std::memcmp(a, b, 16) == 0; }

}  // namespace maruvane::vst3
