// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosttext.h"

#include "guardedtext.h"
#include "plugincalls.h"
#include "step.h"

namespace maruvane::validate {

namespace {

const char* textWhat(int32_t opcode) {
    switch (opcode) {
        case effGetParamName:
            return "name";
        case effGetParamLabel:
            return "label";
        case effGetParamDisplay:
            return "display text";
        case effGetProgramName:
            return "program name";
        case effGetProgramNameIndexed:
            return "program name";
        case effGetEffectName:
            return "effect name";
        case effGetVendorString:
            return "vendor text";
        case effGetProductString:
            return "product text";
        default:
            return "text";
    }
}

}  // namespace

// Reads one text twice, into a buffer of `capacity` bytes filled with a
// marker and into one filled with zeros; both must be terminated inside the
// buffer, leave the guards alone and agree. Returns false when the plug-in
// wrote nothing (allowed unless mustWrite).
bool readText(const Plugin& plugin, int32_t opcode, int32_t index, size_t capacity, bool mustWrite,
              const std::string& where, std::string& text) {
    GuardedText marked(capacity), zeroed(capacity);
    zeroed.fill(0);
    const std::string ptrText = format("<%zu-byte buffer>", capacity);
    const intptr_t answer =
        dispatchTraced(plugin, opcode, index, 0, marked.data(), 0.0f, ptrText.c_str());
    std::string damage = marked.guardDamage();
    if (!damage.empty())
        failStep("%s of %s (%s, index %d): %s", textWhat(opcode), where.c_str(),
                 opcodeName(opcode).c_str(), index, damage.c_str());
    const bool optional = opcode == effGetProgramNameIndexed || opcode == effGetEffectName ||
                          opcode == effGetVendorString || opcode == effGetProductString;
    if (marked.untouched(GuardedText::kFill)) {
        if (mustWrite)
            convention("no-text", true,
                       "%s of %s (%s, index %d): wrote no text into the host's buffer",
                       textWhat(opcode), where.c_str(), opcodeName(opcode).c_str(), index);
        return false;
    }
    if (optional && answer == 0)
        convention("unserved-but-written", true,
                   "%s (index %d) answered 0 (not served) but wrote into the host's buffer",
                   opcodeName(opcode).c_str(), index);
    if (!marked.terminatedText(text))
        failStep("%s of %s (%s, index %d): not terminated within the host's %zu-byte buffer",
                 textWhat(opcode), where.c_str(), opcodeName(opcode).c_str(), index, capacity);
    dispatchTraced(plugin, opcode, index, 0, zeroed.data(), 0.0f, ptrText.c_str());
    damage = zeroed.guardDamage();
    std::string again;
    if (!damage.empty() || !zeroed.terminatedText(again))
        failStep("%s of %s (%s, index %d): %s", textWhat(opcode), where.c_str(),
                 opcodeName(opcode).c_str(), index,
                 damage.empty() ? "not terminated on a second read" : damage.c_str());
    if (again != text)
        convention("unstable-text", true,
                   "%s of %s (%s, index %d) differs between two reads (\"%s\", then \"%s\"): the "
                   "plug-in leaves "
                   "part of the text unwritten or writes uninitialised memory",
                   textWhat(opcode), where.c_str(), opcodeName(opcode).c_str(), index, text.c_str(),
                   again.c_str());
    // VST 2 gave parameter texts 8 characters; hosts give more room in
    // practice, and many sound plug-ins (ours among them) use it, so this one
    // is noted and never fails, not even under --strict.
    const bool parameterText =
        opcode == effGetParamName || opcode == effGetParamLabel || opcode == effGetParamDisplay;
    if (parameterText && text.size() > kShortText)
        convention("long-text", false,
                   "%s of %s (%s, index %d) is \"%s\", %zu characters: hosts that keep to VST 2's "
                   "%zu show it cut",
                   textWhat(opcode), where.c_str(), opcodeName(opcode).c_str(), index, text.c_str(),
                   text.size(), kShortText);
    return true;
}

}  // namespace maruvane::validate
