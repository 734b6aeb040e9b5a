// SPDX-License-Identifier: GPL-2.0-or-later
#include "json.h"

#include <cstdio>
#include <cstdlib>

namespace maruvane::json {

std::string quote(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (c < 0x20 || c >= 0x7F) {
                    // Plug-in texts are bytes of no declared encoding: each
                    // byte outside ASCII is kept as the code point of its value.
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    out += escaped;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

const Value& Value::operator[](const std::string& key) const {
    static const Value none;
    for (const auto& [name, value] : members)
        if (name == key) return value;
    return none;
}

namespace {

class Parser {
public:
    explicit Parser(const std::string& text) : text_(text) {}

    bool document(Value& value) {
        if (!parseValue(value, 0)) return false;
        skipBlanks();
        return at_ == text_.size() || fail("text after the end of the document");
    }
    const std::string& error() const { return error_; }

private:
    bool fail(const std::string& why) {
        if (error_.empty()) error_ = why + " at character " + std::to_string(at_ + 1);
        return false;
    }
    // After an element of an object or array: true at ',' (another one
    // follows); false with done set at `close`, false alone at anything else.
    bool moreAfterElement(char close, bool& done) {
        skipBlanks();
        done = false;
        if (at_ < text_.size() && text_[at_] == ',') return ++at_, true;
        if (at_ < text_.size() && text_[at_] == close) {
            ++at_;
            done = true;
        }
        return false;
    }

    void skipBlanks() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n' ||
                                      text_[at_] == '\t' || text_[at_] == '\r'))
            ++at_;
    }
    bool literal(const char* word) {
        const std::string w(word);
        if (text_.compare(at_, w.size(), w) != 0) return fail("unexpected text");
        at_ += w.size();
        return true;
    }
    bool parseString(std::string& out) {
        ++at_;  // the opening quote
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"') return true;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= text_.size()) break;
            const char e = text_[at_++];
            switch (e) {
                case 'n':
                    out += '\n';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'u': {
                    if (at_ + 4 > text_.size()) return fail("a short \\u escape");
                    const unsigned long code =
                        std::strtoul(text_.substr(at_, 4).c_str(), nullptr, 16);
                    at_ += 4;
                    // The writer escapes single bytes only; wider code points
                    // are kept as UTF-8.
                    if (code < 0x100) {
                        out += static_cast<char>(code);
                    } else if (code < 0x800) {
                        out += static_cast<char>(0xC0 | (code >> 6));
                        out += static_cast<char>(0x80 | (code & 0x3F));
                    } else {
                        out += static_cast<char>(0xE0 | (code >> 12));
                        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                        out += static_cast<char>(0x80 | (code & 0x3F));
                    }
                    break;
                }
                default:
                    out += e;
            }
        }
        return fail("a text without its closing quote");
    }
    bool parseValue(Value& value, int depth) {
        if (depth > 64) return fail("nesting too deep");
        skipBlanks();
        if (at_ >= text_.size()) return fail("the document ends early");
        const char c = text_[at_];
        bool done = false;  // an object or array has been read to its end
        if (c == '{') {
            value.type = Value::Type::Object;
            ++at_;
            skipBlanks();
            if (at_ < text_.size() && text_[at_] == '}') return ++at_, true;
            for (;;) {
                skipBlanks();
                if (at_ >= text_.size() || text_[at_] != '"')
                    return fail("a member without a quoted name");
                std::string name;
                if (!parseString(name)) return false;
                skipBlanks();
                if (at_ >= text_.size() || text_[at_] != ':') return fail("a member without ':'");
                ++at_;
                Value member;
                if (!parseValue(member, depth + 1)) return false;
                value.members.emplace_back(std::move(name), std::move(member));
                if (!moreAfterElement('}', done))
                    return done || fail("an object without its closing '}'");
            }
        }
        if (c == '[') {
            value.type = Value::Type::Array;
            ++at_;
            skipBlanks();
            if (at_ < text_.size() && text_[at_] == ']') return ++at_, true;
            for (;;) {
                Value item;
                if (!parseValue(item, depth + 1)) return false;
                value.items.push_back(std::move(item));
                if (!moreAfterElement(']', done))
                    return done || fail("an array without its closing ']'");
            }
        }
        if (c == '"') {
            value.type = Value::Type::String;
            return parseString(value.text);
        }
        if (c == 't' || c == 'f') {
            value.type = Value::Type::Boolean;
            value.boolean = c == 't';
            return literal(c == 't' ? "true" : "false");
        }
        if (c == 'n') return literal("null");
        char* end = nullptr;
        value.number = std::strtod(text_.c_str() + at_, &end);
        if (end == text_.c_str() + at_) return fail("unexpected text");
        value.type = Value::Type::Number;
        const size_t length = static_cast<size_t>(end - text_.c_str()) - at_;
        value.text = text_.substr(at_, length);  // exact, for integers beyond a double's 53 bits
        at_ += length;
        return true;
    }

    const std::string& text_;
    size_t at_ = 0;
    std::string error_;
};

}  // namespace

bool parse(const std::string& text, Value& value, std::string& error) {
    Parser parser(text);
    value = Value{};
    if (parser.document(value)) return true;
    error = parser.error();
    return false;
}

}  // namespace maruvane::json
