// SPDX-License-Identifier: GPL-2.0-or-later
// Step 7, denormals: silence right after loud input, timed against the
// loud input and watched through the processor's denormal flag.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "audio.h"
#include "floatflags.h"
#include "plugincalls.h"
#include "random.h"
#include "rtmonitor.h"
#include "scenario.h"
#include "steps.h"

namespace maruvane::validate {

namespace {

constexpr int32_t kDenormalBlock = 256, kDenormalWindow = 4096, kDenormalRate = 44100;
constexpr int kDenormalWindows = kDenormalRate / kDenormalWindow;  // about a second

// Both ways of seeing denormals (the timing on processors where they are slow,
// the processor's flag where it can be read) open their finding with the same
// words, whichever of them comes first on a given processor.
constexpr const char* kDenormalFinding =
    "denormal numbers on the audio path in silence after loud input";

// One run on a fresh instance: a quarter second of loud noise, then about
// a second of `second` input, timed per window of kDenormalWindow frames;
// each window's time goes into `best` where it is lower. Returns the first
// window in which the processor saw a denormal operand, or -1.
int timeWindows(const PluginLibrary& library, const std::function<void(const Plugin&)>& settle,
                InputKind second, const std::vector<float>& loud, const std::vector<float>& quiet,
                std::vector<double>& best) {
    constexpr int kLeadBlocks = kDenormalRate / 4 / kDenormalBlock;
    constexpr int kSourceBlocks = 64;
    auto p = newEffect(library);
    settle(*p);
    std::vector<std::vector<float>> out(static_cast<size_t>(std::max(p->numOutputs(), 1)),
                                        std::vector<float>(kDenormalBlock));
    std::vector<float*> inPtr, outPtr;
    for (auto& c : out) outPtr.push_back(c.data());
    const bool replacing = canReplace(*p);
    auto run = [&](const std::vector<float>& source, int block) {
        inPtr.assign(static_cast<size_t>(std::max(p->numInputs(), 1)),
                     const_cast<float*>(source.data()) + (block % kSourceBlocks) * kDenormalBlock);
        if (replacing)
            p->processReplacing(inPtr.data(), outPtr.data(), kDenormalBlock);
        else
            p->process(inPtr.data(), outPtr.data(), kDenormalBlock);
    };
    crumb(0, "processReplacing(%d frames, loud noise) before the timed second", kDenormalBlock);
    for (int b = 0; b < kLeadBlocks; ++b) run(loud, b);
    crumb(0, "processReplacing(%d frames, %s) in the timed second after loud input", kDenormalBlock,
          kindName(second));
    const std::vector<float>& source = second == InputKind::Noise ? loud : quiet;
    constexpr int kBlocksPerWindow = kDenormalWindow / kDenormalBlock;
    int denormalWindow = -1;
    clearFloatFlags();
    for (int w = 0; w < kDenormalWindows; ++w) {
        const auto start = std::chrono::steady_clock::now();
        for (int b = 0; b < kBlocksPerWindow; ++b)
            run(source, kLeadBlocks + w * kBlocksPerWindow + b);
        best[static_cast<size_t>(w)] = std::min(best[static_cast<size_t>(w)], secondsSince(start));
        if (denormalWindow < 0 && denormalOperandSeen()) denormalWindow = w;
    }
    callReturned(0);
    return denormalWindow;
}

}  // namespace

StepResult stepDenormals(const Context& context) {
    // Timings under sanitizers say nothing about the plain build; the
    // processor's denormal flag still does.
    const bool timed = !sanitizedBuild();
    if (!timed && !floatFlagsReadable())
        return {Outcome::Skip, "timings under sanitizers say nothing about the plain build"};
    auto library = openLibrary(context);
    Random random = Random(context.seed).fork(7);
    const int repeats = 3 + context.strictness / 2;

    struct Case {
        std::string name;
        std::function<void(const Plugin&)> settle;
    };
    std::vector<Case> cases;
    auto base = [](const Plugin& p) {
        p.dispatch(effOpen);
        p.dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
        p.dispatch(effSetBlockSize, 0, 256);
    };
    auto resume = [](const Plugin& p) { p.dispatch(effMainsChanged, 0, 1); };
    cases.push_back({"the settings after construction", [=](const Plugin& p) {
                         base(p);
                         resume(p);
                     }});
    int32_t programs = 0;
    {
        auto probe = newEffect(*library);
        programs = std::min(probe->numPrograms(), 8);
        for (int k = 0; k < context.strictness / 3; ++k) {
            // Host values that are themselves denormal would put denormals on
            // the audio path whatever the input; this step is about the input.
            Settings s = randomSettings(*probe, random);
            for (float& v : s.values)
                if (v != 0.0f && std::fabs(v) < std::numeric_limits<float>::min()) v = 0.0f;
            cases.push_back({"random settings (" + s.describe() + ")", [=](const Plugin& p) {
                                 base(p);
                                 p.dispatch(effSetSampleRate, 0, 0, nullptr, s.rate);
                                 if (s.program >= 0) p.dispatch(effSetProgram, 0, s.program);
                                 for (size_t i = 0; i < s.values.size(); ++i)
                                     p.setParameter(static_cast<int32_t>(i), s.values[i]);
                                 resume(p);
                             }});
        }
    }
    for (int32_t program = 1; program < programs; ++program)
        cases.push_back({format("program %d", program), [=](const Plugin& p) {
                             base(p);
                             p.dispatch(effSetProgram, 0, program);
                             resume(p);
                         }});

    double worst = 0.0;
    std::string worstCase;
    uint64_t caseNumber = 0;
    for (const Case& c : cases) {
        Random timing = random.fork(++caseNumber);
        // Both inputs take turns, so a busy moment of the machine hits both
        // alike; the best time of each window counts.
        std::vector<float> loudInput(kDenormalBlock * 64), quietInput(kDenormalBlock * 64);
        fillInput(loudInput.data(), static_cast<int32_t>(loudInput.size()), InputKind::Noise,
                  timing);
        fillInput(quietInput.data(), static_cast<int32_t>(quietInput.size()), InputKind::Silence,
                  timing);
        std::vector<double> loud(kDenormalWindows, 1e30), silent(kDenormalWindows, 1e30);
        int denormalWindow = -1;
        for (int r = 0; r < repeats; ++r) {
            timeWindows(*library, c.settle, InputKind::Noise, loudInput, quietInput, loud);
            const int seen =
                timeWindows(*library, c.settle, InputKind::Silence, loudInput, quietInput, silent);
            if (denormalWindow < 0) denormalWindow = seen;
        }
        for (size_t w = 0; w < loud.size(); ++w) {
            const double ratio = silent[w] / std::max(loud[w], 1e-9);
            if (ratio > worst) {
                worst = ratio;
                worstCase = format("%s, frames %zu to %zu after the switch", c.name.c_str(),
                                   w * kDenormalWindow, (w + 1) * kDenormalWindow - 1);
            }
            // Denormal arithmetic costs tens of nanoseconds per operation; an
            // excess below a nanosecond per frame is the timer, not them.
            const double excessPerFrame = (silent[w] - loud[w]) / kDenormalWindow;
            if (timed && ratio > 2.0 && excessPerFrame > 1e-9)
                convention("denormal-cost", true,
                           "%s: the silence right after it costs %.1fx the loud input (%s, frames "
                           "%zu to %zu after the switch; %.0f us against %.0f us per %d frames)",
                           kDenormalFinding, ratio, c.name.c_str(), w * kDenormalWindow,
                           (w + 1) * kDenormalWindow - 1, silent[w] * 1e6, loud[w] * 1e6,
                           kDenormalWindow);
        }
        // Some processors compute with denormals at nearly full speed, so the
        // timing above cannot see them there; the processor's flag can.
        if (denormalWindow >= 0) {
            const size_t w = static_cast<size_t>(denormalWindow);
            convention("denormal-cost", true,
                       "%s (%s, frames %zu to %zu after the switch: the processor's "
                       "denormal-operand flag rose); this processor costs them %.1fx the loud "
                       "input there, processors without fast denormals many times more",
                       kDenormalFinding, c.name.c_str(), w * kDenormalWindow,
                       (w + 1) * kDenormalWindow - 1, silent[w] / std::max(loud[w], 1e-9));
        }
    }
    const std::string flags = floatFlagsReadable() ? "no denormal operand on the audio path" : "";
    if (!timed)
        return {
            Outcome::Pass,
            format("%s in silence after loud input (%zu settings); the cost is not judged under "
                   "sanitizers",
                   flags.c_str(), cases.size())};
    return {
        Outcome::Pass,
        format("silence right after loud input costs at most %.2fx the loud input (%zu settings, "
               "best of %d runs per 4096-frame window; worst: %s)%s%s",
               worst, cases.size(), repeats, worstCase.c_str(), flags.empty() ? "" : "; ",
               flags.c_str())};
}

}  // namespace maruvane::validate
