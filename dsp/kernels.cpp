// SPDX-License-Identifier: GPL-2.0-or-later
#include "kernels.h"

namespace kernels {

namespace {

struct Features {
    bool avx2 = false;
    bool avx512 = false;
};

Features detect() {
    Features f;
#ifdef MARUVANE_KERNELS_X86
    __builtin_cpu_init();
    // The runtime's feature bits include whether the operating system saves
    // the wide registers.
    f.avx2 = __builtin_cpu_supports("avx2");
    f.avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
               __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq");
#endif
    return f;
}

const Features& features() {
    static const Features detected = detect();
    return detected;
}

}  // namespace

const char* isaName(Isa isa) {
    switch (isa) {
        case Isa::Portable:
            return "portable";
        case Isa::Avx2:
            return "avx2";
        case Isa::Avx512:
            return "avx512";
    }
    return "?";
}

bool supported(Isa isa) {
    switch (isa) {
        case Isa::Portable:
            return true;
        case Isa::Avx2:
            return features().avx2;
        case Isa::Avx512:
            return features().avx512;
    }
    return false;
}

Isa best() {
    if (supported(Isa::Avx512)) return Isa::Avx512;
    if (supported(Isa::Avx2)) return Isa::Avx2;
    return Isa::Portable;
}

}  // namespace kernels
