// SPDX-License-Identifier: GPL-2.0-or-later
// Step 4, processing: a host's whole sequence (every block size, frame
// count, sample rate and input, process and processReplacing, in place)
// with guard samples, unwritten outputs, finite output, the control
// register and determinism checked; then whether silence gives nothing.
#include <cstring>
#include <string>
#include <vector>

#include "audio.h"
#include "plugincalls.h"
#include "random.h"
#include "scenario.h"
#include "steps.h"

namespace maruvane::validate {

namespace {

// ---- output from nothing ------------------------------------------------------------

struct NothingTally {
    int checked = 0, stateful = 0, unresponsive = 0;
};

// The outputs of one call of `frames` frames fed `input` on every channel.
std::vector<std::vector<float>> processBlock(const Plugin& p, const std::vector<float>& input,
                                             const char* what) {
    const int32_t frames = static_cast<int32_t>(input.size());
    std::vector<std::vector<float>> in(static_cast<size_t>(std::max(p.numInputs(), 1)), input);
    std::vector<std::vector<float>> out(static_cast<size_t>(std::max(p.numOutputs(), 1)),
                                        std::vector<float>(input.size(), 0.0f));
    std::vector<float*> inPtr, outPtr;
    for (auto& c : in) inPtr.push_back(c.data());
    for (auto& c : out) outPtr.push_back(c.data());
    crumb(0, "%s(%d frames, %s)", canReplace(p) ? "processReplacing" : "process", frames, what);
    if (canReplace(p))
        p.processReplacing(inPtr.data(), outPtr.data(), frames);
    else
        p.process(inPtr.data(), outPtr.data(), frames);
    callReturned(0);
    out.resize(static_cast<size_t>(std::max(p.numOutputs(), 0)));
    return out;
}

bool sameBits(const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b) {
    if (a.size() != b.size()) return false;
    for (size_t c = 0; c < a.size(); ++c)
        if (a[c].size() != b[c].size() ||
            (!a[c].empty() &&
             std::memcmp(a[c].data(), b[c].data(), a[c].size() * sizeof(float)) != 0))
            return false;
    return true;
}

std::vector<float> noiseBlock(Random& random, int32_t frames, InputKind kind = InputKind::Noise) {
    std::vector<float> block(static_cast<size_t>(frames));
    fillInput(block.data(), frames, kind, random);
    return block;
}

// The same sample for a listener: equal bits, or zeros of either sign.
bool sameSample(float a, float b) {
    uint32_t x, y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y || (a == 0.0f && b == 0.0f);
}

// Whether silence gives "nothing": decided per setting from what can be
// seen. A plug-in whose output for a block does not depend on what came
// before (the same noise block gives the same bits after other noise) and
// does follow its input (two different blocks give different output) has
// no state worth the name; for it, silence after loud input and a
// suspend/resume must give what silence gives a fresh instance, the same
// value at every frame. Settings under which the output depends on the
// past, or does not follow the input, are counted and skipped. The noise
// in between lasts a prime number of frames, so that a periodic state (an
// oscillator) does not come back to the same phase by chance.
void checkNothingFromNothing(const PluginLibrary& library, const Context& context, Random& random,
                             NothingTally& tally) {
    constexpr int32_t kFrames = 1024, kBetween = 997;
    const int trials = 2 + context.strictness;
    for (int t = 0; t < trials; ++t) {
        auto a = newEffect(library);
        const Settings settings = randomSettings(*a, random);
        applySettings(*a, settings, kFrames);
        const std::vector<float> n1 = noiseBlock(random, kFrames),
                                 n2 = noiseBlock(random, kBetween);
        const auto o1 = processBlock(*a, n1, "noise block A");
        const auto o2 = processBlock(*a, n2, "noise block B");
        const auto o1Again = processBlock(*a, n1, "noise block A again");
        if (!sameBits(o1, o1Again)) {
            ++tally.stateful;
            continue;
        }
        bool follows = false;  // the two noise blocks give different output
        for (size_t c = 0; c < o1.size() && !follows; ++c)
            follows = std::memcmp(o1[c].data(), o2[c].data(), o2[c].size() * sizeof(float)) != 0;
        if (!follows) {
            ++tally.unresponsive;
            continue;
        }
        processBlock(*a, noiseBlock(random, kFrames, InputKind::Loud), "loud noise");
        dispatchAt(*a, 0, effMainsChanged, 0, 0.0f);
        dispatchAt(*a, 0, effMainsChanged, 1, 0.0f);
        const std::vector<float> silence(kFrames, 0.0f);
        const auto afterLoud =
            processBlock(*a, silence, "silence after loud input and a suspend/resume");
        auto b = newEffect(library);
        applySettings(*b, settings, kFrames);
        const auto fresh = processBlock(*b, silence, "silence on a fresh instance");
        for (size_t c = 0; c < afterLoud.size(); ++c)
            for (size_t i = 0; i < afterLoud[c].size(); ++i) {
                if (!sameSample(afterLoud[c][i], fresh[c][i]) ||
                    !sameSample(fresh[c][i], fresh[c][0])) {
                    convention(
                        "output-from-nothing", true,
                        "output from nothing: with %s, an effect whose output shows no memory of "
                        "earlier "
                        "input gave %s at output %zu frame %zu for silence after loud input and a "
                        "suspend/resume, where a fresh instance gives %s (and %s at frame 0)",
                        settings.describe().c_str(), sampleText(afterLoud[c][i]).c_str(), c, i,
                        sampleText(fresh[c][i]).c_str(), sampleText(fresh[c][0]).c_str());
                    c = afterLoud.size();  // one finding per setting is enough
                    break;
                }
            }
        ++tally.checked;
    }
}

}  // namespace

StepResult stepProcessing(const Context& context) {
    auto library = openLibrary(context);
    std::vector<uint64_t> hashes;
    std::vector<std::string> states;
    ScenarioTotals totals;
    {
        auto plugin = newEffect(*library);
        totals = runScenario(*plugin, context, 4, false, [&](const CallRecord& r) {
            const std::string problem = r.buffers.check(r.call);
            if (!problem.empty())
                failStep("%s, %s: %s", r.call.describe().c_str(), r.state.c_str(), problem.c_str());
            if (r.controlAfter != r.controlBefore)
                failStep(
                    "%s, %s: changed the floating-point control register from 0x%04X to 0x%04X and "
                    "left it so",
                    r.call.describe().c_str(), r.state.c_str(), r.controlBefore, r.controlAfter);
            std::string where;
            if (r.clean && !r.buffers.outputsFinite(r.call, where))
                failStep("%s, %s: %s from finite input (the effect had seen finite input only)",
                         r.call.describe().c_str(), r.state.c_str(), where.c_str());
            hashes.push_back(r.buffers.outputHash(r.call));
            states.push_back(r.call.describe() + ", " + r.state);
        });
    }
    // The same seed on a fresh instance gives the same bits.
    {
        auto plugin = newEffect(*library);
        size_t k = 0;
        runScenario(*plugin, context, 4, false, [&](const CallRecord& r) {
            if (k >= hashes.size() || r.buffers.outputHash(r.call) != hashes[k])
                failStep(
                    "not deterministic: the same calls on a second fresh instance gave other "
                    "output bits, "
                    "first at %s",
                    k < states.size() ? states[k].c_str() : r.state.c_str());
            ++k;
        });
    }
    Random random = Random(context.seed).fork(40);
    NothingTally tally;
    checkNothingFromNothing(*library, context, random, tally);
    std::string nothing;
    const int trials = tally.checked + tally.stateful + tally.unresponsive;
    if (tally.checked > 0)
        nothing = format(
            "silence gives what it gives a fresh instance under %d of %d random settings "
            "(others: %d with memory of earlier input, %d not following the input)",
            tally.checked, trials, tally.stateful, tally.unresponsive);
    else
        nothing = format(
            "no-output-from-nothing check skipped: under all %d random settings the output "
            "depended "
            "on earlier input (%d) or did not follow the input (%d), so the plug-in keeps state",
            trials, tally.stateful, tally.unresponsive);
    return {Outcome::Pass, format("%ld calls, %lld frames (block sizes to %d, 0 and negative "
                                  "counts, sample rates 8000 to 384000, "
                                  "suspend/resume, process and processReplacing, in place, "
                                  "silence, noise, denormals, +-inf, NaN): "
                                  "guards intact, inputs untouched, every output written, finite "
                                  "from finite input, control "
                                  "register kept, same bits from a fresh instance; %s",
                                  totals.calls, totals.frames, kMaxBlock, nothing.c_str())};
}

}  // namespace maruvane::validate
