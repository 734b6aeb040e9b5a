// SPDX-License-Identifier: GPL-2.0-or-later
// vst2dump: everything a VST 2 host can read from a plug-in library, as text.
//
//   vst2dump LIBRARY                  writes the dump to stdout
//   vst2dump LIBRARY --expect FILE    compares the dump with FILE byte for
//                                     byte; on a difference prints the first
//                                     differing lines and exits with 1
//
// The dump covers the record, the dispatcher's answers to every opcode
// 0..80 (with a null pointer and with a zeroed buffer), every text with
// indices in and out of range, getParameter and the displays of every
// parameter after each parameter is set to each value of a grid that
// includes NaN and the infinities, every program, renaming, program numbers
// out of range, and a hash of the rendered output (processReplacing and the
// accumulating process) for every one of those settings. Each setting is
// made on a fresh effect, so no case depends on the order they run in.
//
// The output depends on the plug-in alone: floats are written as their bits,
// texts with every byte escaped, pointers only as null or not, and nothing
// is timed. tests/dump/expected/ holds the dumps of the built plug-ins; the
// tests compare against them, so a change in anything a host can see shows
// up as a difference (scripts/update-dump.sh writes them anew after a
// deliberate change).
#include <cinttypes>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "bits.h"
#include "loader.h"

using maruvane::Plugin;
using maruvane::PluginLibrary;

namespace {

// Pointer-writing opcodes: the editor's rectangle, the state chunk and the
// speaker arrangements hand back addresses, which differ from run to run,
// so for these only whether the buffer was written is dumped.
constexpr int32_t kOpcodeGetChunk = 23;
constexpr int32_t kOpcodeSetSpeakerArrangement = 42;
constexpr int32_t kOpcodeGetSpeakerArrangement = 69;
bool writesPointers(int32_t opcode) {
    return opcode == effEditGetRect || opcode == kOpcodeGetChunk ||
           opcode == kOpcodeGetSpeakerArrangement;
}

// Buffers handed to the plug-in: larger than any structure or text an opcode
// may fill, so that nothing a plug-in writes falls outside.
constexpr size_t kBufferSize = 512;
// The byte text buffers are filled with before a call, so that a buffer the
// plug-in leaves untouched shows as such.
constexpr unsigned char kMarker = 0xA5;

// Frames rendered per case, in blocks of kBlock: enough for Smearfold's
// transform at its default size to give output.
constexpr int32_t kFrames = 8192;
constexpr int32_t kBlock = 512;

using maruvane::bitsOf;
using maruvane::fromBits;

// The host values every parameter is set to: the sixteenths of 0..1, and
// values a careless host may send (given by their bits, so that every target
// sends the same ones).
std::vector<float> hostValueGrid() {
    std::vector<float> grid;
    for (int k = 0; k <= 16; ++k) grid.push_back(static_cast<float>(k) / 16.0f);
    const uint32_t odd[] = {
        0x80000000u,  // -0
        0xBF800000u,  // -1
        0x40000000u,  // 2
        0x3F800001u,  // the float after 1
        0x00000001u,  // the smallest denormal
        0x3EFFFFFFu,  // the float before 0.5
        0x7FC00000u,  // NaN
        0x7F800000u,  // +infinity
        0xFF800000u,  // -infinity
        0x7F7FFFFFu,  // the largest float
        0xFF7FFFFFu,  // its negative
    };
    for (uint32_t bits : odd) grid.push_back(fromBits(bits));
    return grid;
}

// The dump being written.
class Dump {
public:
    void line(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        va_list args, again;
        va_start(args, format);
        va_copy(again, args);
        const int length = std::vsnprintf(nullptr, 0, format, args);
        va_end(args);
        std::vector<char> buffer(static_cast<size_t>(length > 0 ? length : 0) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, again);
        va_end(again);
        text_.append(buffer.data());
        text_ += '\n';
    }
    void raw(const std::string& s) { text_ += s; }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// Bytes in double quotes: printable ASCII as itself, quote and backslash
// escaped, every other byte as \xNN (always two digits).
std::string quoted(const unsigned char* bytes, size_t count) {
    std::string out = "\"";
    char hex[8];
    for (size_t i = 0; i < count; ++i) {
        const unsigned char c = bytes[i];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out + "\"";
}

std::string quoted(const std::string& s) {
    return quoted(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

// What a call left in a buffer that was filled with `fill`: "untouched", or
// every byte up to the last one that differs from the fill (terminators
// included, so that a missing terminator or bytes written past it show).
std::string written(const std::vector<unsigned char>& buffer, unsigned char fill) {
    size_t end = buffer.size();
    while (end > 0 && buffer[end - 1] == fill) --end;
    if (end == 0) return "untouched";
    return quoted(buffer.data(), end);
}

// A dispatcher call's answer; pointer-sized, printed the same on every target.
long long answer(intptr_t value) { return static_cast<long long>(value); }

// The text an opcode writes for index into a marker-filled buffer.
std::string textOf(const Plugin& p, int32_t opcode, int32_t index, intptr_t value = 0) {
    std::vector<unsigned char> buffer(kBufferSize, kMarker);
    p.dispatch(opcode, index, value, buffer.data());
    return written(buffer, kMarker);
}

// 64-bit FNV-1a over bytes.
struct Fnv1a {
    uint64_t hash = 0xCBF29CE484222325ull;
    void add(uint32_t word) {
        // Little-endian byte order whatever the target's.
        for (int shift = 0; shift < 32; shift += 8) {
            hash ^= (word >> shift) & 0xFFu;
            hash *= 0x100000001B3ull;
        }
    }
};

// The input every render gets: per channel a seeded linear congruential
// noise in -1.5..1.5, with exact zeros, negative zeros, denormals and full
// scale values placed among it.
std::vector<std::vector<float>> testSignal(int32_t channels) {
    std::vector<std::vector<float>> signal(static_cast<size_t>(channels));
    for (int32_t c = 0; c < channels; ++c) {
        std::vector<float>& samples = signal[static_cast<size_t>(c)];
        samples.resize(kFrames);
        uint32_t state = 0x2545F491u + 7919u * static_cast<uint32_t>(c);
        for (int32_t i = 0; i < kFrames; ++i) {
            state = state * 1664525u + 1013904223u;
            // The top 24 bits to -1..1 (exactly), scaled to -1.5..1.5.
            const float unit = static_cast<float>(state >> 8) * (1.0f / 8388608.0f) - 1.0f;
            samples[static_cast<size_t>(i)] = unit * 1.5f;
        }
        // A stretch of silence, then scattered special values.
        for (int32_t i = 1000; i < 1300; ++i) samples[static_cast<size_t>(i)] = 0.0f;
        const uint32_t special[] = {0x80000000u, 0x00000001u, 0x80000001u, 0x007FFFFFu,
                                    0x00800000u, 0x3F800000u, 0xBF800000u, 0x00000000u};
        for (size_t k = 0; k < sizeof special / sizeof special[0]; ++k)
            samples[1500 + 97 * k + static_cast<size_t>(c)] = fromBits(special[k]);
    }
    return signal;
}

// An output sample's bits, every NaN as the one quiet NaN 7fc00000: the
// sign of the NaN an operation makes from numbers is the processor's
// choice (x86 sets it, aarch64 does not), not the plug-in's.
uint32_t sampleBits(float sample) { return sample != sample ? 0x7FC00000u : bitsOf(sample); }

// What the accumulating process adds to: a pattern of known values, -0
// among them.
float outputPattern(int32_t channel, int32_t frame) {
    static const uint32_t pattern[] = {0x3E800000u, 0x80000000u, 0xBF000000u, 0x3A83126Fu,
                                       0x00000000u};
    return fromBits(pattern[static_cast<size_t>(frame + 3 * channel) % 5]);
}

// Renders the test signal in blocks of kBlock, once with processReplacing
// into zeroed outputs and then (the same effect continuing) with process
// into outputs holding outputPattern, and dumps a hash of each output, how
// many of its samples are not +0, its first four samples (NaNs as
// sampleBits gives them), the meter after
// it and the record's initial delay.
void render(Dump& dump, const Plugin& p) {
    p.dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
    p.dispatch(effSetBlockSize, 0, kBlock);
    p.dispatch(effMainsChanged, 0, 1);
    const AEffect* e = p.effect();
    for (int pass = 0; pass < 2; ++pass) {
        const bool replacing = pass == 0;
        if (replacing && !e->processReplacing) {
            dump.line("  processReplacing: none");
            continue;
        }
        // A copy per pass: a plug-in that wrote into its input would change
        // only its own pass.
        std::vector<std::vector<float>> input = testSignal(e->numInputs);
        std::vector<std::vector<float>> output(static_cast<size_t>(e->numOutputs),
                                               std::vector<float>(kFrames, 0.0f));
        if (!replacing)
            for (int32_t c = 0; c < e->numOutputs; ++c)
                for (int32_t i = 0; i < kFrames; ++i)
                    output[static_cast<size_t>(c)][static_cast<size_t>(i)] = outputPattern(c, i);
        std::vector<float*> in(input.size() + 1), out(output.size() + 1);
        for (int32_t at = 0; at < kFrames; at += kBlock) {
            for (size_t c = 0; c < input.size(); ++c) in[c] = input[c].data() + at;
            for (size_t c = 0; c < output.size(); ++c) out[c] = output[c].data() + at;
            if (replacing)
                p.processReplacing(in.data(), out.data(), kBlock);
            else
                p.process(in.data(), out.data(), kBlock);
        }
        Fnv1a hash;
        long nonZero = 0;
        for (const auto& channel : output)
            for (float sample : channel) {
                hash.add(sampleBits(sample));
                if (sampleBits(sample) != 0) ++nonZero;
            }
        char first[64] = "";
        if (!output.empty())
            std::snprintf(first, sizeof first,
                          " first %08" PRIx32 " %08" PRIx32 " %08" PRIx32 " %08" PRIx32,
                          sampleBits(output[0][0]), sampleBits(output[0][1]),
                          sampleBits(output[0][2]), sampleBits(output[0][3]));
        dump.line("  %s: fnv %016" PRIx64 " nonzero %ld%s vu %lld delay %d",
                  replacing ? "processReplacing" : "process", hash.hash, nonZero, first,
                  answer(p.dispatch(effGetVu)), static_cast<int>(e->initialDelay));
    }
}

// getParameter's bits and the display of every parameter, one per line.
void parameterState(Dump& dump, const Plugin& p) {
    for (int32_t j = 0; j < p.numParams(); ++j)
        dump.line("  param %d: %08" PRIx32 " display %s label %s", j, bitsOf(p.getParameter(j)),
                  textOf(p, effGetParamDisplay, j).c_str(), textOf(p, effGetParamLabel, j).c_str());
}

class Dumper {
public:
    Dumper(const PluginLibrary& library, Dump& dump, int32_t params, int32_t programs)
        : library_(library), dump_(dump), params_(params), programs_(programs) {}

    // A fresh effect, opened as a host opens one; null (with the reason
    // dumped) when the library gives none.
    std::unique_ptr<Plugin> fresh() {
        std::string error;
        std::unique_ptr<Plugin> p = Plugin::create(library_, error);
        if (!p) {
            dump_.line("no effect: %s", error.c_str());
            return nullptr;
        }
        p->dispatch(effOpen);
        return p;
    }

    bool run() {
        std::unique_ptr<Plugin> p = fresh();
        if (!p) return false;
        record(*p, "[record]");
        defaults(*p);
        p.reset();
        return opcodes() && parameterGrid() && badParameterIndices() && programs() && renaming() &&
               badPrograms();
    }

private:
    // The record's fields; entry points and the object only as null or not.
    void record(const Plugin& p, const char* title) {
        const AEffect& e = *p.effect();
        auto set = [](const void* pointer) { return pointer ? "set" : "null"; };
        dump_.line("%s", title);
        dump_.line("magic %08" PRIx32, static_cast<uint32_t>(e.magic));
        dump_.line("numPrograms %d numParams %d numInputs %d numOutputs %d", e.numPrograms,
                   e.numParams, e.numInputs, e.numOutputs);
        dump_.line("flags %08" PRIx32 " uniqueID %08" PRIx32 " version %d initialDelay %d",
                   static_cast<uint32_t>(e.flags), static_cast<uint32_t>(e.uniqueID), e.version,
                   e.initialDelay);
        dump_.line("realQualities %d offQualities %d ioRatio %08" PRIx32 " resvd1 %lld resvd2 %lld",
                   e.realQualities, e.offQualities, bitsOf(e.ioRatio), answer(e.resvd1),
                   answer(e.resvd2));
        dump_.line("dispatcher %s process %s setParameter %s getParameter %s processReplacing %s",
                   set(reinterpret_cast<const void*>(e.dispatcher)),
                   set(reinterpret_cast<const void*>(e.process)),
                   set(reinterpret_cast<const void*>(e.setParameter)),
                   set(reinterpret_cast<const void*>(e.getParameter)),
                   set(reinterpret_cast<const void*>(e.processReplacing)));
        dump_.line(
            "object %s user %s reservedSlot %s future %s", set(e.object), set(e.user),
            set(e.reservedSlot),
            written(std::vector<unsigned char>(e.future, e.future + sizeof e.future), 0).c_str());
    }

    // Texts and values of a fresh effect, with indices one beyond each end.
    void defaults(const Plugin& p) {
        const int32_t params = p.numParams(), programs = p.numPrograms();
        dump_.line("[defaults]");
        for (int32_t i = -1; i <= params; ++i)
            dump_.line(
                "param %d: name %s label %s display %s get %08" PRIx32 " canBeAutomated %lld", i,
                textOf(p, effGetParamName, i).c_str(), textOf(p, effGetParamLabel, i).c_str(),
                textOf(p, effGetParamDisplay, i).c_str(), bitsOf(p.getParameter(i)),
                answer(p.dispatch(effCanBeAutomated, i)));
        for (int32_t i : {INT_MIN, -1000, params + 1, 1000, INT_MAX})
            dump_.line("getParameter %d: %08" PRIx32, i, bitsOf(p.getParameter(i)));
        for (int32_t i = -1; i <= programs; ++i)
            dump_.line("program %d: effGetProgramName %s indexed %s", i,
                       textOf(p, effGetProgramName, i).c_str(),
                       textOf(p, effGetProgramNameIndexed, i, -1).c_str());
        static const char* const canDo[] = {"sendVstEvents",
                                            "receiveVstEvents",
                                            "receiveVstMidiEvent",
                                            "receiveVstTimeInfo",
                                            "offline",
                                            "plugAsChannelInsert",
                                            "plugAsSend",
                                            "mixDryWet",
                                            "noRealTime",
                                            "multipass",
                                            "metapass",
                                            "1in1out",
                                            "1in2out",
                                            "2in2out",
                                            "bypass",
                                            "midiProgramNames",
                                            "",
                                            "x"};
        for (const char* question : canDo) {
            std::vector<char> buffer(kBufferSize, '\0');
            std::memcpy(buffer.data(), question, std::strlen(question));
            dump_.line("canDo %s: %lld", quoted(question).c_str(),
                       answer(p.dispatch(effCanDo, 0, 0, buffer.data())));
        }
    }

    // Every opcode 0..80 but effOpen and effClose, with index, value and opt
    // 0: first each with a null pointer on one effect, then each with a
    // zeroed buffer on another (a second zeroed buffer in value for the
    // opcodes that take a pointer there), and the record afterwards.
    bool opcodes() {
        dump_.line("[opcodes, null pointer]");
        {
            std::unique_ptr<Plugin> p = fresh();
            if (!p) return false;
            for (int32_t opcode = 2; opcode <= 80; ++opcode)
                dump_.line("opcode %d: %lld", opcode, answer(p->dispatch(opcode)));
        }
        dump_.line("[opcodes, zeroed buffer]");
        std::unique_ptr<Plugin> p = fresh();
        if (!p) return false;
        for (int32_t opcode = 2; opcode <= 80; ++opcode) {
            std::vector<unsigned char> buffer(kBufferSize, 0), valueBuffer(kBufferSize, 0);
            const bool pointerValue =
                opcode == kOpcodeSetSpeakerArrangement || opcode == kOpcodeGetSpeakerArrangement;
            const intptr_t value =
                pointerValue ? reinterpret_cast<intptr_t>(valueBuffer.data()) : 0;
            const intptr_t result = p->dispatch(opcode, 0, value, buffer.data());
            std::string what = written(buffer, 0);
            if (writesPointers(opcode) && what != "untouched") what = "written";
            if (pointerValue) {
                const std::string other = written(valueBuffer, 0);
                what += " value ";
                what += (other == "untouched" || !writesPointers(opcode)) ? other : "written";
            }
            dump_.line("opcode %d: %lld ptr %s", opcode, answer(result), what.c_str());
        }
        record(*p, "[record after the opcodes]");
        parameterState(dump_, *p);
        return true;
    }

    // Each parameter set to each grid value on a fresh effect: every
    // parameter's value and display, then a render.
    bool parameterGrid() {
        dump_.line("[parameter grid]");
        const std::vector<float> grid = hostValueGrid();
        for (int32_t i = 0; i < numParams(); ++i)
            for (float value : grid) {
                std::unique_ptr<Plugin> p = fresh();
                if (!p) return false;
                p->setParameter(i, value);
                dump_.line("set %d %08" PRIx32, i, bitsOf(value));
                parameterState(dump_, *p);
                render(dump_, *p);
            }
        return true;
    }

    // setParameter with an index that names no parameter changes nothing.
    bool badParameterIndices() {
        dump_.line("[parameter indices out of range]");
        for (int32_t index : {INT_MIN, -1000, -1, numParams(), numParams() + 1, 1000, INT_MAX}) {
            std::unique_ptr<Plugin> p = fresh();
            if (!p) return false;
            p->setParameter(index, 0.75f);
            dump_.line("set %d 3f400000 -> get %08" PRIx32, index, bitsOf(p->getParameter(index)));
            parameterState(dump_, *p);
        }
        return true;
    }

    // Every program on a fresh effect: the number and name read back, every
    // parameter, a render.
    bool programs() {
        dump_.line("[programs]");
        for (int32_t program = 0; program < numPrograms(); ++program) {
            std::unique_ptr<Plugin> p = fresh();
            if (!p) return false;
            const intptr_t result = p->dispatch(effSetProgram, 0, program);
            dump_.line("program %d: set %lld get %lld name %s", program, answer(result),
                       answer(p->dispatch(effGetProgram)),
                       textOf(*p, effGetProgramName, 0).c_str());
            parameterState(dump_, *p);
            render(dump_, *p);
        }
        return true;
    }

    // Names given to each program (longer than a host's 24 characters,
    // short, with blanks around, empty), read back at once, through the
    // indexed opcode, and after switching to another program and back.
    bool renaming() {
        dump_.line("[renaming]");
        static const char* const names[] = {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", "ab", " pad ", ""};
        for (int32_t program = 0; program < numPrograms(); ++program) {
            std::unique_ptr<Plugin> p = fresh();
            if (!p) return false;
            p->dispatch(effSetProgram, 0, program);
            const int32_t other = (program + 1) % numPrograms();
            for (const char* name : names) {
                std::vector<char> buffer(kBufferSize, '\0');
                std::memcpy(buffer.data(), name, std::strlen(name));
                const intptr_t result = p->dispatch(effSetProgramName, 0, 0, buffer.data());
                const std::string now = textOf(*p, effGetProgramName, 0);
                const std::string indexed = textOf(*p, effGetProgramNameIndexed, program, -1);
                p->dispatch(effSetProgram, 0, other);
                const std::string otherName = textOf(*p, effGetProgramName, 0);
                p->dispatch(effSetProgram, 0, program);
                dump_.line("program %d name %s: %lld now %s indexed %s program %d %s back %s",
                           program, quoted(name).c_str(), answer(result), now.c_str(),
                           indexed.c_str(), other, otherName.c_str(),
                           textOf(*p, effGetProgramName, 0).c_str());
            }
        }
        return true;
    }

    // Program numbers that name no program, each on a fresh effect switched
    // to its last program first (so that falling back to program 0 shows).
    bool badPrograms() {
        dump_.line("[program numbers out of range, after selecting program %d]", numPrograms() - 1);
        for (int32_t program : {INT_MIN, -1, numPrograms(), 1000, INT_MAX}) {
            std::unique_ptr<Plugin> p = fresh();
            if (!p) return false;
            p->dispatch(effSetProgram, 0, numPrograms() - 1);
            const intptr_t result = p->dispatch(effSetProgram, 0, program);
            dump_.line("program %d: set %lld get %lld name %s", program, answer(result),
                       answer(p->dispatch(effGetProgram)),
                       textOf(*p, effGetProgramName, 0).c_str());
            parameterState(dump_, *p);
        }
        return true;
    }

    int32_t numParams() const { return params_; }
    int32_t numPrograms() const { return programs_; }

    const PluginLibrary& library_;
    Dump& dump_;
    // The counts of the first effect built, which the loops run over.
    const int32_t params_, programs_;
};

// Splits text into lines (without their ends).
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream stream(text);
    std::string line;
    while (std::getline(stream, line)) lines.push_back(line);
    return lines;
}

// 0 when the dump equals the file; otherwise prints where they first differ.
int compareWith(const std::string& dump, const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "vst2dump: cannot read '%s'\n", path.c_str());
        return 2;
    }
    std::stringstream contents;
    contents << file.rdbuf();
    const std::string expected = contents.str();
    if (expected == dump) return 0;
    const std::vector<std::string> want = linesOf(expected), got = linesOf(dump);
    size_t first = 0;
    while (first < want.size() && first < got.size() && want[first] == got[first]) ++first;
    size_t differing = 0;
    for (size_t i = 0; i < want.size() || i < got.size(); ++i)
        if (i >= want.size() || i >= got.size() || want[i] != got[i]) ++differing;
    std::printf(
        "the dump differs from %s: %zu lines differ (%zu expected, %zu dumped), the "
        "first is line %zu\n",
        path.c_str(), differing, want.size(), got.size(), first + 1);
    // Three lines of context, then the next eight lines: equal ones once,
    // differing ones as expected (-) and got (+).
    const size_t from = first >= 3 ? first - 3 : 0;
    for (size_t i = from; i < first + 8 && (i < want.size() || i < got.size()); ++i) {
        if (i < want.size() && i < got.size() && want[i] == got[i]) {
            std::printf("  %5zu %s\n", i + 1, want[i].c_str());
            continue;
        }
        if (i < want.size()) std::printf("- %5zu %s\n", i + 1, want[i].c_str());
        if (i < got.size()) std::printf("+ %5zu %s\n", i + 1, got[i].c_str());
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const bool expect = argc == 4 && std::strcmp(argv[2], "--expect") == 0;
    if (argc != 2 && !expect) {
        std::fprintf(stderr, "usage: vst2dump LIBRARY [--expect FILE]\n");
        return 2;
    }
    std::string error;
    const std::unique_ptr<PluginLibrary> library = PluginLibrary::open(argv[1], error);
    if (!library) {
        std::fprintf(stderr, "vst2dump: %s\n", error.c_str());
        return 2;
    }
    Dump dump;
    {
        // The first effect stays open while the others come and go, as in a
        // host with several instances: what a library builds once for all
        // of its effects (Smearfold's transform plans) is then built once,
        // not for every case, which matters under an emulator.
        std::unique_ptr<Plugin> first = Plugin::create(*library, error);
        if (!first) {
            std::fprintf(stderr, "vst2dump: %s\n", error.c_str());
            return 2;
        }
        Dumper dumper(*library, dump, first->numParams(), first->numPrograms());
        if (!dumper.run()) {
            std::fprintf(stderr, "vst2dump: the library stopped giving effects\n");
            return 2;
        }
    }
    if (expect) return compareWith(dump.text(), argv[3]);
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);  // the same bytes as on every other target
#endif
    std::fwrite(dump.text().data(), 1, dump.text().size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 2;
}
