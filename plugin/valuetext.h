// SPDX-License-Identifier: GPL-2.0-or-later
// Texts of any value of a parameter, for hosts that ask about values other
// than the current one (a CLAP host's value_to_text, a VST 3 controller's
// string conversion) and for the way back from a typed text to a value.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "effect.h"

namespace maruvane {

// The texts come from a second instance of the same effect, built once,
// which takes the live instance's state before every question: a display
// text may depend on other settings (and on the order they arrived in), and
// the live instance must not change while a host only asks. Main (non-audio)
// thread only, one caller at a time.
class ValueTexts {
public:
    ValueTexts();  // builds its own second effect with createEffect()
    ~ValueTexts();
    ValueTexts(const ValueTexts&) = delete;
    ValueTexts& operator=(const ValueTexts&) = delete;

    bool valid() const { return shadow != nullptr; }

    // The display text `live` would show for parameter `index` at host value
    // `value` (clamped into 0..1, as the wrappers clamp what they pass on),
    // every other setting as `live` has it now: without the padding the
    // effects write and in UTF-8 (the effects write Latin-1), no unit. False
    // for an index that names no parameter or a value that is not a number.
    bool display(Effect& live, int32_t index, double value, std::string& text);

    // The parameter's unit label, trimmed and in UTF-8 (may be empty).
    static std::string label(Effect& live, int32_t index);

    // A host value (0..1) for a text typed in the host (UTF-8): leading and
    // trailing blanks are ignored, and so is a trailing blank and unit label.
    // A choice is found by its label; a number by searching the values
    // between those whose texts enclose it: a value that shows exactly that
    // text, or else the one whose number is nearest. False for a text no
    // value shows and a number outside what the parameter shows.
    bool parse(Effect& live, int32_t index, const char* text, double& value);

private:
    bool copyFrom(Effect& live);
    // The shadow's text at host value v, after copyFrom.
    std::string textAt(int32_t index, float v);

    std::unique_ptr<Effect> shadow;
};

// `text` without leading and trailing blanks, Latin-1 turned into UTF-8.
std::string hostText(const char* text);

// A text typed in a host (UTF-8) as the effect's texts are compared with
// it: without the blanks around it and without a trailing unit label `unit`
// (UTF-8, trimmed) and the blanks before that.
std::string typedText(const char* text, const std::string& unit);

}  // namespace maruvane
