// SPDX-License-Identifier: GPL-2.0-or-later
// Writes an LV2 bundle's Turtle files from the effect's description: its
// identity, channels, parameters (symbols, names, defaults, choices, flags,
// units), meter and latency, and its programs as presets. Built once per
// plug-in with that plug-in's effect library.
//
//   NAME_lv2gen FOLDER BINARY
//
// writes FOLDER/manifest.ttl, FOLDER/NAME.ttl and FOLDER/presets.ttl for the
// plug-in binary file name BINARY (NAME is its name without the extension).
// The output depends on nothing but the effect, so every target writes the
// same files.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "portlayout.h"

namespace {

using maruvane::Effect;

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", maruvane::effectInfo().name, message.c_str());
    std::exit(1);
}

std::unique_ptr<Effect> build() {
    std::unique_ptr<Effect> effect(maruvane::createEffect());
    if (!effect) fail("the effect could not be built");
    return effect;
}

// A text of the effect's, without the blanks around it that pad it for
// fixed-width displays.
std::string trimmed(const char* text) {
    std::string s(text);
    const size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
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

// The host values of a preset that brings a fresh effect to the settings of
// one of its programs: the values the program reads back. The build stops
// if setting them, in the order the binding passes them (by index, those
// that read other settings last), does not read back the same values.
std::vector<float> presetValues(int32_t program) {
    std::unique_ptr<Effect> effect = build();
    effect->setProgram(program);
    const int32_t count = effect->numParameters();
    std::vector<float> values(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) values[static_cast<size_t>(i)] = effect->getParameter(i);

    std::unique_ptr<Effect> check = build();
    for (const bool last : {false, true})
        for (int32_t i = 0; i < count; ++i)
            if (check->readsOtherParameters(i) == last)
                check->setParameter(i, values[static_cast<size_t>(i)]);
    for (int32_t i = 0; i < count; ++i)
        if (bitsOf(check->getParameter(i)) != bitsOf(values[static_cast<size_t>(i)]))
            fail("program " + std::to_string(program) + ": parameter " + std::to_string(i) +
                 " does not read back the value that sets it");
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
const char kStatePrefixes[] =
    "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
    "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n\n";

std::string presetUri(int32_t program) {
    return std::string(maruvane::effectInfo().uri) + "#preset-" + std::to_string(program);
}

void write(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    if (!file) fail("cannot write " + path);
}

// The port of parameter index: its symbol, name, range, default and, as the
// description says, its choices, toggle and unit. Ports carry host values
// 0..1, not the units the plug-in shows them in, so the unit is said in the
// port's comment rather than as an LV2 unit (which hosts would print after
// the host value).
std::string parameterPort(const Effect& effect, uint32_t port, int32_t index) {
    const maruvane::ParameterInfo& info = effect.parameterInfo(index);
    const std::string name = trimmed(info.name);
    const std::string unit = trimmed(info.label);
    std::string text = "a lv2:InputPort , lv2:ControlPort ;\n        lv2:index " +
                       std::to_string(port) + " ;\n        lv2:symbol " + literal(info.symbol) +
                       " ;\n        lv2:name " + literal(name.empty() ? info.symbol : name) +
                       " ;\n        lv2:default " + number(info.defaultValue) +
                       " ;\n        lv2:minimum 0.0 ;\n        lv2:maximum 1.0";
    if (!unit.empty() && info.choiceCount == 0)
        text += " ;\n        rdfs:comment " + literal("Shown in " + unit + " by the plug-in");
    if (info.choiceCount > 0) {
        text += (info.flags & maruvane::kToggle) ? " ;\n        lv2:portProperty lv2:toggled"
                                                 : " ;\n        lv2:portProperty lv2:enumeration";
        text += " ;\n        lv2:scalePoint ";
        for (int32_t k = 0; k < info.choiceCount; ++k)
            text += std::string(k ? " ,\n            " : "") + "[ rdfs:label " +
                    literal(info.choices[k].label) + " ; rdf:value " +
                    number(info.choices[k].value) + " ]";
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) fail("usage: FOLDER BINARY");
    const std::string folder = argv[1], binary = argv[2];
    const maruvane::EffectInfo& info = maruvane::effectInfo();
    const std::string uri = info.uri;
    const std::string stem = binary.substr(0, binary.find_last_of('.'));

    std::unique_ptr<Effect> effect = build();
    const PortLayout layout = PortLayout::of(*effect);
    const int32_t programs = effect->numPrograms();

    // The plug-in: ports in the binding's order.
    std::ostringstream plugin;
    plugin << kPrefixes << kStatePrefixes << "<" << uri << ">\n"
           << "    a lv2:Plugin , doap:Project ;\n"
           << "    doap:name " << literal(info.name) << " ;\n"
           << "    doap:maintainer [ foaf:name " << literal(info.vendor) << " ] ;\n"
           << "    lv2:optionalFeature lv2:hardRTCapable , urid:map ;\n"
           << "    lv2:extensionData state:interface ;\n";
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
    for (uint32_t i = 0; i < layout.parameters; ++i)
        ports.push_back(
            parameterPort(*effect, layout.firstParameter() + i, static_cast<int32_t>(i)));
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
        std::unique_ptr<Effect> programEffect = build();
        programEffect->setProgram(p);
        char buffer[maruvane::kTextMax + 1] = {};
        programEffect->getProgramName(buffer);
        std::string name = trimmed(buffer);
        if (name.empty()) name = "Program " + std::to_string(p + 1);
        presets << (p ? "\n" : "") << "<" << presetUri(p) << ">\n"
                << "    a pset:Preset ;\n"
                << "    lv2:appliesTo <" << uri << "> ;\n"
                << "    rdfs:label " << literal(name);
        const std::vector<float> values = presetValues(p);
        for (uint32_t i = 0; i < layout.parameters; ++i)
            presets << (i ? " , [\n" : " ;\n    lv2:port [\n") << "        lv2:symbol "
                    << literal(effect->parameterInfo(static_cast<int32_t>(i)).symbol)
                    << " ;\n        pset:value " << number(values[i]) << "\n    ]";
        presets << " .\n";
    }

    std::ostringstream manifest;
    manifest << kPrefixes << "<" << uri << ">\n"
             << "    a lv2:Plugin ;\n"
             << "    lv2:binary <" << binary << "> ;\n"
             << "    rdfs:seeAlso <" << stem << ".ttl> .\n";
    for (int32_t p = 0; p < programs; ++p)
        manifest << "\n<" << presetUri(p) << ">\n"
                 << "    a pset:Preset ;\n"
                 << "    lv2:appliesTo <" << uri << "> ;\n"
                 << "    rdfs:seeAlso <presets.ttl> .\n";

    write(folder + "/" + stem + ".ttl", plugin.str());
    write(folder + "/presets.ttl", presets.str());
    write(folder + "/manifest.ttl", manifest.str());
    return 0;
}
