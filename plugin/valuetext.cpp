// SPDX-License-Identifier: GPL-2.0-or-later
#include "valuetext.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "choices.h"

namespace maruvane {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string trimmed(const std::string& s) {
    size_t begin = 0, end = s.size();
    while (begin < end && isBlank(s[begin])) ++begin;
    while (end > begin && isBlank(s[end - 1])) --end;
    return s.substr(begin, end - begin);
}

// The number a whole text is, as a decimal number.
bool decimalNumber(const std::string& text, double& number) {
    if (text.empty()) return false;
    char* end = nullptr;
    number = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && std::isfinite(number);
}

// The number a whole text is, as hexadecimal digits (a bit pattern).
bool hexNumber(const std::string& text, double& number) {
    if (text.empty() || text.size() > 8 ||
        text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    number = static_cast<double>(std::strtoul(text.c_str(), nullptr, 16));
    return true;
}

}  // namespace

std::string hostText(const char* text) {
    std::string out;
    for (const char* p = text; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return trimmed(out);
}

std::string typedText(const char* text, const std::string& unit) {
    // The host's text is UTF-8 already: only the blanks and the unit go.
    std::string wanted = trimmed(text);
    if (!unit.empty() && wanted.size() > unit.size() &&
        wanted.compare(wanted.size() - unit.size(), unit.size(), unit) == 0)
        wanted = trimmed(wanted.substr(0, wanted.size() - unit.size()));
    return wanted;
}

ValueTexts::ValueTexts() : shadow(createEffect()) {}

ValueTexts::~ValueTexts() = default;

bool ValueTexts::copyFrom(Effect& live) {
    const std::vector<uint8_t> state = live.saveState();
    return shadow->loadState(state.data(), state.size());
}

std::string ValueTexts::textAt(int32_t index, float v) {
    shadow->setParameter(index, v);
    char text[kTextMax + 1] = {};
    shadow->getParameterDisplay(index, text);
    return hostText(text);
}

bool ValueTexts::display(Effect& live, int32_t index, double value, std::string& text) {
    if (!shadow || !live.isParameter(index) || std::isnan(value)) return false;
    if (!copyFrom(live)) return false;
    text = textAt(index, clampUnit(static_cast<float>(value)));
    return true;
}

std::string ValueTexts::label(Effect& live, int32_t index) {
    if (!live.isParameter(index)) return {};
    char text[kTextMax + 1] = {};
    live.getParameterLabel(index, text);
    return hostText(text);
}

bool ValueTexts::parse(Effect& live, int32_t index, const char* text, double& value) {
    if (!shadow || !text || !live.isParameter(index)) return false;
    const int32_t choice = choiceNamed(live, index, text);
    if (choice >= 0) {
        value = choiceHostValue(live.parameterInfo(index), choice);
        return true;
    }
    const std::string wanted = typedText(text, label(live, index));
    if (wanted.empty() || !copyFrom(live)) return false;

    // The texts on a grid of values: an exact match there, or else the
    // neighbouring pair whose numbers enclose the wanted one, searched by
    // halving (the mappings are monotonic between grid points, apart from
    // jumps, where no pair encloses the number). Numbers are decimal, or
    // hexadecimal where the texts are (bit patterns).
    constexpr int kGrid = 64;
    std::vector<std::string> shown(kGrid + 1);
    bool decimal = false, hexadecimal = false;
    for (int g = 0; g <= kGrid; ++g) {
        shown[g] = textAt(index, static_cast<float>(g) / kGrid);
        if (shown[g] == wanted) {
            value = static_cast<float>(g) / kGrid;
            return true;
        }
        double unused = 0.0;
        const bool isDecimal = decimalNumber(shown[g], unused);
        decimal = decimal || isDecimal;
        hexadecimal = hexadecimal || (!isDecimal && hexNumber(shown[g], unused));
    }
    if (hexadecimal) decimal = false;  // digits and letters: a bit pattern
    if (!decimal && !hexadecimal) return false;
    auto number = [decimal](const std::string& s, double& n) {
        return decimal ? decimalNumber(s, n) : hexNumber(s, n);
    };
    double target = 0.0;
    if (!number(wanted, target)) return false;
    std::vector<double> numbers(kGrid + 1);
    std::vector<bool> numeric(kGrid + 1);
    for (int g = 0; g <= kGrid; ++g) numeric[g] = number(shown[g], numbers[g]);

    // Where no value shows the text exactly, the value whose number is
    // nearest the typed one (a typed 0.5 where the texts show 0.500000).
    bool found = false;
    double bestDistance = 0.0;
    auto consider = [&](float v, double n) {
        const double distance = std::fabs(n - target);
        if (std::isfinite(n) && (!found || distance < bestDistance)) {
            found = true;
            bestDistance = distance;
            value = v;
        }
    };
    for (int g = 0; g < kGrid; ++g) {
        // A text that is no number beside one that is (the "minus
        // infinity" of a level at 0) stands for the far end of the trend
        // its numeric neighbours show.
        double a = numbers[g], b = numbers[g + 1];
        double beyond = 0.0;  // what a non-numeric text in this pair stands for
        if (!numeric[g] && !numeric[g + 1]) continue;
        if (!numeric[g] || !numeric[g + 1]) {
            const int near = numeric[g] ? g : g + 1;
            const int far = numeric[g] ? g - 1 : g + 2;
            if (far < 0 || far > kGrid || !numeric[far] || numbers[far] == numbers[near]) continue;
            beyond = numbers[near] < numbers[far] ? -HUGE_VAL : HUGE_VAL;
            (numeric[g] ? b : a) = beyond;
        }
        if (!(std::fmin(a, b) <= target && target <= std::fmax(a, b))) continue;
        const bool rising = b >= a;
        float lo = static_cast<float>(g) / kGrid, hi = static_cast<float>(g + 1) / kGrid;
        consider(lo, a);
        consider(hi, b);
        for (int step = 0; step < 40; ++step) {
            const float mid = lo + (hi - lo) * 0.5f;
            if (mid <= lo || mid >= hi) break;
            const std::string s = textAt(index, mid);
            if (s == wanted) {
                value = mid;
                return true;
            }
            double n = 0.0;
            if (!number(s, n)) {
                if (beyond == 0.0) break;
                n = beyond;
            }
            consider(mid, n);
            if ((n < target) == rising)
                lo = mid;
            else
                hi = mid;
        }
    }
    return found;
}

}  // namespace maruvane
