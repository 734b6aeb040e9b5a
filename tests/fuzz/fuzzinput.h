// SPDX-License-Identifier: GPL-2.0-or-later
// What the libFuzzer harnesses share: the input read as a stream of small
// commands (an opcode byte, then its operands), the decoders that turn a few
// bytes into the awkward values a host may send (indices just outside their
// range, NaN, infinities, denormals, huge numbers, block sizes from 0 to
// 4096), test signals, and the harness's own checks.
//
// An input that runs out is read as zero bytes: every command stream ends
// well, and a truncated input still means something.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace fuzz {

class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool done() const { return pos_ >= size_; }

    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    // Little-endian. The low part is read in a statement of its own: the
    // operands of one expression are read in no fixed order.
    uint16_t u16() {
        const uint16_t low = byte();
        return static_cast<uint16_t>(low | byte() << 8);
    }
    uint32_t u32() {
        const uint32_t low = u16();
        return low | static_cast<uint32_t>(u16()) << 16;
    }
    uint64_t u64() {
        const uint64_t low = u32();
        return low | static_cast<uint64_t>(u32()) << 32;
    }

    // Any float: mostly the values that matter at the edges of a parameter's
    // 0..1 range and beyond, some from raw bits.
    float anyFloat() {
        const uint8_t selector = byte();
        switch (selector % 20) {
            case 0:
                return 0.0f;
            case 1:
                return 1.0f;
            case 2:
                return 0.5f;
            case 3:
                return -0.0f;
            case 4:
                return std::numeric_limits<float>::quiet_NaN();
            case 5:
                return std::numeric_limits<float>::infinity();
            case 6:
                return -std::numeric_limits<float>::infinity();
            case 7:
                return std::numeric_limits<float>::denorm_min();
            case 8:
                return -std::numeric_limits<float>::min() / 3.0f;  // a negative denormal
            case 9:
                return std::numeric_limits<float>::max();
            case 10:
                return -1.0f;
            case 11:
                return 1e30f;
            case 12:
                return std::nextafter(1.0f, 2.0f);
            case 13:
                return std::nextafter(1.0f, 0.0f);
            case 14:
                return -std::numeric_limits<float>::max();
            case 15: {
                // Raw bits: any NaN payload, any denormal, anything.
                const uint32_t bits = u32();
                float value;
                std::memcpy(&value, &bits, sizeof value);
                return value;
            }
            default:
                // In range, on a fine grid.
                return static_cast<float>(u16()) / 65535.0f;
        }
    }

    // A value a host would send for a parameter: 0..1, mostly on the grid,
    // sometimes one of its ends.
    float unitFloat() {
        const uint8_t selector = byte();
        if (selector < 16) return selector % 2 ? 1.0f : 0.0f;
        return static_cast<float>(u16()) / 65535.0f;
    }

    // An index into a range of count entries: mostly inside, often just
    // outside (-1, count), sometimes far outside.
    int32_t index(int32_t count) {
        const uint8_t selector = byte();
        if (selector < 0xE0) {
            const int32_t span = count + 2;
            return static_cast<int32_t>(selector % static_cast<uint32_t>(span > 0 ? span : 1)) - 1;
        }
        switch (selector & 7) {
            case 0:
                return std::numeric_limits<int32_t>::min();
            case 1:
                return std::numeric_limits<int32_t>::max();
            case 2:
                return count + 1;
            case 3:
                return -2;
            case 4:
                return 1 << 20;
            default:
                return static_cast<int32_t>(u32());
        }
    }

    // A dispatcher value (pointer-sized): an index as above, or any bits.
    intptr_t value(int32_t count) {
        const uint8_t selector = byte();
        if (selector < 0xC0) return index(count);
        switch (selector & 3) {
            case 0:
                return std::numeric_limits<intptr_t>::min();
            case 1:
                return std::numeric_limits<intptr_t>::max();
            default:
                return static_cast<intptr_t>(u64());
        }
    }

    // A block size: 0 to 4096 frames, the sizes hosts like most often.
    int32_t frames() {
        static const int32_t kSizes[] = {0,   1,   2,   3,   7,   16,   31,   32,   64,   100,
                                         128, 256, 441, 511, 512, 1000, 1024, 2048, 3000, 4096};
        constexpr uint8_t kCount = sizeof kSizes / sizeof kSizes[0];
        const uint8_t selector = byte();
        if (selector < kCount) return kSizes[selector];
        return static_cast<int32_t>(u16() % 4097u);
    }

    // Text for the plug-in to read: up to maxLength bytes of the input,
    // stopping after a zero byte (any byte value but zero can be in it).
    std::string text(size_t maxLength) {
        const size_t length = byte() % (maxLength + 1);
        std::string out;
        for (size_t i = 0; i < length; ++i) {
            const uint8_t c = byte();
            if (c == 0) break;
            out += static_cast<char>(c);
        }
        return out;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// One step of the 32-bit xorshift generator (13, 17, 5).
inline uint32_t xorshift(uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// A block of test signal; `sane` says whether every sample is finite and
// within full scale (the input for which outputs must stay finite).
enum class Signal : uint8_t {
    Silence,
    Noise,  // full scale
    Square,
    Impulses,
    Denormals,
    NaN,
    Infinity,
    Huge,   // +-1e30 and FLT_MAX
    Mixed,  // every kind of value, sample by sample
    Count
};

inline bool isSane(Signal signal) {
    return signal == Signal::Silence || signal == Signal::Noise || signal == Signal::Square ||
           signal == Signal::Impulses || signal == Signal::Denormals;
}

inline void fill(float* out, int32_t frames, Signal signal, uint32_t seed) {
    uint32_t state = seed | 1u;
    for (int32_t i = 0; i < frames; ++i) {
        xorshift(state);
        const float unit = static_cast<float>(state >> 8) * (1.0f / 8388608.0f) - 1.0f;
        float value = 0.0f;
        switch (signal) {
            case Signal::Silence:
                value = 0.0f;
                break;
            case Signal::Noise:
                value = unit;
                break;
            case Signal::Square:
                value = (i / 37) % 2 ? 1.0f : -1.0f;
                break;
            case Signal::Impulses:
                value = i % 97 == 0 ? 1.0f : 0.0f;
                break;
            case Signal::Denormals:
                value = unit * std::numeric_limits<float>::min();
                break;
            case Signal::NaN:
                value = std::numeric_limits<float>::quiet_NaN();
                break;
            case Signal::Infinity:
                value = state & 1 ? std::numeric_limits<float>::infinity()
                                  : -std::numeric_limits<float>::infinity();
                break;
            case Signal::Huge:
                value =
                    state & 2 ? std::numeric_limits<float>::max() : (state & 1 ? 1e30f : -1e30f);
                break;
            case Signal::Mixed:
            case Signal::Count: {
                static const float kValues[] = {0.0f,
                                                -0.0f,
                                                1.0f,
                                                -1.0f,
                                                std::numeric_limits<float>::quiet_NaN(),
                                                std::numeric_limits<float>::infinity(),
                                                -std::numeric_limits<float>::infinity(),
                                                std::numeric_limits<float>::denorm_min(),
                                                std::numeric_limits<float>::max(),
                                                1e-30f};
                value = (state >> 4) % 4 == 0 ? kValues[(state >> 8) % 10u] : unit;
                break;
            }
        }
        out[i] = value;
    }
}

// A block of frames floats on the heap, exactly as long as the block, so
// that AddressSanitizer sees a read or write one sample outside it.
using Block = std::unique_ptr<float[]>;
inline Block block(int32_t frames) {
    return Block(new float[static_cast<size_t>(frames > 0 ? frames : 0)]);
}

// A finding of the harness's own checks: says what, then aborts, which
// libFuzzer reports as a crash and saves the input for.
[[noreturn]] inline void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "==fuzz== %s: %s\n", what, detail.c_str());
    std::fflush(stderr);
    std::abort();
}

inline bool allFinite(const float* samples, int32_t frames) {
    for (int32_t i = 0; i < frames; ++i)
        if (!std::isfinite(samples[i])) return false;
    return true;
}

// The target named by the environment (MARUVANE_FUZZ_TARGET), else the one
// the harness was built for.
inline std::string target(const char* builtFor) {
    const char* chosen = std::getenv("MARUVANE_FUZZ_TARGET");
    return chosen && *chosen ? chosen : builtFor;
}

}  // namespace fuzz
