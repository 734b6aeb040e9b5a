// SPDX-License-Identifier: GPL-2.0-or-later
// Text buffers as the validator hands them to a plug-in: guard bytes on
// both sides show a write outside the buffer, a fill shows what was written.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace maruvane::validate {

// A byte buffer of `capacity` bytes with guard bytes on both sides.
class GuardedText {
public:
    static constexpr size_t kGuard = 64;
    static constexpr unsigned char kFill = 0xA5;

    explicit GuardedText(size_t capacity);
    char* data() { return reinterpret_cast<char*>(bytes_.data() + kGuard); }
    size_t capacity() const { return capacity_; }
    void fill(unsigned char value);
    // Every byte of the buffer still holds `value` (from byte `from` on).
    bool untouched(unsigned char value, size_t from = 0) const;
    // Empty when the guards are intact; otherwise says which side was hit.
    std::string guardDamage() const;
    // The text up to the first zero, or false when there is none inside.
    bool terminatedText(std::string& text) const;

private:
    size_t capacity_;
    std::vector<unsigned char> bytes_;
};

}  // namespace maruvane::validate
