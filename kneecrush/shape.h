// SPDX-License-Identifier: GPL-2.0-or-later
// Kneecrush's kernel: one channel boosted and bent at the knee, compiled for
// every instruction set through dsp/kernels.h. The effect picks its variant
// when it is built; the kernel tests run every variant against the portable
// one.
#pragma once

#include <cstdint>

#include "kernels.h"

namespace kneecrush {

// `channels` channels of `frames` samples (a channel whose input or output is
// missing is left alone). Each sample is boosted (a = x * boost, in
// float); at or below the knee a passes as it is, above it the sample
// becomes 1 - w^2 / (w + s (|a| - knee)) in double precision, rounded once
// to float and given a's sign. w = 1 - knee and s = 1 - hardness, both as
// the float the effect computes, widened. The replacing variant writes out,
// the adding one adds to it; an output may be its input.
using Shape = void (*)(const float* const* inputs, float* const* outputs, int32_t channels,
                       int32_t frames, float boost, float knee, double w, double s);

extern const kernels::Table<Shape> shapeReplacing;

}  // namespace kneecrush
