// SPDX-License-Identifier: GPL-2.0-or-later
#include "choices.h"

#include <cmath>
#include <string>

#include "valuetext.h"

namespace maruvane {

bool choiceForNumber(const ParameterInfo& p, double number, int32_t& choice) {
    if (std::isnan(number) || !isChoiceList(p)) return false;
    const double last = static_cast<double>(p.choiceCount - 1);
    // Clamped first, so that the conversion below meets only 0..last.
    const double clamped = number < 0.0 ? 0.0 : number > last ? last : number;
    choice = static_cast<int32_t>(std::floor(clamped + 0.5));
    return true;
}

int32_t nearestChoice(const ParameterInfo& p, float value) {
    int32_t best = 0;
    for (int32_t c = 1; c < p.choiceCount; ++c)
        if (std::fabs(p.choices[c].value - value) < std::fabs(p.choices[best].value - value))
            best = c;
    return best;
}

int32_t heldChoice(Effect& effect, int32_t index) {
    const ParameterInfo& p = effect.parameterInfo(index);
    char shown[kTextMax + 1] = {};
    effect.getParameterDisplay(index, shown);
    const std::string text = hostText(shown);
    for (int32_t c = 0; c < p.choiceCount; ++c)
        if (hostText(p.choices[c].label) == text) return c;
    return nearestChoice(p, effect.getParameter(index));
}

int32_t choiceNamed(Effect& effect, int32_t index, const char* text) {
    if (!text || !effect.isParameter(index)) return -1;
    const ParameterInfo& p = effect.parameterInfo(index);
    const std::string wanted = typedText(text, ValueTexts::label(effect, index));
    if (wanted.empty()) return -1;
    for (int32_t c = 0; c < p.choiceCount; ++c)
        if (hostText(p.choices[c].label) == wanted) return c;
    return -1;
}

}  // namespace maruvane
