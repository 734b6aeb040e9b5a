// SPDX-License-Identifier: GPL-2.0-or-later
// Texts between the effects' 8-bit strings and the UTF-16 strings of the
// VST 3 interface, for the wrapper and the tests' host alike.
#pragma once

#include <cstddef>
#include <string>

namespace maruvane::vst3 {

// UTF-8 text into a terminated UTF-16 buffer of `size` units (the text cut
// to fit). A byte that starts no valid sequence stands for itself (Latin-1),
// so the effects' Latin-1 names come through too.
inline void toUtf16(const std::string& text, char16_t* out, size_t size) {
    if (size == 0) return;
    size_t n = 0;
    for (size_t i = 0; i < text.size() && n + 1 < size;) {
        const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
        const unsigned char b = byte(i);
        auto continuation = [&](size_t k) { return k < text.size() && (byte(k) & 0xC0u) == 0x80u; };
        char32_t c = b;
        size_t length = 1;
        if (b >= 0xC2 && b < 0xE0 && continuation(i + 1)) {
            c = (char32_t{b} & 0x1Fu) << 6 | (byte(i + 1) & 0x3Fu);
            length = 2;
        } else if (b >= 0xE0 && b < 0xF0 && continuation(i + 1) && continuation(i + 2)) {
            c = (char32_t{b} & 0x0Fu) << 12 | (char32_t{byte(i + 1)} & 0x3Fu) << 6 |
                (byte(i + 2) & 0x3Fu);
            length = 3;
        } else if (b >= 0xF0 && b < 0xF5 && continuation(i + 1) && continuation(i + 2) &&
                   continuation(i + 3)) {
            c = (char32_t{b} & 0x07u) << 18 | (char32_t{byte(i + 1)} & 0x3Fu) << 12 |
                (char32_t{byte(i + 2)} & 0x3Fu) << 6 | (byte(i + 3) & 0x3Fu);
            length = 4;
        }
        if (c >= 0x10000) {
            if (n + 2 >= size) break;
            c -= 0x10000;
            out[n++] = static_cast<char16_t>(0xD800 + (c >> 10));
            out[n++] = static_cast<char16_t>(0xDC00 + (c & 0x3FFu));
        } else {
            out[n++] = static_cast<char16_t>(c);
        }
        i += length;
    }
    out[n] = 0;
}

// A terminated UTF-16 string (at most `most` units read) as UTF-8.
inline std::string toUtf8(const char16_t* text, size_t most = 128) {
    std::string out;
    for (size_t i = 0; i < most && text[i]; ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < most && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00);
            ++i;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace maruvane::vst3
