// SPDX-License-Identifier: GPL-2.0-or-later
// FFTW's record of Smearfold's plans, made at build time by
// smearfold_wisdomgen on the build machine (native builds only; elsewhere
// the plug-in plans from scratch).
#pragma once

namespace smearfold {

// Whether the processor runs FFTW's AVX code, as FFTW itself decides it
// (the instruction set, and the system saving its registers).
inline bool processorRunsAvx() {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx");
#else
    return false;
#endif
}

// The record, and whether the processor that made it ran FFTW's AVX code:
// the plans it names are those FFTW picks on a processor of that kind only.
extern const bool kWisdomForAvx;
extern const char* const kWisdom;

// The record when this build has one and this processor is of the kind that
// made it; null otherwise.
const char* usableWisdom();

}  // namespace smearfold
