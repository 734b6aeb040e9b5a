// SPDX-License-Identifier: GPL-2.0-or-later
#include "vst3plugin.h"

#include <cmath>
#include <cstring>
#include <new>

#include "utf16.h"
#include "valuetext.h"

namespace maruvane::vst3 {

namespace {

// The most parameter queues one block's changes are read from; a host has
// no reason to send more than one per parameter.
constexpr int32_t kMaxQueues = 64;
// The longest block and the fastest rate a host may set up.
constexpr int32_t kMaxBlockAccepted = 1 << 20;

bool equalId(const TUID a, const Uid& b) { return sameUid(a, b.bytes); }

uint32_t fnv1a(const char* text) {
    uint32_t hash = 2166136261u;
    for (; text && *text; ++text) {
        hash ^= static_cast<unsigned char>(*text);
        hash *= 16777619u;
    }
    return hash;
}

void putWord(uint8_t* at, uint32_t word) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(word >> (8 * i));
}
uint32_t getWord(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
           static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

FUnknown* factoryContext = nullptr;

// The host's run loop, with a reference, where context offers one.
IRunLoop* runLoopOf(FUnknown* context) {
    void* loop = nullptr;
    if (!context || context->queryInterface(kRunLoopIid.bytes, &loop) != kResultOk) return nullptr;
    return static_cast<IRunLoop*>(loop);
}

// The channels whose every sample is +0.0, one bit each (channel c: bit c),
// so that a host may skip them. A sample of -0.0 is not silence: a host that
// skips the channel would read +0.0 where the plug-in wrote -0.0. Sound is
// told from silence at once, mostly by its first sample: the samples are
// looked at from the first on, in runs of 16, up to the first run that is
// not all zero bits.
uint64_t silentChannels(float* const* channels, int32_t count, int32_t frames) {
    constexpr int32_t kRun = 16;
    uint64_t silent = 0;
    for (int32_t c = 0; c < count && c < 64; ++c) {
        uint32_t any = 0;
        if (frames > 0) std::memcpy(&any, &channels[c][0], sizeof any);
        for (int32_t at = 0; at < frames && any == 0; at += kRun) {
            const int32_t end = frames - at < kRun ? frames : at + kRun;
            for (int32_t i = at; i < end; ++i) {
                uint32_t bits;
                std::memcpy(&bits, &channels[c][i], sizeof bits);
                any |= bits;
            }
        }
        if (any == 0) silent |= uint64_t{1} << c;
    }
    return silent;
}

}  // namespace

void setHostContext(FUnknown* context) {
    if (context) context->addRef();
    if (factoryContext) factoryContext->release();
    factoryContext = context;
}

void classIdWords(const EffectInfo& info, uint32_t words[4]) {
    words[0] = static_cast<uint32_t>(fourCharCode('M', 'r', 'v', 'n'));
    words[1] = static_cast<uint32_t>(info.uniqueId);
    words[2] = static_cast<uint32_t>(fourCharCode('V', 'S', 'T', '3'));
    words[3] = fnv1a(info.uri);
}

Uid classIdOf(const EffectInfo& info) {
    uint32_t w[4];
    classIdWords(info, w);
    return makeUid(w[0], w[1], w[2], w[3]);
}

Plugin::Plugin(Effect* effect)
    : fx(effect),
      numParams(effect->numParameters()),
      inputs(effect->info().inputs),
      outputs(effect->info().outputs),
      held(new std::atomic<float>[static_cast<size_t>(numParams)]),
      reads(new bool[static_cast<size_t>(numParams)]) {
    for (int32_t i = 0; i < numParams; ++i) {
        held[static_cast<size_t>(i)].store(fx->getParameter(i), std::memory_order_relaxed);
        reads[static_cast<size_t>(i)] = fx->readsOtherParameters(i);
    }
}

Plugin::~Plugin() {
    stopTimer();
    if (handler) handler->release();
    delete fx;
}

Plugin* createPlugin() {
    Effect* effect = makeEffect();
    if (!effect) return nullptr;
    try {
        return new Plugin(effect);
    } catch (...) {
        delete effect;
        return nullptr;
    }
}

// ---- FUnknown ----------------------------------------------------------------

tresult Plugin::queryInterface(const TUID iid, void** obj) {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    if (!iid) return kInvalidArgument;
    if (equalId(iid, kFUnknownIid) || equalId(iid, kPluginBaseIid) || equalId(iid, kComponentIid))
        *obj = static_cast<IComponent*>(this);
    else if (equalId(iid, kAudioProcessorIid))
        *obj = static_cast<IAudioProcessor*>(this);
    else if (equalId(iid, kEditControllerIid))
        *obj = static_cast<IEditController*>(this);
    else if (equalId(iid, kUnitInfoIid))
        *obj = static_cast<IUnitInfo*>(this);
    else if (equalId(iid, kProcessContextRequirementsIid))
        *obj = static_cast<IProcessContextRequirements*>(this);
    else
        return kNoInterface;
    addRef();
    return kResultOk;
}

uint32_t Plugin::addRef() { return refs.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32_t Plugin::release() {
    const uint32_t left = refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
}

// ---- IPluginBase ---------------------------------------------------------------

tresult Plugin::initialize(FUnknown* context) {
    // The component and the controller are one object: the host may
    // initialize it through both. The run loop comes from the context given
    // here or the one given to the factory; its timer is registered once.
    initialized = true;
    if (!runLoop) runLoop = runLoopOf(context);
    if (!runLoop) runLoop = runLoopOf(factoryContext);
    startTimer();
    return kResultOk;
}

tresult Plugin::terminate() {
    if (active.load(std::memory_order_relaxed)) setActive(0);
    stopTimer();
    if (handler) handler->release();
    handler = nullptr;
    texts.reset();
    initialized = false;
    return kResultOk;
}

void Plugin::startTimer() {
    if (runLoop && !timerOn) timerOn = runLoop->registerTimer(&timer, kReportInterval) == kResultOk;
}

void Plugin::stopTimer() {
    if (timerOn) runLoop->unregisterTimer(&timer);
    timerOn = false;
    if (runLoop) runLoop->release();
    runLoop = nullptr;
}

tresult Plugin::Timer::queryInterface(const TUID iid, void** obj) {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    if (!iid) return kInvalidArgument;
    if (!equalId(iid, kFUnknownIid) && !equalId(iid, kTimerHandlerIid)) return kNoInterface;
    *obj = static_cast<ITimerHandler*>(this);
    return kResultOk;
}

void Plugin::report() {
    if (!handler || !notices.any()) return;
    const uint32_t what = notices.take();
    const int32_t flags = ((what & HostNotices::kValues) ? kParamValuesChanged : 0) |
                          ((what & HostNotices::kLatency) ? kLatencyChanged : 0);
    handler->restartComponent(flags);
}

// ---- IComponent ----------------------------------------------------------------

tresult Plugin::getControllerClassId(TUID) {
    return kResultFalse;  // the component is its own controller
}

tresult Plugin::setIoMode(int32_t) { return kNotImplemented; }

int32_t Plugin::getBusCount(int32_t type, int32_t dir) {
    return type == kAudio && (dir == kInput || dir == kOutput) ? 1 : 0;
}

tresult Plugin::getBusInfo(int32_t type, int32_t dir, int32_t index, BusInfo& bus) {
    if (type != kAudio || (dir != kInput && dir != kOutput) || index != 0) return kInvalidArgument;
    std::memset(&bus, 0, sizeof bus);
    bus.mediaType = kAudio;
    bus.direction = dir;
    bus.channelCount = dir == kInput ? inputs : outputs;
    toUtf16(dir == kInput ? "Input" : "Output", bus.name, 128);
    bus.busType = kMain;
    bus.flags = kBusDefaultActive;
    return kResultOk;
}

tresult Plugin::getRoutingInfo(RoutingInfo&, RoutingInfo&) { return kNotImplemented; }

tresult Plugin::activateBus(int32_t type, int32_t dir, int32_t index, TBool) {
    if (type != kAudio || (dir != kInput && dir != kOutput) || index != 0) return kInvalidArgument;
    return kResultOk;
}

tresult Plugin::setActive(TBool state) {
    reportWithoutRunLoop();
    const bool on = state != 0;
    if (on == active.load(std::memory_order_relaxed)) return kResultOk;
    if (on) {
        if (!setUp) return kNotInitialized;
        fx->resume();
        latency.activate(fx->getLatency());
        active.store(true, std::memory_order_relaxed);
    } else {
        active.store(false, std::memory_order_relaxed);
        fx->suspend();
    }
    return kResultOk;
}

tresult Plugin::getState(IBStream* stream) {
    if (!stream) return kInvalidArgument;
    std::vector<uint8_t> bytes;
    try {
        const std::vector<uint8_t> core = fx->saveState();
        bytes.resize(kStateHeaderSize + core.size());
        putWord(&bytes[0], kStateMagic);
        putWord(&bytes[4], kStateVersion);
        putWord(&bytes[8], bypass.load(std::memory_order_relaxed) ? kStateBypassed : 0u);
        putWord(&bytes[12], static_cast<uint32_t>(core.size()));
        if (!core.empty()) std::memcpy(&bytes[kStateHeaderSize], core.data(), core.size());
    } catch (...) {
        return kOutOfMemory;
    }
    int32_t written = 0;
    if (stream->write(bytes.data(), static_cast<int32_t>(bytes.size()), &written) != kResultOk ||
        written != static_cast<int32_t>(bytes.size()))
        return kResultFalse;
    return kResultOk;
}

tresult Plugin::setState(IBStream* stream) {
    if (!stream) return kInvalidArgument;
    // Everything the stream holds, up to one byte more than the longest
    // state accepted.
    std::vector<uint8_t> bytes;
    try {
        constexpr size_t kMost = kStateHeaderSize + kStateMost + 1;
        uint8_t part[4096];
        while (bytes.size() < kMost) {
            int32_t got = 0;
            const tresult result = stream->read(part, static_cast<int32_t>(sizeof part), &got);
            if (result != kResultOk || got <= 0) break;
            if (got > static_cast<int32_t>(sizeof part)) return kInvalidArgument;
            bytes.insert(bytes.end(), part, part + got);
        }
    } catch (...) {
        return kOutOfMemory;
    }
    if (bytes.size() < kStateHeaderSize || getWord(&bytes[0]) != kStateMagic ||
        getWord(&bytes[4]) != kStateVersion)
        return kResultFalse;
    const uint32_t settings = getWord(&bytes[8]), length = getWord(&bytes[12]);
    if ((settings & ~kStateBypassed) != 0) return kResultFalse;
    if (length > kStateMost || bytes.size() != kStateHeaderSize + length) return kResultFalse;
    bool loaded = false;
    try {
        loaded = fx->loadState(bytes.data() + kStateHeaderSize, length);
    } catch (...) {
        return kOutOfMemory;
    }
    if (!loaded) return kResultFalse;
    bypass.store((settings & kStateBypassed) != 0, std::memory_order_relaxed);
    for (int32_t i = 0; i < numParams; ++i)
        held[static_cast<size_t>(i)].store(fx->getParameter(i), std::memory_order_relaxed);
    notices.note(HostNotices::kValues);
    return kResultOk;
}

// ---- IAudioProcessor -----------------------------------------------------------

tresult Plugin::setBusArrangements(SpeakerArrangement* ins, int32_t numIns,
                                   SpeakerArrangement* outs, int32_t numOuts) {
    if ((numIns > 0 && !ins) || (numOuts > 0 && !outs)) return kInvalidArgument;
    if (active.load(std::memory_order_relaxed)) return kResultFalse;
    const SpeakerArrangement in = inputs == 1 ? kArrMono : kArrStereo;
    if (numIns == 1 && numOuts == 1 && ins[0] == in && outs[0] == kArrStereo) return kResultTrue;
    return kResultFalse;
}

tresult Plugin::getBusArrangement(int32_t dir, int32_t index, SpeakerArrangement& arr) {
    if (index != 0 || (dir != kInput && dir != kOutput)) return kInvalidArgument;
    arr = dir == kInput && inputs == 1 ? kArrMono : kArrStereo;
    return kResultOk;
}

tresult Plugin::canProcessSampleSize(int32_t size) {
    return size == kSample32 ? kResultTrue : kResultFalse;
}

uint32_t Plugin::getLatencySamples() { return static_cast<uint32_t>(latency.current()); }

tresult Plugin::setupProcessing(ProcessSetup& setup) {
    if (active.load(std::memory_order_relaxed)) return kResultFalse;
    if (setup.symbolicSampleSize != kSample32) return kInvalidArgument;
    if (setup.maxSamplesPerBlock <= 0 || setup.maxSamplesPerBlock > kMaxBlockAccepted)
        return kInvalidArgument;
    if (!(setup.sampleRate >= 1.0 && setup.sampleRate <= 1e7)) return kInvalidArgument;
    try {
        scratch.assign(
            static_cast<size_t>(setup.maxSamplesPerBlock) * static_cast<size_t>(inputs + 1), 0.0f);
        inPointers.assign(static_cast<size_t>(inputs), nullptr);
        outPointers.assign(static_cast<size_t>(outputs), nullptr);
    } catch (...) {
        setUp = false;
        return kOutOfMemory;
    }
    maxBlock = setup.maxSamplesPerBlock;
    fx->setSampleRate(static_cast<float>(setup.sampleRate));
    fx->setBlockSize(maxBlock);
    setUp = true;
    return kResultOk;
}

tresult Plugin::setProcessing(TBool) {
    return active.load(std::memory_order_relaxed) ? kResultOk : kNotInitialized;
}

uint32_t Plugin::getTailSamples() { return kNoTail; }

int32_t Plugin::programOf(double value) const {
    const int32_t steps = programSteps();
    if (steps <= 0 || !(value > 0.0)) return 0;
    if (value >= 1.0) return steps;
    const auto program = static_cast<int32_t>(value * (steps + 1));
    return program < steps ? program : steps;
}

bool Plugin::applyChange(ParamID id, double value, bool onAudioThread, bool& readingChanged) {
    if (std::isnan(value)) return false;
    const double v = value < 0.0 ? 0.0 : value > 1.0 ? 1.0 : value;
    if (id < static_cast<ParamID>(numParams)) {
        const auto index = static_cast<size_t>(id);
        held[index].store(static_cast<float>(v), std::memory_order_relaxed);
        if (reads[index]) {
            readingChanged = true;
            return false;
        }
        fx->setParameter(static_cast<int32_t>(id), static_cast<float>(v));
        return true;
    }
    if (id == bypassId()) {
        bypass.store(v >= 0.5, std::memory_order_relaxed);
    } else if (id == programId() && hasProgramParameter() && !onAudioThread) {
        // Selecting a program writes the program's name, which the main
        // thread reads: it is selected there, when the host sets the
        // controller's program parameter, never from the audio thread.
        fx->setProgram(programOf(v));
        for (int32_t i = 0; i < numParams; ++i)
            held[static_cast<size_t>(i)].store(fx->getParameter(i), std::memory_order_relaxed);
        notices.note(HostNotices::kValues);
    }
    return false;
}

void Plugin::resendReading() {
    for (int32_t i = 0; i < numParams; ++i)
        if (reads[static_cast<size_t>(i)])
            fx->setParameter(i, held[static_cast<size_t>(i)].load(std::memory_order_relaxed));
}

void Plugin::processPart(ProcessData& data, int32_t from, int32_t to) {
    const bool haveInput = data.numInputs > 0 && data.inputs[0].numChannels == inputs;
    const float* zeros = scratch.data() + static_cast<size_t>(inputs) * maxBlock;
    for (int32_t at = from; at < to;) {
        const int32_t n = to - at < maxBlock ? to - at : maxBlock;
        for (int32_t c = 0; c < inputs; ++c)
            inPointers[static_cast<size_t>(c)] =
                haveInput ? data.inputs[0].channelBuffers32[c] + at : const_cast<float*>(zeros);
        for (int32_t c = 0; c < outputs; ++c)
            outPointers[static_cast<size_t>(c)] = data.outputs[0].channelBuffers32[c] + at;
        const bool bypassed = bypass.load(std::memory_order_relaxed);
        if (bypassed)
            for (int32_t c = 0; c < inputs; ++c)
                std::memcpy(&scratch[static_cast<size_t>(c) * maxBlock],
                            inPointers[static_cast<size_t>(c)], sizeof(float) * n);
        // The effect runs while bypassed too, so that it is up to date when
        // the bypass ends.
        fx->processReplacing(inPointers.data(), outPointers.data(), n);
        if (bypassed)
            for (int32_t c = 0; c < outputs; ++c)
                std::memcpy(outPointers[static_cast<size_t>(c)],
                            &scratch[static_cast<size_t>(c < inputs ? c : 0) * maxBlock],
                            sizeof(float) * n);
        at += n;
    }
}

tresult Plugin::process(ProcessData& data) {
    if (!setUp || !active.load(std::memory_order_relaxed)) return kNotInitialized;
    if (data.symbolicSampleSize != kSample32 || data.numSamples < 0) return kInvalidArgument;
    const int32_t n = data.numSamples;
    const bool audio = n > 0 && data.numOutputs > 0;
    if (audio) {
        if (!data.outputs || data.outputs[0].numChannels != outputs ||
            !data.outputs[0].channelBuffers32)
            return kInvalidArgument;
        for (int32_t c = 0; c < outputs; ++c)
            if (!data.outputs[0].channelBuffers32[c]) return kInvalidArgument;
        if (data.numInputs > 0) {
            // An input bus the host switched off comes with no channels:
            // silence goes in.
            if (!data.inputs) return kInvalidArgument;
            const AudioBusBuffers& in = data.inputs[0];
            if (in.numChannels != 0 && in.numChannels != inputs) return kInvalidArgument;
            if (in.numChannels != 0) {
                if (!in.channelBuffers32) return kInvalidArgument;
                for (int32_t c = 0; c < inputs; ++c)
                    if (!in.channelBuffers32[c]) return kInvalidArgument;
            }
        }
    }

    // The parameter changes, applied at their sample positions: the block
    // is processed in parts between the positions where values change.
    IParamValueQueue* queues[kMaxQueues];
    int32_t counts[kMaxQueues], next[kMaxQueues];
    int32_t queueCount = 0;
    if (IParameterChanges* changes = data.inputParameterChanges) {
        const int32_t all = changes->getParameterCount();
        for (int32_t q = 0; q < all && queueCount < kMaxQueues; ++q) {
            IParamValueQueue* queue = changes->getParameterData(q);
            if (!queue || !isId(queue->getParameterId())) continue;
            queues[queueCount] = queue;
            counts[queueCount] = queue->getPointCount();
            next[queueCount] = 0;
            ++queueCount;
        }
    }
    // A point's position, inside the block.
    auto pointAt = [&](int32_t q, ParamValue& value) {
        int32_t offset = 0;
        if (queues[q]->getPoint(next[q], offset, value) != kResultOk) {
            value = std::nan("");
            offset = 0;
        }
        return offset < 0 ? 0 : offset > n ? n : offset;
    };
    for (int32_t at = 0;;) {
        bool othersChanged = false, readingChanged = false;
        for (int32_t q = 0; q < queueCount; ++q)
            for (; next[q] < counts[q]; ++next[q]) {
                ParamValue value = 0.0;
                if (pointAt(q, value) > at) break;
                othersChanged |=
                    applyChange(queues[q]->getParameterId(), value, true, readingChanged);
            }
        if (othersChanged || readingChanged) resendReading();
        if (at >= n) break;
        int32_t until = n;
        for (int32_t q = 0; q < queueCount; ++q)
            if (next[q] < counts[q]) {
                ParamValue value = 0.0;
                const int32_t offset = pointAt(q, value);
                if (offset < until) until = offset;
            }
        if (audio) processPart(data, at, until);
        at = until;
    }
    if (audio) {
        data.outputs[0].silenceFlags =
            silentChannels(data.outputs[0].channelBuffers32, outputs, data.numSamples);
        for (int32_t b = 1; b < data.numOutputs; ++b) data.outputs[b].silenceFlags = 0;
    }
    if (latency.update(fx->getLatency())) notices.note(HostNotices::kLatency);
    return kResultOk;
}

// ---- IEditController -----------------------------------------------------------

// The component's state is this object's already; a host may still pass
// another's, as when it copies a setting between instances.
tresult Plugin::setComponentState(IBStream* stream) { return setState(stream); }

int32_t Plugin::getParameterCount() { return parameterCount(); }

double Plugin::stepsOf(ParamID id) const {
    if (id == bypassId()) return 1.0;
    if (id == programId()) return programSteps();
    const maruvane::ParameterInfo& p = fx->parameterInfo(static_cast<int32_t>(id));
    if (p.flags & kToggle) return 1.0;
    if ((p.flags & kInteger) && p.choiceCount > 1) return p.choiceCount - 1;
    return 0.0;
}

tresult Plugin::getParameterInfo(int32_t index, ParameterInfo& info) {
    if (index < 0 || index >= parameterCount()) return kInvalidArgument;
    std::memset(&info, 0, sizeof info);
    const auto id = static_cast<ParamID>(index);
    info.id = id;
    info.unitId = kRootUnitId;
    info.stepCount = static_cast<int32_t>(stepsOf(id));
    if (index < numParams) {
        const maruvane::ParameterInfo& p = fx->parameterInfo(index);
        const std::string title = hostText(p.name);
        toUtf16(title, info.title, 128);
        toUtf16(title, info.shortTitle, 128);
        toUtf16(hostText(p.label), info.units, 128);
        info.defaultNormalizedValue = p.defaultValue;
        info.flags =
            ((p.flags & kAutomatable) ? kCanAutomate : 0) | (p.choiceCount > 0 ? kIsList : 0);
    } else if (id == bypassId()) {
        toUtf16("Bypass", info.title, 128);
        toUtf16("Bypass", info.shortTitle, 128);
        info.defaultNormalizedValue = 0.0;
        info.flags = kCanAutomate | kIsBypass;
    } else {
        toUtf16("Program", info.title, 128);
        toUtf16("Program", info.shortTitle, 128);
        info.defaultNormalizedValue = 0.0;
        info.flags = kIsProgramChange | kIsList;
    }
    return kResultOk;
}

const std::vector<std::string>& Plugin::programNames() {
    if (names.empty()) {
        try {
            for (const std::string& name : maruvane::programNames())
                names.push_back(hostText(name.c_str()));
        } catch (...) {
            names.clear();
        }
    }
    return names;
}

tresult Plugin::getParamStringByValue(ParamID id, ParamValue value, String128 string) {
    reportWithoutRunLoop();
    if (!string || !isId(id) || std::isnan(value)) return kInvalidArgument;
    if (id == bypassId()) {
        toUtf16(value >= 0.5 ? "On" : "Off", string, 128);
        return kResultOk;
    }
    if (id == programId()) {
        const std::vector<std::string>& all = programNames();
        const auto p = static_cast<size_t>(programOf(value));
        if (p >= all.size()) return kInternalError;
        toUtf16(all[p], string, 128);
        return kResultOk;
    }
    try {
        if (!texts) texts = std::make_unique<ValueTexts>();
        std::string text;
        if (!texts->valid() || !texts->display(*fx, static_cast<int32_t>(id), value, text))
            return kResultFalse;
        toUtf16(text, string, 128);
    } catch (...) {
        return kOutOfMemory;
    }
    return kResultOk;
}

tresult Plugin::getParamValueByString(ParamID id, char16* string, ParamValue& value) {
    reportWithoutRunLoop();
    if (!string || !isId(id)) return kInvalidArgument;
    std::string text;
    try {
        text = toUtf8(string);
        const size_t first = text.find_first_not_of(' ');
        text = first == std::string::npos
                   ? std::string()
                   : text.substr(first, text.find_last_not_of(' ') - first + 1);
        if (id == bypassId()) {
            if (text != "On" && text != "Off") return kResultFalse;
            value = text == "On" ? 1.0 : 0.0;
            return kResultOk;
        }
        if (id == programId()) {
            const std::vector<std::string>& all = programNames();
            for (size_t p = 0; p < all.size(); ++p)
                if (all[p] == text) {
                    value = programSteps() > 0 ? static_cast<double>(p) / programSteps() : 0.0;
                    return kResultOk;
                }
            return kResultFalse;
        }
        if (!texts) texts = std::make_unique<ValueTexts>();
        double parsed = 0.0;
        if (!texts->valid() || !texts->parse(*fx, static_cast<int32_t>(id), text.c_str(), parsed))
            return kResultFalse;
        value = parsed;
    } catch (...) {
        return kOutOfMemory;
    }
    return kResultOk;
}

// The effects have no units of their own beyond the host value: plain and
// normalized values are the same, except for the steps of the bypass and the
// program list, whose plain values count them.
ParamValue Plugin::normalizedParamToPlain(ParamID id, ParamValue value) {
    if (id == bypassId()) return value >= 0.5 ? 1.0 : 0.0;
    if (id == programId() && hasProgramParameter()) return programOf(value);
    return value;
}

ParamValue Plugin::plainParamToNormalized(ParamID id, ParamValue plain) {
    if (id == bypassId()) return plain >= 0.5 ? 1.0 : 0.0;
    if (id == programId() && hasProgramParameter() && programSteps() > 0) {
        const double v = plain / programSteps();
        return v < 0.0 ? 0.0 : v > 1.0 ? 1.0 : v;
    }
    return plain;
}

ParamValue Plugin::getParamNormalized(ParamID id) {
    reportWithoutRunLoop();
    if (id < static_cast<ParamID>(numParams)) return fx->getParameter(static_cast<int32_t>(id));
    if (id == bypassId()) return bypass.load(std::memory_order_relaxed) ? 1.0 : 0.0;
    if (id == programId() && hasProgramParameter() && programSteps() > 0)
        return static_cast<double>(fx->getProgram()) / programSteps();
    return 0.0;
}

tresult Plugin::setParamNormalized(ParamID id, ParamValue value) {
    if (!isId(id) || std::isnan(value)) return kInvalidArgument;
    bool readingChanged = false;
    if (applyChange(id, value, false, readingChanged) || readingChanged) resendReading();
    return kResultOk;
}

tresult Plugin::setComponentHandler(IComponentHandler* newHandler) {
    if (newHandler == handler) return kResultOk;
    if (newHandler) newHandler->addRef();
    if (handler) handler->release();
    handler = newHandler;
    // Some hosts offer their run loop through the handler instead.
    if (!runLoop) runLoop = runLoopOf(handler);
    startTimer();
    return kResultOk;
}

IPlugView* Plugin::createView(FIDString) { return nullptr; }

// ---- IUnitInfo -----------------------------------------------------------------

int32_t Plugin::getUnitCount() { return 1; }

tresult Plugin::getUnitInfo(int32_t unitIndex, UnitInfo& info) {
    if (unitIndex != 0) return kInvalidArgument;
    std::memset(&info, 0, sizeof info);
    info.id = kRootUnitId;
    info.parentUnitId = kNoParentUnitId;
    toUtf16("Root", info.name, 128);
    info.programListId = hasProgramParameter() ? kProgramListId : kNoProgramListId;
    return kResultOk;
}

int32_t Plugin::getProgramListCount() { return hasProgramParameter() ? 1 : 0; }

tresult Plugin::getProgramListInfo(int32_t listIndex, ProgramListInfo& info) {
    if (listIndex != 0 || !hasProgramParameter()) return kInvalidArgument;
    std::memset(&info, 0, sizeof info);
    info.id = kProgramListId;
    toUtf16("Programs", info.name, 128);
    info.programCount = fx->numPrograms();
    return kResultOk;
}

tresult Plugin::getProgramName(ProgramListID listId, int32_t programIndex, String128 name) {
    if (!name || listId != kProgramListId || !hasProgramParameter() || !fx->isProgram(programIndex))
        return kInvalidArgument;
    try {
        const std::vector<std::string>& all = programNames();
        if (static_cast<size_t>(programIndex) >= all.size()) return kInternalError;
        toUtf16(all[static_cast<size_t>(programIndex)], name, 128);
    } catch (...) {
        return kOutOfMemory;
    }
    return kResultOk;
}

tresult Plugin::getProgramInfo(ProgramListID, int32_t, const char*, String128) {
    return kResultFalse;
}

tresult Plugin::hasProgramPitchNames(ProgramListID, int32_t) { return kResultFalse; }

tresult Plugin::getProgramPitchName(ProgramListID, int32_t, int16_t, String128) {
    return kResultFalse;
}

UnitID Plugin::getSelectedUnit() { return kRootUnitId; }

tresult Plugin::selectUnit(UnitID unitId) {
    return unitId == kRootUnitId ? kResultOk : kInvalidArgument;
}

tresult Plugin::getUnitByBus(int32_t type, int32_t dir, int32_t busIndex, int32_t, UnitID& unitId) {
    if (type != kAudio || (dir != kInput && dir != kOutput) || busIndex != 0)
        return kInvalidArgument;
    unitId = kRootUnitId;
    return kResultOk;
}

tresult Plugin::setUnitProgramData(int32_t, int32_t, IBStream*) { return kNotImplemented; }

}  // namespace maruvane::vst3
