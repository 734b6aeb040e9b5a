// SPDX-License-Identifier: GPL-2.0-or-later
// Just enough JSON for the validator's report: a writer that quotes texts,
// and a reader for the reports it writes (replaying their faults).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace maruvane::json {

// text as a JSON string, quotes included.
std::string quote(const std::string& text);

struct Value {
    enum class Type { Null, Boolean, Number, String, Array, Object } type = Type::Null;
    bool boolean = false;
    double number = 0.0;
    std::string text;  // a string's text, or a number as written
    std::vector<Value> items;
    std::vector<std::pair<std::string, Value>> members;

    // The member called key, or a null value when there is none.
    const Value& operator[](const std::string& key) const;
};

// Parses text; on a syntax error returns false and sets error to one line.
bool parse(const std::string& text, Value& value, std::string& error);

}  // namespace maruvane::json
