// SPDX-License-Identifier: GPL-2.0-or-later
// A host's processing sequence, as the processing and real-time steps
// drive it: sample rates, block sizes, frame counts and inputs of every
// kind, with settings changed in between.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "audio.h"
#include "loader.h"
#include "plugincalls.h"
#include "random.h"
#include "rtmonitor.h"
#include "step.h"

namespace maruvane::validate {

// The largest block the sequence declares.
constexpr int32_t kMaxBlock = 8192;

// A sample rate or block size a host may declare.
float pickSampleRate(Random& random);
int32_t pickBlockSize(Random& random);
// What a call is fed: finite kinds, and with nonFinite also +-inf and NaN.
InputKind pickKind(Random& random, bool nonFinite);

// One processing call and what surrounded it.
struct CallRecord {
    const Call& call;
    AudioBuffers& buffers;
    const std::string& state;  // host state and position in the sequence
    bool clean;                // the effect has seen finite input only, and so has this call
    uint32_t controlBefore, controlAfter;
    const RtCounts& counts;
};

struct ScenarioTotals {
    long calls = 0;
    long long frames = 0;
};

// The host's sequence for a seed: segments of suspend, sample rate, block
// size, program and parameter changes and resume, each followed by
// processing calls of every size and kind, with more parameter changes in
// between. Non-finite input comes only in the last part, so most calls can
// be checked for finite output. `after` sees every call.
ScenarioTotals runScenario(const Plugin& p, const Context& context, uint64_t tag,
                           bool countRealTime, const std::function<void(const CallRecord&)>& after);

// Random settings, applied the same way to each instance.
struct Settings {
    int32_t program = -1;
    std::vector<float> values;
    float rate = 44100.0f;
    std::string describe() const {
        std::string text = format("sample rate %s", floatText(rate).c_str());
        if (program >= 0) text += format(", program %d", program);
        text += ", parameters";
        for (float v : values) text += " " + floatText(v);
        return text;
    }
};

Settings randomSettings(const Plugin& p, Random& random);
// Opens the effect, applies s with block size `block` and resumes it.
void applySettings(const Plugin& p, const Settings& s, int32_t block);

}  // namespace maruvane::validate
