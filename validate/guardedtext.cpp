// SPDX-License-Identifier: GPL-2.0-or-later
#include "guardedtext.h"

#include <cstring>

#include "step.h"

namespace maruvane::validate {

namespace {
unsigned char guardByte(size_t i) {
    return static_cast<unsigned char>(0x80u | ((i * 29u + 7u) & 0x7Fu));
}
}  // namespace

GuardedText::GuardedText(size_t capacity) : capacity_(capacity), bytes_(capacity + 2 * kGuard) {
    for (size_t i = 0; i < kGuard; ++i) {
        bytes_[i] = guardByte(i);
        bytes_[kGuard + capacity_ + i] = guardByte(i + 1000);
    }
    fill(kFill);
}

void GuardedText::fill(unsigned char value) {
    std::memset(bytes_.data() + kGuard, value, capacity_);
}

bool GuardedText::untouched(unsigned char value, size_t from) const {
    for (size_t i = from; i < capacity_; ++i)
        if (bytes_[kGuard + i] != value) return false;
    return true;
}

std::string GuardedText::guardDamage() const {
    size_t after = 0, before = 0;
    for (size_t i = 0; i < kGuard; ++i)
        if (bytes_[kGuard + capacity_ + i] != guardByte(i + 1000)) after = i + 1;
    for (size_t i = 0; i < kGuard; ++i)
        if (bytes_[kGuard - 1 - i] != guardByte(kGuard - 1 - i)) before = i + 1;
    if (after)
        return format(
            "wrote past the end of its %zu-byte buffer (%zu%s guard bytes after it changed)",
            capacity_, after, after == kGuard ? " or more" : "");
    if (before)
        return format(
            "wrote before the start of its %zu-byte buffer (%zu guard bytes before it changed)",
            capacity_, before);
    return {};
}

bool GuardedText::terminatedText(std::string& text) const {
    const unsigned char* begin = bytes_.data() + kGuard;
    const void* zero = std::memchr(begin, 0, capacity_);
    if (!zero) return false;
    text.assign(reinterpret_cast<const char*>(begin),
                static_cast<size_t>(static_cast<const unsigned char*>(zero) - begin));
    return true;
}

}  // namespace maruvane::validate
