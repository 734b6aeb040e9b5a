// SPDX-License-Identifier: GPL-2.0-or-later
// The test seam of the kernels (dsp/kernels.h): each kernel adds a probe
// that runs one of its variants over fixed inputs (ordinary signal and the
// awkward values: zeros of both signs, denormals, infinities, not-a-number,
// odd lengths) and returns every output word. tests/kernels/kernels_test.cpp
// runs each probe for every instruction set this processor has and compares
// the words with the portable variant's.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kernels.h"

namespace kernelprobe {

using Probe = std::function<std::vector<uint32_t>(kernels::Isa)>;

struct Entry {
    std::string name;
    Probe probe;
};

std::vector<Entry>& registry();

struct Add {
    Add(const char* name, Probe probe) { registry().push_back({name, std::move(probe)}); }
};

// Samples for probes: a fixed pseudo-random signal in -scale..scale with the
// awkward values spread through it, `count` samples long.
std::vector<float> signal(size_t count, float scale, uint32_t seed);

// The words of a float buffer, for comparing bit for bit.
std::vector<uint32_t> words(const std::vector<float>& values);

}  // namespace kernelprobe

// At namespace scope in a probe file: MARUVANE_KERNEL_PROBE("name", lambda).
#define MARUVANE_PROBE_CONCAT2(a, b) a##b
#define MARUVANE_PROBE_CONCAT(a, b) MARUVANE_PROBE_CONCAT2(a, b)
#define MARUVANE_KERNEL_PROBE(name, ...) \
    static const kernelprobe::Add MARUVANE_PROBE_CONCAT(kernelProbe, __LINE__)(name, __VA_ARGS__)
