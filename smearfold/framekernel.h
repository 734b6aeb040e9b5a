// SPDX-License-Identifier: GPL-2.0-or-later
// The per-bin work of one frame: the generator of the random phases and the
// loop that keeps each bin's magnitude while it blends its phase toward a
// random angle, and the per-sample crossfade. Each loop is one kernel
// (dsp/kernels.h): compiled for every instruction set, picked once when the
// effect is built, and tested variant against variant.
#pragma once

#include <cstdint>

#include "kernels.h"

namespace smearfold {

// A linear congruential generator with the range 0..32767: state = state *
// 214013 + 2531011 (mod 2^32), result = bits 16..30 of the new state. Each
// effect owns one, starting from state 1; it is never seeded from outside, so
// the same input and settings always give the same output.
class RandomDraws {
public:
    static constexpr uint32_t kMultiplier = 214013u;
    static constexpr uint32_t kIncrement = 2531011u;

    uint32_t next() {
        state = state * kMultiplier + kIncrement;
        return (state >> 16) & 0x7FFFu;
    }

    // The next count results, in order, as floats (exact: they fit in 15
    // bits), through the given variant of the draw kernel.
    void fill(float* out, int32_t count, kernels::Isa isa = kernels::Isa::Portable);

    uint32_t state = 1u;
};

// The draw kernel: what RandomDraws::fill does, on the generator's state.
using DrawFn = void (*)(uint32_t* state, float* out, int32_t count);

// Bins first .. first + count - 1 of one spectrum. spectrum and diffused hold
// complex values as (real, imaginary) pairs of doubles; draws[j] is the random
// integer for bin first + j. For every bin, with z = X * scale:
//   m   = |z| rounded to float
//   phi = atan2(im z, re z)
//   phi' = r * d * 6.28318530717 / 32767 + phi * e, rounded to float
//   diffused = (cos phi' * m, sin phi' * m), each part rounded to float.
// atan2, sin and cos are branch-free polynomial versions accurate to a few
// units in the last place of a double, so the loop runs on vector registers.
using DiffuseFn = void (*)(const double* spectrum, double* diffused, int32_t first, int32_t count,
                           const float* draws, double scale, float d, float e);

// What the per-sample crossfade works on, everything starting at the current
// stream positions: the input frames that take the new samples, the output
// frames that are read, and the weights wA from stream A's position on.
struct CrossfadeView {
    double* inA[2];
    double* inB[2];
    const double* outA[2];
    const double* outB[2];
    const float* weightA;
};

constexpr int32_t kCrossfadeMaxRun = 32;

// count samples (1..kCrossfadeMaxRun) of both channels: each input sample is
// stored, widened to double, into both streams' input frames, and
// output = wB * outB + wA * outA (double, rounded to float) with wB = 1 - wA
// in float. The run's inputs are all read before any output is written, so
// the host's input and output arrays may be the same.
using CrossfadeFn = void (*)(const float* in0, const float* in1, float* out0, float* out1,
                             int32_t count, const CrossfadeView& view);

// Every compiled variant of each kernel.
extern const kernels::Table<DrawFn> drawKernels;
extern const kernels::Table<DiffuseFn> diffuseKernels;
extern const kernels::Table<CrossfadeFn> crossfadeKernels;

// The variants an effect runs, picked once for its processor.
struct FrameKernels {
    DrawFn draw;
    DiffuseFn diffuse;
    CrossfadeFn crossfade;

    static FrameKernels forIsa(kernels::Isa isa) {
        return {drawKernels[isa], diffuseKernels[isa], crossfadeKernels[isa]};
    }
};

// The same arithmetic, one value at a time; exposed for tests.
double approxAtan2(double y, double x);
void approxSinCos(double x, double& sine, double& cosine);

}  // namespace smearfold
