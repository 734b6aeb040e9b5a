// SPDX-License-Identifier: GPL-2.0-or-later
// Step 1, load and unload: main for a host that does not speak VST 2,
// hundreds of instances opened and closed (bursts of several alive at once),
// the record checked each time, leaks measured, the library unloaded and
// loaded again.
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <vector>

#include "plugincalls.h"
#include "random.h"
#include "rtmonitor.h"
#include "steps.h"

namespace maruvane::validate {

namespace {

intptr_t VSTCALLBACK zeroHost(AEffect*, int32_t, int32_t, intptr_t, void*, float) { return 0; }

constexpr int32_t kKnownFlags = 1 | 2 | 4 | 8 | 16 | 32 | 256 | 512 | 1024 | 2048 | 4096;
constexpr int32_t kFlagDoubleReplacing = 4096;

// Empty when the record is one a host can use: the mark, the entry points
// it calls and counts it can allocate for. Anything else crashes hosts.
std::string recordFault(const AEffect* e) {
    if (e->magic != kEffectMagic)
        return format("magic is 0x%08X, not VstP", static_cast<unsigned>(e->magic));
    if (!e->dispatcher || !e->process || !e->setParameter || !e->getParameter)
        return "an entry point (dispatcher, process, setParameter or getParameter) is null";
    if ((e->flags & effFlagsCanReplacing) && !e->processReplacing)
        return "declares replacing processing but processReplacing is null";
    if (e->numPrograms < 0 || e->numPrograms > 100000)
        return format("numPrograms is %d", e->numPrograms);
    if (e->numParams < 0 || e->numParams > 100000) return format("numParams is %d", e->numParams);
    if (e->numInputs < 0 || e->numInputs > 256) return format("numInputs is %d", e->numInputs);
    if (e->numOutputs < 0 || e->numOutputs > 256) return format("numOutputs is %d", e->numOutputs);
    return {};
}

// Empty when the record keeps VST 2's conventions and declares what `first`
// declared.
std::string recordProblem(const AEffect* e, const AEffect* first) {
    if (e->flags & ~kKnownFlags)
        return format("flags 0x%X hold bits VST 2 does not define",
                      static_cast<unsigned>(e->flags));
    if (e->initialDelay < 0) return format("initialDelay is %d", e->initialDelay);
    if (!std::isfinite(e->ioRatio)) return "ioRatio is not a finite number";
    if (e->uniqueID == 0)
        return "uniqueID is 0 (hosts tell plug-ins and their settings apart by it)";
    if (e->user) return "the host's user field is not null";
    if (e->reservedSlot && !(e->flags & kFlagDoubleReplacing))
        return "the slot after processReplacing is set without the double-precision flag";
    for (size_t i = 0; i < sizeof e->future; ++i)
        if (e->future[i])
            return format("reserved byte %zu at the end of the record is not zero", i);
    if (first) {
        const bool same =
            e->numPrograms == first->numPrograms && e->numParams == first->numParams &&
            e->numInputs == first->numInputs && e->numOutputs == first->numOutputs &&
            e->flags == first->flags && e->initialDelay == first->initialDelay &&
            e->uniqueID == first->uniqueID && e->version == first->version &&
            e->realQualities == first->realQualities && e->offQualities == first->offQualities &&
            std::memcmp(&e->ioRatio, &first->ioRatio, sizeof e->ioRatio) == 0;
        if (!same) return "declares other counts, flags, IDs or ratios than the first instance";
    }
    return {};
}

AEffect* mainTraced(const PluginLibrary& library, audioMasterCallback host, const char* what,
                    int cycle) {
    crumb(0, "main(%s), cycle %d", what, cycle);
    AEffect* e = library.mainProc()(host);
    callReturned(0);
    return e;
}

void closeTraced(AEffect* e, int cycle) {
    crumb(0, "dispatcher(effClose (1)), cycle %d", cycle);
    e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
    callReturned(0);
}

AEffect* openChecked(const PluginLibrary& library, const AEffect* first, int cycle) {
    AEffect* e =
        mainTraced(library, standardHost, "host answering 2400 to audioMasterVersion", cycle);
    if (!e) failStep("%s returned no effect on cycle %d", library.entryName(), cycle);
    const std::string fault = recordFault(e);
    if (!fault.empty()) {
        // The rejected instance is still closed as the step ends, where its
        // record leads to a dispatcher, so that the memory it holds is not
        // taken for a leak of the plug-in's (the failure keeps main as its call).
        struct CloseOnFailure {
            AEffect* e;
            int cycle;
            ~CloseOnFailure() {
                if (e->magic == kEffectMagic && e->dispatcher) closeTraced(e, cycle);
            }
        } closing{e, cycle};
        failStep("record from %s on cycle %d: %s", library.entryName(), cycle, fault.c_str());
    }
    const std::string problem = recordProblem(e, first);
    if (!problem.empty())
        convention("record", true, "record from %s on cycle %d: %s", library.entryName(), cycle,
                   problem.c_str());
    return e;
}

// What a host does with an instance between opening and closing it: any
// prefix of open, rate and size, resume, a block, with or without suspend.
void exercise(AEffect* e, Random& random, std::vector<std::vector<float>>& audio, int cycle) {
    if (random.chance(0.9)) {
        crumb(0, "dispatcher(effOpen (0)), cycle %d", cycle);
        e->dispatcher(e, effOpen, 0, 0, nullptr, 0.0f);
    }
    if (random.chance(0.5)) {
        crumb(0, "dispatcher(effSetSampleRate (10), opt 48000), cycle %d", cycle);
        e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, 48000.0f);
        crumb(0, "dispatcher(effSetBlockSize (11), value 64), cycle %d", cycle);
        e->dispatcher(e, effSetBlockSize, 0, 64, nullptr, 0.0f);
    }
    if (random.chance(0.5)) {
        crumb(0, "dispatcher(effMainsChanged (12), value 1), cycle %d", cycle);
        e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0.0f);
        if (random.chance(0.5)) {
            std::vector<float*> in, out;
            for (int32_t c = 0; c < std::max(e->numInputs, 1); ++c) in.push_back(audio[0].data());
            for (int32_t c = 0; c < std::max(e->numOutputs, 1); ++c)
                out.push_back(audio[1 + (c % 2)].data());
            std::fill(audio[0].begin(), audio[0].end(), 0.25f);
            crumb(0, "processReplacing(64 frames), cycle %d", cycle);
            if ((e->flags & effFlagsCanReplacing) && e->processReplacing)
                e->processReplacing(e, in.data(), out.data(), 64);
            else
                e->process(e, in.data(), out.data(), 64);
        }
        if (random.chance(0.5)) {  // else closed while running
            crumb(0, "dispatcher(effMainsChanged (12), value 0), cycle %d", cycle);
            e->dispatcher(e, effMainsChanged, 0, 0, nullptr, 0.0f);
        }
    }
    callReturned(0);
}

}  // namespace

StepResult stepLoad(const Context& context) {
    Random random = Random(context.seed).fork(1);
    RtMonitor& monitor = RtMonitor::instance();
    auto library = openLibrary(context);

    // A host that does not speak VST 2 gets nothing, and nothing is left behind.
    int64_t before = 0, after = 0;
    const bool measured = monitor.liveBytes(before);
    bool measuredZero = measured;
    for (int i = 0; i < 3; ++i) {
        AEffect* e = mainTraced(*library, zeroHost, "host answering 0 to audioMasterVersion", i);
        if (e) {
            convention("version-zero-host", true,
                       "%s returned an effect to a host that answered 0 to audioMasterVersion "
                       "(expected null)",
                       library->entryName());
            closeTraced(e, i);
            measuredZero = false;
        }
    }
    if (measuredZero && monitor.liveBytes(after) && after != before)
        failStep("main left %" PRId64
                 " bytes allocated for a host that answered 0 to audioMasterVersion",
                 after - before);

    // Instances opened and closed one after another, in bursts of several
    // alive at once, each used a little as hosts do.
    std::vector<std::vector<float>> audio(3, std::vector<float>(64));
    std::vector<AEffect*> burst;
    burst.reserve(8);
    AEffect first{};
    {
        AEffect* e = openChecked(*library, nullptr, 0);
        first = *e;
        closeTraced(e, 0);
    }
    const int cycles = 100 * context.strictness;
    const int warmUp = 5;
    int64_t mark = 0, middle = 0, end = 0;
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        if (cycle == warmUp && measured) monitor.liveBytes(mark);
        if (cycle == (cycles + warmUp) / 2 && measured) monitor.liveBytes(middle);
        if (cycle % 100 == 50) {
            for (int k = 0; k < 8; ++k) {
                burst.push_back(openChecked(*library, &first, cycle));
                exercise(burst.back(), random, audio, cycle);
            }
            while (!burst.empty()) {
                const size_t k = random.below(static_cast<uint32_t>(burst.size()));
                closeTraced(burst[k], cycle);
                burst.erase(burst.begin() + static_cast<std::ptrdiff_t>(k));
            }
            continue;
        }
        AEffect* e = openChecked(*library, &first, cycle);
        exercise(e, random, audio, cycle);
        closeTraced(e, cycle);
    }
    const bool endMeasured = measured && monitor.liveBytes(end);
    std::string leakText = "leaks not measured: " + monitor.description();
    if (endMeasured) {
        // One-time allocations (tables, planners) may happen in the first
        // half; a leak keeps growing in the second.
        if (end > mark && end > middle)
            failStep("%" PRId64 " bytes were not freed over %d open/close cycles (about %" PRId64
                     " bytes per cycle; %" PRId64 " in the second half alone)",
                     end - mark, cycles - warmUp, (end - mark) / (cycles - warmUp), end - middle);
        leakText = "nothing leaked";
    }

    // The library itself unloaded and loaded again, with an instance each time.
    const int loads = context.strictness + 1;
    for (int i = 0; i < loads; ++i) {
        library.reset();
        crumb(0, "unloading and loading the library again (load %d)", i + 2);
        library = openLibrary(context);
        AEffect* e = openChecked(*library, &first, cycles + i + 1);
        exercise(e, random, audio, cycles + i + 1);
        closeTraced(e, cycles + i + 1);
    }
    return {Outcome::Pass, format("null for a host answering 0; %d instances opened and closed "
                                  "(with bursts of 8 alive at once), "
                                  "%d library loads, record sound each time; %s",
                                  cycles + 1, loads + 1, leakText.c_str())};
}

}  // namespace maruvane::validate
