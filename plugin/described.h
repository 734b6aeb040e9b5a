// SPDX-License-Identifier: GPL-2.0-or-later
// DescribedEffect: an effect whose parameters and programs are stated once,
// in two tables, and whose base answers from them. A parameter is its
// description (symbol, name, unit label, default, choices, flags), how the
// host's value reaches the effect's fields, how those fields read back as a
// host value and how its value text is made; a program is its name and,
// where it has them, the settings it selects. The base answers
// setParameter, getParameter, the name, label and display texts, program
// selection and the program name, each with its index check. An effect
// whose texts depend on other state, or that keeps more per program,
// overrides the operation concerned and hands the rest back to this base.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "effect.h"
#include "numbertext.h"

namespace maruvane {

template <class Effect>
struct Parameter {
    ParameterInfo info;
    // The host's value, as the host sent it, into the effect's fields.
    void (*set)(Effect& effect, float value);
    // The fields back to the value the host reads.
    float (*get)(const Effect& effect);
    // The value text.
    void (*display)(const Effect& effect, char* text);
};

// A parameter's description with its named choices.
template <size_t N>
constexpr ParameterInfo choiceInfo(const char* symbol, const char* name, const char* label,
                                   float defaultValue, const Choice (&choices)[N],
                                   uint32_t flags = kAutomatable | kInteger) {
    return {symbol, name, label, defaultValue, choices, static_cast<int32_t>(N), flags};
}

template <class Effect>
struct Program {
    const char* name;
    // The fields the program sets, leaving the others as they are. Selecting
    // a program that has settings also gives it its name again; a program
    // without them is a name for whatever the parameters are set to.
    void (*settings)(Effect& effect) = nullptr;
};

// Table entries many parameters share, for a field that is a
// std::atomic<float> member of the effect: storeUnit keeps the host value
// clamped into 0..1, store keeps it as sent, load reads the field back as it
// is, text is Format's text of the field (one of the base's formatters).
namespace described {

template <class Member>
struct MemberOf;
template <class Effect, class Value>
struct MemberOf<std::atomic<Value> Effect::*> {
    using Owner = Effect;
};
template <auto Field>
using OwnerOf = typename MemberOf<decltype(Field)>::Owner;

template <auto Field>
void storeUnit(OwnerOf<Field>& effect, float value) {
    (effect.*Field).store(clampUnit(value), std::memory_order_relaxed);
}

template <auto Field>
void store(OwnerOf<Field>& effect, float value) {
    (effect.*Field).store(value, std::memory_order_relaxed);
}

template <auto Field>
float load(const OwnerOf<Field>& effect) {
    return (effect.*Field).load(std::memory_order_relaxed);
}

template <auto Field, void (*Format)(float, char*)>
void text(const OwnerOf<Field>& effect, char* out) {
    Format(load<Field>(effect), out);
}

}  // namespace described

// A parameter whose field holds the host value clamped into 0..1, read back
// as it is and shown as Format's text of it.
template <auto Field, void (*Format)(float, char*)>
constexpr Parameter<described::OwnerOf<Field>> unitParameter(const ParameterInfo& info) {
    return {info, described::storeUnit<Field>, described::load<Field>,
            described::text<Field, Format>};
}

// The parameter texts' number formats (see numbertext.h).
inline void float2string(float value, char* text) { numbertext::float2string(value, text); }
inline void long2string(int32_t value, char* text) { numbertext::long2string(value, text); }

template <class Self>
class DescribedEffect : public maruvane::Effect {
public:
    // The number of parameters and of programs is the length of each table.
    template <size_t NumParams, size_t NumPrograms>
    DescribedEffect(const Parameter<Self> (&parameters)[NumParams],
                    const Program<Self> (&programs)[NumPrograms])
        : parameterTable(parameters),
          programTable(programs),
          parameterCount(static_cast<int32_t>(NumParams)),
          programCount(static_cast<int32_t>(NumPrograms)) {
        copyText(programName, programs[0].name, kTextMax);
    }

    const EffectInfo& info() const override { return Self::kInfo; }
    int32_t numParameters() const override { return parameterCount; }
    int32_t numPrograms() const override { return programCount; }
    const ParameterInfo& parameterInfo(int32_t index) const override {
        return parameterTable[index].info;
    }

    void setParameter(int32_t index, float value) override {
        if (isParameter(index)) parameterTable[index].set(effect(), value);
    }
    float getParameter(int32_t index) override {
        return isParameter(index) ? parameterTable[index].get(effect()) : 0.0f;
    }
    // For an index that names no parameter the texts are left untouched.
    void getParameterName(int32_t index, char* text) override {
        if (isParameter(index)) copyText(text, parameterTable[index].info.name, kTextMax);
    }
    void getParameterLabel(int32_t index, char* label) override {
        if (isParameter(index)) copyText(label, parameterTable[index].info.label, kTextMax);
    }
    void getParameterDisplay(int32_t index, char* text) override {
        if (isParameter(index)) parameterTable[index].display(effect(), text);
    }

    // The number is kept whatever it is (the dispatcher passes only existing
    // programs); a program with settings applies them and its name.
    void setProgram(int32_t program) override {
        maruvane::Effect::setProgram(program);
        if (!isProgram(program) || !programTable[program].settings) return;
        storeProgramName(programTable[program].name);
        programTable[program].settings(effect());
    }
    void setProgramName(const char* name) override { storeProgramName(name); }
    void getProgramName(char* name) override {
        copyText(name, currentProgramName().text, kTextMax);
    }

protected:
    const Program<Self>& describedProgram(int32_t program) const { return programTable[program]; }

    // Where the current program's name is kept: the one buffer programName,
    // unless the effect keeps a name with each program.
    struct NameBuffer {
        char* text;
        size_t size;  // the terminator included
    };
    virtual NameBuffer currentProgramName() { return {programName, sizeof programName}; }

    // The name of the current program, for effects that keep one name for
    // whichever program is current. Only the dispatcher thread touches it.
    char programName[32];

private:
    Self& effect() { return static_cast<Self&>(*this); }
    const Self& effect() const { return static_cast<const Self&>(*this); }

    // A longer name is cut to kTextMax characters, or to what the current
    // program's name buffer holds if that is less.
    void storeProgramName(const char* name) {
        const NameBuffer buffer = currentProgramName();
        const size_t room = buffer.size - 1;
        const size_t most = static_cast<size_t>(kTextMax);
        copyText(buffer.text, name, room < most ? room : most);
    }

    const Parameter<Self>* parameterTable;
    const Program<Self>* programTable;
    int32_t parameterCount;
    int32_t programCount;
};

}  // namespace maruvane
