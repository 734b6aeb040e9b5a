// SPDX-License-Identifier: GPL-2.0-or-later
#include "floatflags.h"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace maruvane::validate {

uint32_t floatControl() {
#if defined(__x86_64__) || defined(__i386__)
    return _mm_getcsr() & ~0x3Fu;  // without the sticky exception flags
#else
    return 0;
#endif
}

bool floatFlagsReadable() {
#if defined(__x86_64__) || defined(__i386__)
    return true;
#else
    return false;
#endif
}

void clearFloatFlags() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_setcsr(_mm_getcsr() & ~0x3Fu);
#endif
}

bool denormalOperandSeen() {
#if defined(__x86_64__) || defined(__i386__)
    const unsigned csr = _mm_getcsr();
    _mm_setcsr(csr & ~0x3Fu);
    return (csr & 0x02u) != 0;  // DE: denormal operand
#else
    return false;
#endif
}

}  // namespace maruvane::validate
