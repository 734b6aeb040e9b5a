// SPDX-License-Identifier: GPL-2.0-or-later
#include "effect.h"

#include <cstring>

#include "bits.h"

namespace maruvane {

void copyText(char* dest, const char* source, size_t maxChars) {
    size_t n = 0;
    while (n < maxChars && source[n] != '\0') {
        dest[n] = source[n];
        ++n;
    }
    dest[n] = '\0';
}

Effect::~Effect() = default;

void Effect::process(float** inputs, float** outputs, int32_t sampleFrames) {
    if (!inputs || !outputs || sampleFrames <= 0) return;
    const int32_t channels = info().outputs;
    if (channels > kScratchChannels) return;
    for (int32_t c = 0; c < channels; ++c)
        if (!outputs[c]) return;
    float* parts[kScratchChannels];
    for (int32_t c = 0; c < kScratchChannels; ++c) parts[c] = scratch[c];
    float* in[kScratchChannels] = {};
    const int32_t inputCount = info().inputs < kScratchChannels ? info().inputs : kScratchChannels;
    for (int32_t done = 0; done < sampleFrames;) {
        const int32_t count =
            sampleFrames - done < kScratchFrames ? sampleFrames - done : kScratchFrames;
        for (int32_t c = 0; c < inputCount; ++c) in[c] = inputs[c] ? inputs[c] + done : nullptr;
        processReplacing(in, parts, count);
        for (int32_t c = 0; c < channels; ++c) {
            float* out = outputs[c] + done;
            for (int32_t i = 0; i < count; ++i) out[i] += scratch[c][i];
        }
        done += count;
    }
}

// ---- State ------------------------------------------------------------------
//
// Little-endian throughout, so that a session saved on one machine opens on
// any other:
//   "MRVS", version, unique ID, parameter count, program count, record size,
//   hidden size, current program, the current program's name (kNameBytes,
//   terminated), the parameter values (float bits), the hidden words,
//   for each program when records are kept: its name and its record's values,
//   an FNV-1a hash of everything before it.

namespace {

constexpr uint32_t kStateMagic = 0x5356524Du;  // "MRVS" as bytes in that order
constexpr uint32_t kStateVersion = 1;
constexpr size_t kNameBytes = 32;
constexpr size_t kHeaderWords = 8;
// More parameters, programs or record values than any effect could have
// marks state from elsewhere as corrupt before its size is computed.
constexpr uint32_t kMostCount = 4096;

uint32_t fnv1a(const uint8_t* data, size_t size) {
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < size; ++i) {
        hash ^= data[i];
        hash *= 16777619u;
    }
    return hash;
}

void putWord(std::vector<uint8_t>& out, uint32_t word) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(word >> shift));
}

void putFloat(std::vector<uint8_t>& out, float value) { putWord(out, bitsOf(value)); }

void putName(std::vector<uint8_t>& out, const char* name) {
    size_t n = 0;
    for (; n < kNameBytes - 1 && name[n] != '\0'; ++n) out.push_back(static_cast<uint8_t>(name[n]));
    for (; n < kNameBytes; ++n) out.push_back(0);
}

// Reads state bytes front to back; the caller has checked the size first.
class Reader {
public:
    explicit Reader(const uint8_t* bytes) : data(bytes) {}
    uint32_t word() {
        uint32_t w = 0;
        for (int shift = 0; shift < 32; shift += 8) w |= static_cast<uint32_t>(data[at++]) << shift;
        return w;
    }
    float number() { return fromBits(word()); }
    // A name must end within its bytes.
    bool name(char* out) {
        std::memcpy(out, data + at, kNameBytes);
        at += kNameBytes;
        return std::memchr(out, '\0', kNameBytes) != nullptr;
    }

private:
    const uint8_t* data;
    size_t at = 0;
};

size_t stateSize(uint32_t params, uint32_t programs, uint32_t record, uint32_t hidden) {
    size_t size = kHeaderWords * 4 + kNameBytes + params * 4 + hidden * 4;
    if (record > 0) size += programs * (kNameBytes + record * 4);
    return size + 4;
}

}  // namespace

std::vector<uint8_t> Effect::saveState() {
    const int32_t params = numParameters(), programs = numPrograms(), record = programRecordSize(),
                  hidden = hiddenStateSize();
    std::vector<uint8_t> out;
    out.reserve(stateSize(static_cast<uint32_t>(params), static_cast<uint32_t>(programs),
                          static_cast<uint32_t>(record), static_cast<uint32_t>(hidden)));
    putWord(out, kStateMagic);
    putWord(out, kStateVersion);
    putWord(out, static_cast<uint32_t>(info().uniqueId));
    putWord(out, static_cast<uint32_t>(params));
    putWord(out, static_cast<uint32_t>(programs));
    putWord(out, static_cast<uint32_t>(record));
    putWord(out, static_cast<uint32_t>(hidden));
    putWord(out, static_cast<uint32_t>(getProgram()));
    char name[kNameBytes] = {};
    getProgramName(name);
    putName(out, name);
    for (int32_t i = 0; i < params; ++i) putFloat(out, getParameter(i));
    std::vector<uint32_t> words(static_cast<size_t>(hidden));
    getHiddenState(words.data());
    for (const uint32_t w : words) putWord(out, w);
    if (record > 0) {
        std::vector<float> values(static_cast<size_t>(record));
        for (int32_t p = 0; p < programs; ++p) {
            char programName[kNameBytes] = {};
            getProgramRecord(p, values.data(), programName);
            putName(out, programName);
            for (const float v : values) putFloat(out, v);
        }
    }
    putWord(out, fnv1a(out.data(), out.size()));
    return out;
}

bool Effect::loadState(const uint8_t* data, size_t size) {
    if (!data || size < kHeaderWords * 4) return false;
    Reader header(data);
    const uint32_t magic = header.word(), version = header.word(), id = header.word(),
                   params = header.word(), programs = header.word(), record = header.word(),
                   hidden = header.word();
    const int32_t current = static_cast<int32_t>(header.word());
    if (magic != kStateMagic || version != kStateVersion ||
        id != static_cast<uint32_t>(info().uniqueId))
        return false;
    if (params > kMostCount || programs > kMostCount || record > kMostCount || hidden > kMostCount)
        return false;
    if (params != static_cast<uint32_t>(numParameters()) ||
        programs != static_cast<uint32_t>(numPrograms()) ||
        record != static_cast<uint32_t>(programRecordSize()) ||
        hidden != static_cast<uint32_t>(hiddenStateSize()))
        return false;
    if (size != stateSize(params, programs, record, hidden) || !isProgram(current)) return false;
    uint32_t stored = 0;
    for (int k = 0; k < 4; ++k) stored |= static_cast<uint32_t>(data[size - 4 + k]) << (8 * k);
    if (stored != fnv1a(data, size - 4)) return false;

    // Everything read and checked before anything changes.
    Reader in(data);
    for (size_t k = 0; k < kHeaderWords; ++k) in.word();
    char currentName[kNameBytes];
    if (!in.name(currentName)) return false;
    std::vector<float> values(params);
    for (float& v : values) v = in.number();
    std::vector<uint32_t> words(hidden);
    for (uint32_t& w : words) w = in.word();
    if (!acceptsHiddenState(words.data())) return false;
    std::vector<char> names(static_cast<size_t>(programs) * kNameBytes);
    std::vector<float> records(static_cast<size_t>(programs) * record);
    if (record > 0)
        for (uint32_t p = 0; p < programs; ++p) {
            if (!in.name(&names[p * kNameBytes])) return false;
            for (uint32_t k = 0; k < record; ++k) records[p * record + k] = in.number();
        }

    if (record > 0)
        for (uint32_t p = 0; p < programs; ++p)
            setProgramRecord(static_cast<int32_t>(p), &records[p * record], &names[p * kNameBytes]);
    setProgram(current);
    setProgramName(currentName);
    // Parameters that read others' settings go last, as a host holding the
    // values as state passes them.
    for (const bool last : {false, true})
        for (uint32_t i = 0; i < params; ++i)
            if (readsOtherParameters(static_cast<int32_t>(i)) == last)
                setParameter(static_cast<int32_t>(i), values[i]);
    setHiddenState(words.data());
    return true;
}

}  // namespace maruvane
