// SPDX-License-Identifier: GPL-2.0-or-later
// The validator's random source: every choice of a run follows from its seed.
#pragma once

#include <cstdint>
#include <vector>

namespace maruvane::validate {

// splitmix64: the same sequence for a seed on every target and compiler.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 <= result < n (n > 0).
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }
    int32_t range(int32_t lo, int32_t hi) {  // lo..hi inclusive
        return lo + static_cast<int32_t>(below(static_cast<uint32_t>(hi - lo) + 1u));
    }
    // Uniform in [0, 1).
    double unit() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
    bool chance(double p) { return unit() < p; }
    template <typename T>
    const T& pick(const std::vector<T>& items) {
        return items[below(static_cast<uint32_t>(items.size()))];
    }
    // A child generator for an independent part of the run.
    Random fork(uint64_t tag) { return Random(next() ^ (tag * 0xD6E8FEB86659FD93ull)); }

private:
    uint64_t state_;
};

}  // namespace maruvane::validate
