// SPDX-License-Identifier: GPL-2.0-or-later
// Processing calls as the validator makes them: what the inputs are fed,
// buffers with guard samples on both sides, and the call itself, recorded
// and (on request) counted by the real-time monitor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "loader.h"
#include "random.h"
#include "rtmonitor.h"

namespace maruvane::validate {

// What a processing call is fed.
// clang-format off
enum class InputKind {
    Silence, Noise, Square, Sine, Impulse, Constant, Denormals, Tiny, Loud,  // finite
    NoiseWithInfinities, NoiseWithNaN, AllNaN, Infinities                   // not finite
};
// clang-format on
constexpr int kFiniteKinds = 9;
constexpr int kAllKinds = 13;
bool isFinite(InputKind kind);
const char* kindName(InputKind kind);
void fillInput(float* out, int32_t frames, InputKind kind, Random& random);

// One processing call as the validator makes it.
struct Call {
    bool replacing = true;  // processReplacing, else process (adds to the outputs)
    int32_t frames = 0;
    int32_t offset = 0;  // samples from an aligned start, 0..15
    InputKind kind = InputKind::Noise;
    bool inPlace = false;  // outputs are the input buffers
    std::string describe() const;
};

// Sample buffers for the plug-in's channels with guard samples on both
// sides. Before a call the output area holds a marker (processReplacing) or
// random samples (process); afterwards the guards, the inputs and, for
// processReplacing, every output sample are checked.
class AudioBuffers {
public:
    static constexpr int32_t kGuard = 32;
    static constexpr int32_t kMaxOffset = 15;

    AudioBuffers(int32_t inputs, int32_t outputs, int32_t maxFrames);
    // Lays out and fills the buffers for call (frames <= maxFrames).
    void prepare(const Call& call, Random& random);
    float** inputs() { return inputPointers_.data(); }
    float** outputs() { return outputPointers_.data(); }
    // Empty when the call kept to its buffers; otherwise the first problem.
    std::string check(const Call& call) const;
    // The output samples of channel c for the last prepared call.
    const float* output(int32_t c) const { return outputPointers_[static_cast<size_t>(c)]; }
    int32_t numOutputs() const { return outs_; }
    bool outputsFinite(const Call& call, std::string& where) const;
    // Empty when the call kept to its buffers and its output is finite;
    // otherwise the first problem ("... from finite input" for the output).
    std::string checkFinite(const Call& call) const;
    uint64_t outputHash(const Call& call) const;

private:
    int32_t ins_, outs_, max_;
    std::vector<std::vector<float>> in_, out_;  // guard + offset + frames + guard
    std::vector<std::vector<float>> inCopy_;    // input as generated
    std::vector<float*> inputPointers_, outputPointers_;
    std::vector<float*> inputBase_, outputBase_;  // start of each area (after the front guard)
};

// Calls the plug-in's processing entry for call, recorded in crumb slot
// `slot`; with `counts` set, the real-time monitor counts what it calls.
// `context` is added to the record (what led up to the call).
void runCall(const Plugin& plugin, AudioBuffers& buffers, const Call& call, RtCounts* counts,
             int slot = 0, const char* context = "");

// Whether the plug-in declares processReplacing and has it.
bool canReplace(const Plugin& p);

}  // namespace maruvane::validate
