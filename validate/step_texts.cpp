// SPDX-License-Identifier: GPL-2.0-or-later
// Step 2, texts: every parameter's name, label and display text and every
// program name, after random settings, read as hosts read them; texts for
// indices that name nothing; an overlong program name from the host.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "guardedtext.h"
#include "hosttext.h"
#include "plugincalls.h"
#include "random.h"
#include "steps.h"

namespace maruvane::validate {

namespace {

// A text query for an index that names nothing leaves the buffer as it was,
// or at most writes the empty text: no host can show anything else for it,
// and anything else comes from reading past the plug-in's own tables.
void expectUntouched(const Plugin& plugin, int32_t opcode, int32_t index, size_t capacity) {
    GuardedText buffer(capacity);
    const std::string ptrText = format("<%zu-byte buffer>", capacity);
    dispatchTraced(plugin, opcode, index, 0, buffer.data(), 0.0f, ptrText.c_str());
    const std::string damage = buffer.guardDamage();
    if (!damage.empty())
        failStep("%s for out-of-range index %d: %s", opcodeName(opcode).c_str(), index,
                 damage.c_str());
    const bool emptyText = buffer.data()[0] == '\0' && buffer.untouched(GuardedText::kFill, 1);
    if (!emptyText && !buffer.untouched(GuardedText::kFill)) {
        std::string text;
        const bool terminated = buffer.terminatedText(text);
        convention(
            "index-names-nothing", true,
            "%s for out-of-range index %d wrote %s into the host's buffer (texts for indices that "
            "name "
            "nothing are left untouched or empty)",
            opcodeName(opcode).c_str(), index,
            terminated ? format("the text \"%s\"", text.c_str()).c_str() : "unterminated bytes");
    }
}

}  // namespace

StepResult stepTexts(const Context& context) {
    Random random = Random(context.seed).fork(2);
    const LoadedPlugin loaded = openEffect(context);
    const Plugin& p = *loaded.plugin;
    const int32_t params = p.numParams(), programs = p.numPrograms();
    dispatchTraced(p, effOpen, 0, 0, nullptr, 0.0f, "null");

    const int rounds = 10 * context.strictness;
    long texts = 0;
    size_t longest = 0;
    std::string text;
    for (int round = 0; round < rounds; ++round) {
        std::string where;
        if (programs > 1 && random.chance(0.5))
            dispatchTraced(p, effSetProgram, 0,
                           static_cast<intptr_t>(random.below(static_cast<uint32_t>(programs))),
                           nullptr, 0.0f, "null");
        const int changes =
            round == 0 ? 0 : static_cast<int>(random.below(static_cast<uint32_t>(params) + 1));
        for (int k = 0; k < changes; ++k)
            setParameterTraced(p, static_cast<int32_t>(random.below(static_cast<uint32_t>(params))),
                               parameterValue(random));
        if (programs > 0 && random.chance(0.3))
            setProgramNameTraced(p, programNameText(random, kTextMax));
        const int32_t program =
            static_cast<int32_t>(dispatchTraced(p, effGetProgram, 0, 0, nullptr, 0.0f, "null"));

        for (int32_t i = 0; i < params; ++i) {
            where = format("parameter %d (value %s, program %d)", i,
                           floatText(getParameterTraced(p, i)).c_str(), program);
            for (int32_t opcode : {effGetParamName, effGetParamLabel, effGetParamDisplay}) {
                if (readText(p, opcode, i, kParameterText, opcode != effGetParamLabel, where,
                             text)) {
                    ++texts;
                    longest = std::max(longest, text.size());
                }
            }
        }
        if (programs > 0) {
            where = format("program %d", program);
            if (readText(p, effGetProgramName, 0, kProgramText, true, where, text)) ++texts;
            for (int32_t k = 0; k < programs; ++k)
                if (readText(p, effGetProgramNameIndexed, k, kProgramText, false,
                             format("program %d", k), text))
                    ++texts;
        }
        for (int32_t bad : badIndices(params, random))
            for (int32_t opcode : {effGetParamName, effGetParamLabel, effGetParamDisplay})
                expectUntouched(p, opcode, bad, kParameterText);
        for (int32_t bad : badIndices(programs, random))
            expectUntouched(p, effGetProgramNameIndexed, bad, kProgramText);
        if (round % 10 == 0)
            for (int32_t opcode : {effGetEffectName, effGetVendorString, effGetProductString})
                if (readText(p, opcode, 0, kIdentityText, false, "the plug-in", text)) ++texts;
    }

    // A host that sends a name longer than VST 2 allows must not damage the
    // effect: the record and the parameters stay as they were.
    if (programs > 0) {
        auto other = newEffect(*loaded.library);
        const AEffect before = *other->effect();
        const std::vector<float> values = parameterValues(*other);
        const std::string name = programNameText(random, 300) + std::string(300, 'x');
        const std::string overlong = format(
            "a %zu-character program name from the host (VST 2 allows %d)", name.size(), kTextMax);
        setProgramNameTraced(*other, name);
        if (std::memcmp(&before, other->effect(), sizeof before) != 0)
            failStep("%s changed the plug-in's record", overlong.c_str());
        if (!sameBits(values, parameterValues(*other)))
            failStep("%s changed parameter values", overlong.c_str());
        GuardedText buffer(256);
        dispatchTraced(*other, effGetProgramName, 0, 0, buffer.data(), 0.0f, "<256-byte buffer>");
        const std::string damage = buffer.guardDamage();
        if (!damage.empty())
            failStep("after %s, effGetProgramName %s", overlong.c_str(), damage.c_str());
        // The host broke the rule first; a plug-in that then hands back the
        // name cut without its terminator has not kept the convention, but
        // only such a host can meet it.
        if (!buffer.terminatedText(text))
            convention("overlong-program-name", true,
                       "after %s, effGetProgramName gives no terminated text within 256 bytes",
                       overlong.c_str());
    }
    return {Outcome::Pass, format("%ld texts of %d parameter%s and %d program%s after random "
                                  "settings: terminated, within the "
                                  "host's buffers (parameters %zu bytes, program names %zu), "
                                  "stable, untouched for out-of-range "
                                  "indices; longest parameter text %zu characters",
                                  texts, params, params == 1 ? "" : "s", programs,
                                  programs == 1 ? "" : "s", kParameterText, kProgramText, longest)};
}

}  // namespace maruvane::validate
