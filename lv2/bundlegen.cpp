// SPDX-License-Identifier: GPL-2.0-or-later
// Writes an LV2 bundle's Turtle files by asking the effect itself: channel
// counts, parameter names, start values, display texts of the choices and
// the programs' names and values. Built once per plug-in with that plug-in's
// effect library (MARUVANE_LV2_NAME and MARUVANE_LV2_URI name it).
//
//   NAME_lv2gen FOLDER BINARY
//
// writes FOLDER/manifest.ttl, FOLDER/NAME.ttl and FOLDER/presets.ttl for the
// plug-in binary file name BINARY. The output depends on nothing but the
// effect's own answers, so every target writes the same files.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "audioeffect.h"
#include "portlayout.h"

namespace {

struct EffectDeleter {
    void operator()(AudioEffect* effect) const {
        AEffect* record = effect->getAeffect();
        record->dispatcher(record, effClose, 0, 0, nullptr, 0.0f);
    }
};
using Effect = std::unique_ptr<AudioEffect, EffectDeleter>;

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", MARUVANE_LV2_NAME, message.c_str());
    std::exit(1);
}

Effect build() {
    Effect effect(createEffectInstance(lv2BindingHost));
    if (!effect) fail("the effect could not be built");
    return effect;
}

// A text the effect wrote into a host buffer, without the blanks around it
// that pad it for VST 2 hosts' fixed-width displays.
std::string trimmed(const char* text) {
    std::string s(text);
    const size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

using TextOpcode = int32_t;
std::string textOf(AudioEffect& effect, TextOpcode opcode, int32_t index = 0) {
    char buffer[256] = {};
    effect.dispatcher(opcode, index, 0, buffer, 0.0f);
    return trimmed(buffer);
}

// A Turtle string literal. The effects' texts are 8-bit (Latin-1, as in the
// degree sign of a decibel text); Turtle is UTF-8.
std::string literal(const std::string& text) {
    std::string out = "\"";
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(c));
            out += escape;
        } else if (c >= 0x80) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// A float as a Turtle decimal that reads back as the same float: the
// shortest digits that do (std::to_chars, the same on every target), or the
// double's when a reader going through double could round differently.
std::string number(float value) {
    char buffer[128];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    std::string text(buffer, result.ptr);
    double readBack = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), readBack);
    if (static_cast<float>(readBack) != value) {
        result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value),
                               std::chars_format::fixed);
        text.assign(buffer, result.ptr);
    }
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
}

// A port symbol from a name: lower-case letters, digits and underscores,
// not starting with a digit, unique within the plug-in.
std::string symbolFor(const std::string& name, int32_t index, std::set<std::string>& taken) {
    std::string symbol;
    for (const unsigned char c : name) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            symbol += static_cast<char>(c);
        } else if (c >= 'A' && c <= 'Z') {
            symbol += static_cast<char>(c - 'A' + 'a');
        } else if (!symbol.empty() && symbol.back() != '_') {
            symbol += '_';
        }
    }
    while (!symbol.empty() && symbol.back() == '_') symbol.pop_back();
    if (symbol.empty()) symbol = "parameter";
    if (symbol[0] >= '0' && symbol[0] <= '9') symbol = "p" + symbol;
    if (taken.count(symbol)) symbol += "_" + std::to_string(index);
    taken.insert(symbol);
    return symbol;
}

struct Choice {
    float value;
    std::string label;
};

// The choices of a parameter that picks among named texts, found by setting
// host values 0, 1/4096, ..., 1 on a fresh effect and reading the display
// text: each run of equal texts is one choice. The value a host sends for it
// is the start value when that lies in the run, else the run's roundest
// value (the grid step with the most trailing zero bits).
std::vector<Choice> choicesOf(int32_t index, int32_t count, float start) {
    constexpr int32_t kSteps = 4096;
    Effect effect = build();
    struct Run {
        int32_t first, last;
        std::string label;
    };
    std::vector<Run> runs;
    for (int32_t k = 0; k <= kSteps; ++k) {
        effect->setParameter(index, static_cast<float>(k) / kSteps);
        const std::string label = textOf(*effect, effGetParamDisplay, index);
        if (!runs.empty() && runs.back().label == label)
            runs.back().last = k;
        else
            runs.push_back({k, k, label});
    }
    if (static_cast<int32_t>(runs.size()) != count)
        fail("parameter " + std::to_string(index) + " shows " + std::to_string(runs.size()) +
             " different texts, not the " + std::to_string(count) + " choices it declares");
    std::vector<Choice> choices;
    for (const Run& run : runs) {
        const float lo = static_cast<float>(run.first) / kSteps,
                    hi = static_cast<float>(run.last) / kSteps;
        float value;
        if (start >= lo && start <= hi) {
            value = start;
        } else {
            int32_t best = run.first;
            auto zeros = [](int32_t k) {
                int32_t n = 0;
                while (k > 0 && k % 2 == 0) {
                    k /= 2;
                    ++n;
                }
                return k == 0 ? 64 : n;
            };
            for (int32_t k = run.first; k <= run.last; ++k)
                if (zeros(k) > zeros(best)) best = k;
            value = static_cast<float>(best) / kSteps;
        }
        choices.push_back({value, run.label});
    }
    return choices;
}

// The host values of a preset that brings a fresh effect to the settings of
// one of its programs. Those are the values the program reads back, unless
// setting one of them lands elsewhere (a value that does not map back onto
// the setting it was read from): then the nearest value that does, searched
// float by float. The parameters are set in the order the binding passes
// them: by index, those that read other settings last.
std::vector<float> presetValues(int32_t program, int32_t count) {
    std::vector<float> target(static_cast<size_t>(count));
    {
        Effect effect = build();
        effect->dispatcher(effSetProgram, 0, program, nullptr, 0.0f);
        for (int32_t i = 0; i < count; ++i)
            target[static_cast<size_t>(i)] = effect->getParameter(i);
    }
    // The first parameter that does not read back its target after all are
    // set, or count when every one does.
    auto firstMismatch = [&](const std::vector<float>& values) {
        Effect effect = build();
        for (const bool last : {false, true})
            for (int32_t i = 0; i < count; ++i)
                if (effect->readsOtherParameters(i) == last)
                    effect->setParameter(i, values[static_cast<size_t>(i)]);
        for (int32_t i = 0; i < count; ++i)
            if (bitsOf(effect->getParameter(i)) != bitsOf(target[static_cast<size_t>(i)])) return i;
        return count;
    };
    std::vector<float> values = target;
    for (int32_t bad = firstMismatch(values); bad < count;) {
        const size_t at = static_cast<size_t>(bad);
        bool found = false;
        float below = target[at], above = target[at];
        for (int32_t step = 0; step < (1 << 16) && !found; ++step) {
            below = std::nextafter(below, -1.0f);
            above = std::nextafter(above, 2.0f);
            for (const float candidate : {below, above}) {
                values[at] = candidate;
                if (firstMismatch(values) > bad) {
                    found = true;
                    break;
                }
            }
        }
        if (!found)
            fail("program " + std::to_string(program) + ": no value of parameter " +
                 std::to_string(bad) + " brings it back to the program's setting");
        bad = firstMismatch(values);
    }
    return values;
}

std::string audioSymbol(const char* direction, uint32_t channel, uint32_t count) {
    if (count == 1) return direction;
    if (count == 2) return std::string(direction) + (channel == 0 ? "_l" : "_r");
    return std::string(direction) + std::to_string(channel + 1);
}

std::string audioName(const char* direction, uint32_t channel, uint32_t count) {
    if (count == 1) return direction;
    if (count == 2) return std::string(channel == 0 ? "Left " : "Right ") + direction;
    return std::string(direction) + " " + std::to_string(channel + 1);
}

const char kPrefixes[] =
    "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n\n";

std::string presetUri(int32_t program) {
    return std::string(MARUVANE_LV2_URI) + "#preset-" + std::to_string(program);
}

void write(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    if (!file) fail("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) fail("usage: FOLDER BINARY");
    const std::string folder = argv[1], binary = argv[2];
    const std::string uri = MARUVANE_LV2_URI;

    Effect effect = build();
    const AEffect* record = effect->getAeffect();
    const PortLayout layout = PortLayout::of(*record, effect->getLatency() != 0);
    const int32_t programs = record->numPrograms;

    std::string displayName = MARUVANE_LV2_NAME;
    if (!displayName.empty() && displayName[0] >= 'a' && displayName[0] <= 'z')
        displayName[0] = static_cast<char>(displayName[0] - 'a' + 'A');

    // The plug-in: ports in the binding's order.
    std::ostringstream plugin;
    plugin << kPrefixes << "<" << uri << ">\n"
           << "    a lv2:Plugin , doap:Project ;\n"
           << "    doap:name " << literal(displayName) << " ;\n"
           << "    doap:maintainer [ foaf:name \"Maruvane\" ] ;\n"
           << "    lv2:optionalFeature lv2:hardRTCapable ;\n";
    std::vector<std::string> ports;
    for (uint32_t c = 0; c < layout.inputs; ++c)
        ports.push_back("a lv2:InputPort , lv2:AudioPort ;\n        lv2:index " +
                        std::to_string(c) + " ;\n        lv2:symbol " +
                        literal(audioSymbol("in", c, layout.inputs)) + " ;\n        lv2:name " +
                        literal(audioName("In", c, layout.inputs)));
    for (uint32_t c = 0; c < layout.outputs; ++c)
        ports.push_back("a lv2:OutputPort , lv2:AudioPort ;\n        lv2:index " +
                        std::to_string(layout.firstOutput() + c) + " ;\n        lv2:symbol " +
                        literal(audioSymbol("out", c, layout.outputs)) + " ;\n        lv2:name " +
                        literal(audioName("Out", c, layout.outputs)));
    std::set<std::string> taken = {"in",    "in_l",  "in_r",  "out",
                                   "out_l", "out_r", "meter", "latency"};
    std::vector<std::string> symbols;
    for (uint32_t i = 0; i < layout.parameters; ++i) {
        const int32_t index = static_cast<int32_t>(i);
        const std::string name = textOf(*effect, effGetParamName, index);
        const std::string symbol = symbolFor(name, index, taken);
        symbols.push_back(symbol);
        const float start = effect->getParameter(index);
        const float lowest = start < 0.0f ? start : 0.0f, highest = start > 1.0f ? start : 1.0f;
        std::string port = "a lv2:InputPort , lv2:ControlPort ;\n        lv2:index " +
                           std::to_string(layout.firstParameter() + i) + " ;\n        lv2:symbol " +
                           literal(symbol) + " ;\n        lv2:name " +
                           literal(name.empty() ? symbol : name) + " ;\n        lv2:default " +
                           number(start) + " ;\n        lv2:minimum " + number(lowest) +
                           " ;\n        lv2:maximum " + number(highest);
        if (const int32_t count = effect->getParameterChoices(index); count > 0) {
            port += " ;\n        lv2:portProperty lv2:enumeration ;\n        lv2:scalePoint ";
            const std::vector<Choice> choices = choicesOf(index, count, start);
            for (size_t k = 0; k < choices.size(); ++k)
                port += std::string(k ? " ,\n            " : "") + "[ rdfs:label " +
                        literal(choices[k].label) + " ; rdf:value " + number(choices[k].value) +
                        " ]";
        }
        ports.push_back(port);
    }
    if (layout.meter)
        ports.push_back("a lv2:OutputPort , lv2:ControlPort ;\n        lv2:index " +
                        std::to_string(layout.meterPort()) +
                        " ;\n        lv2:symbol \"meter\" ;\n        lv2:name \"Level meter\" ;\n"
                        "        lv2:minimum 0.0 ;\n        lv2:maximum 1.0");
    if (layout.latency)
        ports.push_back("a lv2:OutputPort , lv2:ControlPort ;\n        lv2:index " +
                        std::to_string(layout.latencyPort()) +
                        " ;\n        lv2:symbol \"latency\" ;\n        lv2:name \"Latency\" ;\n"
                        "        lv2:designation lv2:latency ;\n"
                        "        lv2:portProperty lv2:reportsLatency , lv2:integer ;\n"
                        "        lv2:minimum 0 ;\n        lv2:maximum 1048576");
    for (size_t p = 0; p < ports.size(); ++p)
        plugin << (p ? " , [\n        " : "    lv2:port [\n        ") << ports[p] << "\n    ]";
    plugin << " .\n";

    // Every program as a preset: its name, read from a fresh effect with
    // that program selected, and the values that set it.
    std::ostringstream presets;
    presets << kPrefixes;
    for (int32_t p = 0; p < programs; ++p) {
        Effect programEffect = build();
        programEffect->dispatcher(effSetProgram, 0, p, nullptr, 0.0f);
        std::string name = textOf(*programEffect, effGetProgramName);
        if (name.empty()) name = "Program " + std::to_string(p + 1);
        presets << (p ? "\n" : "") << "<" << presetUri(p) << ">\n"
                << "    a pset:Preset ;\n"
                << "    lv2:appliesTo <" << uri << "> ;\n"
                << "    rdfs:label " << literal(name);
        const std::vector<float> values = presetValues(p, static_cast<int32_t>(layout.parameters));
        for (uint32_t i = 0; i < layout.parameters; ++i)
            presets << (i ? " , [\n" : " ;\n    lv2:port [\n") << "        lv2:symbol "
                    << literal(symbols[i]) << " ;\n        pset:value " << number(values[i])
                    << "\n    ]";
        presets << " .\n";
    }

    std::ostringstream manifest;
    manifest << kPrefixes << "<" << uri << ">\n"
             << "    a lv2:Plugin ;\n"
             << "    lv2:binary <" << binary << "> ;\n"
             << "    rdfs:seeAlso <" << MARUVANE_LV2_NAME << ".ttl> .\n";
    for (int32_t p = 0; p < programs; ++p)
        manifest << "\n<" << presetUri(p) << ">\n"
                 << "    a pset:Preset ;\n"
                 << "    lv2:appliesTo <" << uri << "> ;\n"
                 << "    rdfs:seeAlso <presets.ttl> .\n";

    write(folder + "/" + MARUVANE_LV2_NAME + ".ttl", plugin.str());
    write(folder + "/presets.ttl", presets.str());
    write(folder + "/manifest.ttl", manifest.str());
    return 0;
}
