// SPDX-License-Identifier: GPL-2.0-or-later
#include "audio.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "bits.h"
#include "plugincalls.h"
#include "step.h"

namespace maruvane::validate {

namespace {

constexpr uint32_t kGuardBits = 0x7FA5A5A5u;      // a signalling NaN no arithmetic produces
constexpr uint32_t kUnwrittenBits = 0x7FB1B1B1u;  // another one, marks outputs not yet written

using maruvane::bitsOf;
using maruvane::fromBits;

float noiseSample(Random& random, float amplitude) {
    return static_cast<float>((random.unit() * 2.0 - 1.0) * static_cast<double>(amplitude));
}

}  // namespace

bool isFinite(InputKind kind) { return static_cast<int>(kind) < kFiniteKinds; }

const char* kindName(InputKind kind) {
    switch (kind) {
        case InputKind::Silence:
            return "silence";
        case InputKind::Noise:
            return "full-scale noise";
        case InputKind::Square:
            return "full-scale square wave";
        case InputKind::Sine:
            return "sine";
        case InputKind::Impulse:
            return "impulse";
        case InputKind::Constant:
            return "constant 1.0";
        case InputKind::Denormals:
            return "denormals";
        case InputKind::Tiny:
            return "noise at 1e-30";
        case InputKind::Loud:
            return "noise at +-8 (beyond full scale)";
        case InputKind::NoiseWithInfinities:
            return "noise with +-inf";
        case InputKind::NoiseWithNaN:
            return "noise with NaN";
        case InputKind::AllNaN:
            return "NaN";
        case InputKind::Infinities:
            return "+-inf";
    }
    return "?";
}

void fillInput(float* out, int32_t frames, InputKind kind, Random& random) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    switch (kind) {
        case InputKind::Silence:
            for (int32_t i = 0; i < frames; ++i) out[i] = 0.0f;
            break;
        case InputKind::Noise:
            for (int32_t i = 0; i < frames; ++i) out[i] = noiseSample(random, 1.0f);
            break;
        case InputKind::Square: {
            const int32_t half = random.range(1, 200);
            for (int32_t i = 0; i < frames; ++i) out[i] = (i / half) % 2 ? -1.0f : 1.0f;
            break;
        }
        case InputKind::Sine: {
            const double step = 2.0 * 3.14159265358979323846 * (0.0001 + 0.4 * random.unit());
            const double phase = random.unit() * 6.283185307179586;
            for (int32_t i = 0; i < frames; ++i)
                out[i] = static_cast<float>(0.7 * std::sin(phase + step * i));
            break;
        }
        case InputKind::Impulse:
            for (int32_t i = 0; i < frames; ++i) out[i] = 0.0f;
            if (frames > 0) out[random.below(static_cast<uint32_t>(frames))] = 1.0f;
            break;
        case InputKind::Constant:
            for (int32_t i = 0; i < frames; ++i) out[i] = 1.0f;
            break;
        case InputKind::Denormals:
            for (int32_t i = 0; i < frames; ++i) {
                const uint32_t bits = 1u + random.below(0x007FFFFFu);  // subnormal magnitudes
                out[i] = fromBits(random.chance(0.5) ? bits | 0x80000000u : bits);
            }
            break;
        case InputKind::Tiny:
            for (int32_t i = 0; i < frames; ++i) out[i] = noiseSample(random, 1e-30f);
            break;
        case InputKind::Loud:
            for (int32_t i = 0; i < frames; ++i) out[i] = noiseSample(random, 8.0f);
            break;
        case InputKind::NoiseWithInfinities:
            for (int32_t i = 0; i < frames; ++i)
                out[i] = random.chance(0.02) ? (random.chance(0.5) ? inf : -inf)
                                             : noiseSample(random, 1.0f);
            break;
        case InputKind::NoiseWithNaN:
            for (int32_t i = 0; i < frames; ++i)
                out[i] = random.chance(0.02) ? nan : noiseSample(random, 1.0f);
            break;
        case InputKind::AllNaN:
            for (int32_t i = 0; i < frames; ++i) out[i] = random.chance(0.5) ? nan : -nan;
            break;
        case InputKind::Infinities:
            for (int32_t i = 0; i < frames; ++i) out[i] = random.chance(0.5) ? inf : -inf;
            break;
    }
}

std::string Call::describe() const {
    return format("%s(%d frames, %s%s, buffers at +%d samples)",
                  replacing ? "processReplacing" : "process", frames, kindName(kind),
                  inPlace ? ", in place" : "", offset);
}

AudioBuffers::AudioBuffers(int32_t inputs, int32_t outputs, int32_t maxFrames)
    : ins_(inputs), outs_(outputs), max_(maxFrames) {
    const size_t size = static_cast<size_t>(2 * kGuard + kMaxOffset + maxFrames);
    const size_t inCount = static_cast<size_t>(std::max(inputs, 1));
    const size_t outCount = static_cast<size_t>(std::max(outputs, 1));
    in_.assign(inCount, std::vector<float>(size));
    out_.assign(outCount, std::vector<float>(size));
    inCopy_.assign(inCount, std::vector<float>(static_cast<size_t>(maxFrames)));
    inputPointers_.assign(inCount, nullptr);
    outputPointers_.assign(outCount, nullptr);
}

void AudioBuffers::prepare(const Call& call, Random& random) {
    const int32_t n = std::max(call.frames, 0);
    const size_t start = static_cast<size_t>(kGuard + call.offset);
    const float guard = fromBits(kGuardBits);
    for (size_t c = 0; c < in_.size(); ++c) {
        std::fill(in_[c].begin(), in_[c].end(), guard);
        fillInput(in_[c].data() + start, n, call.kind, random);
        std::copy(in_[c].begin() + static_cast<std::ptrdiff_t>(start),
                  in_[c].begin() + static_cast<std::ptrdiff_t>(start) + n, inCopy_[c].begin());
        inputPointers_[c] = in_[c].data() + start;
    }
    for (size_t c = 0; c < out_.size(); ++c) {
        if (call.inPlace && static_cast<int32_t>(c) < ins_) {
            outputPointers_[c] = inputPointers_[c];
            continue;
        }
        std::fill(out_[c].begin(), out_[c].end(), guard);
        float* area = out_[c].data() + start;
        for (int32_t i = 0; i < n; ++i)
            area[i] = call.replacing ? fromBits(kUnwrittenBits) : noiseSample(random, 0.5f);
        outputPointers_[c] = area;
    }
}

namespace {

// The first guard sample that changed around [start, start + n) of buffer.
std::string guardProblem(const std::vector<float>& buffer, size_t start, int32_t n,
                         const char* what, size_t channel) {
    for (size_t i = start + static_cast<size_t>(n); i < buffer.size(); ++i)
        if (bitsOf(buffer[i]) != kGuardBits)
            return format("wrote %s %zu at frame %zu, past the end of the block (now %s)", what,
                          channel, i - start, sampleText(buffer[i]).c_str());
    for (size_t i = start; i-- > 0;)
        if (bitsOf(buffer[i]) != kGuardBits)
            return format("wrote %s %zu at frame -%zu, before the start of the block (now %s)",
                          what, channel, start - i, sampleText(buffer[i]).c_str());
    return {};
}

}  // namespace

std::string AudioBuffers::check(const Call& call) const {
    const int32_t n = std::max(call.frames, 0);
    const size_t start = static_cast<size_t>(kGuard + call.offset);
    for (size_t c = 0; c < in_.size(); ++c) {
        const bool inPlace = call.inPlace && static_cast<int32_t>(c) < outs_;
        std::string problem = guardProblem(in_[c], start, n, "input", c);
        if (!problem.empty()) return problem;
        if (inPlace) continue;
        for (int32_t i = 0; i < n; ++i)
            if (bitsOf(in_[c][start + static_cast<size_t>(i)]) !=
                bitsOf(inCopy_[c][static_cast<size_t>(i)]))
                return format("changed input %zu at frame %d (from %s to %s)", c, i,
                              sampleText(inCopy_[c][static_cast<size_t>(i)]).c_str(),
                              sampleText(in_[c][start + static_cast<size_t>(i)]).c_str());
    }
    for (size_t c = 0; c < static_cast<size_t>(outs_); ++c) {
        if (call.inPlace && static_cast<int32_t>(c) < ins_) continue;
        std::string problem = guardProblem(out_[c], start, n, "output", c);
        if (!problem.empty()) return problem;
        if (!call.replacing) continue;
        for (int32_t i = 0; i < n; ++i)
            if (bitsOf(out_[c][start + static_cast<size_t>(i)]) == kUnwrittenBits)
                return format(
                    "left output %zu unwritten from frame %d on (processReplacing must write every "
                    "sample)",
                    c, i);
    }
    return {};
}

bool AudioBuffers::outputsFinite(const Call& call, std::string& where) const {
    for (int32_t c = 0; c < outs_; ++c) {
        const float* out = outputPointers_[static_cast<size_t>(c)];
        for (int32_t i = 0; i < call.frames; ++i)
            if (!std::isfinite(out[i])) {
                where = format("output %d frame %d is %s", c, i, sampleText(out[i]).c_str());
                return false;
            }
    }
    return true;
}

std::string AudioBuffers::checkFinite(const Call& call) const {
    std::string problem = check(call);
    if (problem.empty() && !outputsFinite(call, problem)) problem += " from finite input";
    return problem;
}

uint64_t AudioBuffers::outputHash(const Call& call) const {
    uint64_t hash = 0xCBF29CE484222325ull;
    for (int32_t c = 0; c < outs_; ++c) {
        const float* out = outputPointers_[static_cast<size_t>(c)];
        for (int32_t i = 0; i < call.frames; ++i) {
            hash ^= bitsOf(out[i]);
            hash *= 0x100000001B3ull;
        }
    }
    return hash;
}

void runCall(const Plugin& plugin, AudioBuffers& buffers, const Call& call, RtCounts* counts,
             int slot, const char* context) {
    crumb(slot, "%s%s%s", call.describe().c_str(), *context ? ", " : "", context);
    RtMonitor& monitor = RtMonitor::instance();
    AEffect* e = plugin.effect();
    AEffectProcessProc entry = call.replacing ? e->processReplacing : e->process;
    float** in = buffers.inputs();
    float** out = buffers.outputs();
    if (counts) {
        monitor.begin();
        entry(e, in, out, call.frames);
        *counts = monitor.end();
    } else {
        entry(e, in, out, call.frames);
    }
    callReturned(slot);
}

bool canReplace(const Plugin& p) {
    return (p.effect()->flags & effFlagsCanReplacing) && p.effect()->processReplacing;
}

}  // namespace maruvane::validate
