// SPDX-License-Identifier: GPL-2.0-or-later
#include "vst3loader.h"

#include <cstring>

#include "utf16.h"

namespace maruvane {

using namespace vst3;

namespace {

#if defined(_WIN32) && defined(_WIN64)
constexpr const char* kArchitecture = "x86_64-win";
#elif defined(_WIN32)
constexpr const char* kArchitecture = "x86-win";
#elif defined(__aarch64__)
constexpr const char* kArchitecture = "aarch64-linux";
#elif defined(__i386__)
constexpr const char* kArchitecture = "i386-linux";
#else
constexpr const char* kArchitecture = "x86_64-linux";
#endif

template <class Interface>
tresult answer(Interface* self, const TUID iid, const Uid& own, void** obj) {
    if (!obj) return kInvalidArgument;
    if (sameUid(iid, kFUnknownIid.bytes) || sameUid(iid, own.bytes)) {
        *obj = self;
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

}  // namespace

std::string vst3BinaryPath(const std::string& bundle, const std::string& name) {
#ifdef _WIN32
    const char* suffix = ".vst3";
#else
    const char* suffix = ".so";
#endif
    return bundle + "/Contents/" + kArchitecture + "/" + name + suffix;
}

// ---- MemoryStream ----------------------------------------------------------------

tresult MemoryStream::queryInterface(const TUID iid, void** obj) {
    return answer(this, iid, kBStreamIid, obj);
}

tresult MemoryStream::read(void* buffer, int32_t numBytes, int32_t* numBytesRead) {
    if (numBytes < 0 || (!buffer && numBytes > 0)) return kInvalidArgument;
    size_t n = static_cast<size_t>(numBytes);
    if (n > bytes.size() - position) n = bytes.size() - position;
    if (n) std::memcpy(buffer, bytes.data() + position, n);
    position += n;
    if (numBytesRead) *numBytesRead = static_cast<int32_t>(n);
    return kResultOk;
}

tresult MemoryStream::write(void* buffer, int32_t numBytes, int32_t* numBytesWritten) {
    if (numBytes < 0 || (!buffer && numBytes > 0)) return kInvalidArgument;
    const auto n = static_cast<size_t>(numBytes);
    if (bytes.size() < position + n) bytes.resize(position + n);
    if (n) std::memcpy(bytes.data() + position, buffer, n);
    position += n;
    if (numBytesWritten) *numBytesWritten = numBytes;
    return kResultOk;
}

tresult MemoryStream::seek(int64_t pos, int32_t mode, int64_t* result) {
    int64_t base = mode == kSeekSet   ? 0
                   : mode == kSeekCur ? static_cast<int64_t>(position)
                   : mode == kSeekEnd ? static_cast<int64_t>(bytes.size())
                                      : -1;
    if (base < 0 || base + pos < 0) return kInvalidArgument;
    position = static_cast<size_t>(base + pos);
    if (position > bytes.size()) position = bytes.size();
    if (result) *result = static_cast<int64_t>(position);
    return kResultOk;
}

tresult MemoryStream::tell(int64_t* pos) {
    if (!pos) return kInvalidArgument;
    *pos = static_cast<int64_t>(position);
    return kResultOk;
}

// ---- ParameterChanges --------------------------------------------------------------

ParameterChanges::ParameterChanges(int32_t maxQueues, int32_t maxPoints)
    : queues(static_cast<size_t>(maxQueues)) {
    for (Queue& q : queues) q.points.resize(static_cast<size_t>(maxPoints));
}

void ParameterChanges::add(ParamID id, int32_t offset, double value) {
    int32_t index = 0;
    if (IParamValueQueue* queue = addParameterData(id, index))
        queue->addPoint(offset, value, index);
}

tresult ParameterChanges::queryInterface(const TUID iid, void** obj) {
    return answer(this, iid, kParameterChangesIid, obj);
}

IParamValueQueue* ParameterChanges::getParameterData(int32_t index) {
    return index >= 0 && index < used ? &queues[static_cast<size_t>(index)] : nullptr;
}

IParamValueQueue* ParameterChanges::addParameterData(const ParamID& id, int32_t& index) {
    for (int32_t i = 0; i < used; ++i)
        if (queues[static_cast<size_t>(i)].id == id) {
            index = i;
            return &queues[static_cast<size_t>(i)];
        }
    if (used >= static_cast<int32_t>(queues.size())) return nullptr;
    Queue& q = queues[static_cast<size_t>(used)];
    q.id = id;
    q.count = 0;
    index = used++;
    return &q;
}

tresult ParameterChanges::Queue::queryInterface(const TUID iid, void** obj) {
    return answer(this, iid, kParamValueQueueIid, obj);
}

tresult ParameterChanges::Queue::getPoint(int32_t index, int32_t& sampleOffset, ParamValue& value) {
    if (index < 0 || index >= count) return kInvalidArgument;
    sampleOffset = points[static_cast<size_t>(index)].first;
    value = points[static_cast<size_t>(index)].second;
    return kResultOk;
}

tresult ParameterChanges::Queue::addPoint(int32_t sampleOffset, ParamValue value, int32_t& index) {
    if (count >= static_cast<int32_t>(points.size())) return kResultFalse;
    points[static_cast<size_t>(count)] = {sampleOffset, value};
    index = count++;
    return kResultOk;
}

tresult RecordingHandler::queryInterface(const TUID iid, void** obj) {
    return answer(this, iid, kComponentHandlerIid, obj);
}

tresult RecordingHandler::beginEdit(ParamID) {
    gate_.callback("beginEdit");
    return kResultOk;
}

tresult RecordingHandler::performEdit(ParamID, ParamValue) {
    gate_.callback("performEdit");
    return kResultOk;
}

tresult RecordingHandler::endEdit(ParamID) {
    gate_.callback("endEdit");
    return kResultOk;
}

tresult RecordingHandler::restartComponent(int32_t flags) {
    gate_.callback("restartComponent");
    restarts.push_back(flags);
    return kResultOk;
}

// ---- HostContext ---------------------------------------------------------------

tresult HostContext::queryInterface(const TUID iid, void** obj) {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    if (sameUid(iid, kFUnknownIid.bytes) || (runLoop_ && sameUid(iid, kRunLoopIid.bytes))) {
        *obj = static_cast<IRunLoop*>(this);
        return kResultOk;
    }
    return kNoInterface;
}

tresult HostContext::registerTimer(ITimerHandler* handler, uint64_t) {
    if (!handler) return kInvalidArgument;
    timers_.push_back(handler);
    return kResultOk;
}

tresult HostContext::unregisterTimer(ITimerHandler* handler) {
    for (auto t = timers_.begin(); t != timers_.end(); ++t)
        if (*t == handler) {
            timers_.erase(t);
            return kResultOk;
        }
    return kInvalidArgument;
}

void HostContext::idle() {
    const std::vector<ITimerHandler*> due = timers_;
    for (ITimerHandler* timer : due) timer->onTimer();
}

// ---- Vst3Module ----------------------------------------------------------------

std::unique_ptr<Vst3Module> Vst3Module::open(const std::string& path, std::string& error,
                                             bool runLoop) {
    std::unique_ptr<SharedLibrary> library = SharedLibrary::open(path, error);
    if (!library) return nullptr;
#ifdef _WIN32
    using Entry = bool (*)();
    const auto entry = library->function<Entry>("InitDll");
    if (entry && !entry()) {
        error = path + ": InitDll failed";
        return nullptr;
    }
#else
    using Entry = bool (*)(void*);
    const auto entry = library->function<Entry>("ModuleEntry");
    if (!entry || !entry(nullptr)) {
        error = path + ": no ModuleEntry, or it failed";
        return nullptr;
    }
#endif
    const auto get = library->function<GetFactoryProc>("GetPluginFactory");
    IPluginFactory* factory = get ? get() : nullptr;
    if (!factory) {
        error = path + ": no factory";
        return nullptr;
    }
    std::unique_ptr<Vst3Module> module(new Vst3Module(std::move(library), factory, runLoop));
    void* factory3 = nullptr;
    if (factory->queryInterface(kPluginFactory3Iid.bytes, &factory3) == kResultOk && factory3)
        static_cast<IPluginFactory3*>(factory3)->setHostContext(module->context_.get());
    return module;
}

Vst3Module::~Vst3Module() {
    factory_->release();
#ifdef _WIN32
    if (const auto exit = library_->function<bool (*)()>("ExitDll")) exit();
#else
    if (const auto exit = library_->function<bool (*)()>("ModuleExit")) exit();
#endif
}

// ---- Vst3Plugin ----------------------------------------------------------------

std::unique_ptr<Vst3Plugin> Vst3Plugin::create(const Vst3Module& module, std::string& error,
                                               bool strict) {
    PClassInfo info{};
    if (module.factory()->countClasses() < 1 ||
        module.factory()->getClassInfo(0, &info) != kResultOk) {
        error = "the factory names no class";
        return nullptr;
    }
    std::unique_ptr<Vst3Plugin> p(new Vst3Plugin(module, strict));
    HostGate::Call held(*p->gate_, "create");
    void* object = nullptr;
    if (module.factory()->createInstance(info.cid, kComponentIid.bytes, &object) != kResultOk ||
        !object) {
        error = "createInstance made no component";
        return nullptr;
    }
    p->component_ = static_cast<IComponent*>(object);
    if (p->component_->initialize(&module.context()) != kResultOk) {
        error = "the component did not initialize";
        return nullptr;
    }
    object = nullptr;
    if (p->component_->queryInterface(kAudioProcessorIid.bytes, &object) == kResultOk)
        p->processor_ = static_cast<IAudioProcessor*>(object);
    object = nullptr;
    if (p->component_->queryInterface(kEditControllerIid.bytes, &object) == kResultOk)
        p->controller_ = static_cast<IEditController*>(object);
    object = nullptr;
    if (p->component_->queryInterface(kUnitInfoIid.bytes, &object) == kResultOk)
        p->units_ = static_cast<IUnitInfo*>(object);
    if (!p->processor_ || !p->controller_) {
        error = "the component is no audio processor with its own controller";
        return nullptr;
    }
    p->controller_->initialize(&module.context());
    p->controller_->setComponentHandler(&p->handler_);
    BusInfo bus{};
    if (p->component_->getBusInfo(kAudio, kInput, 0, bus) == kResultOk)
        p->inputs_ = bus.channelCount;
    if (p->component_->getBusInfo(kAudio, kOutput, 0, bus) == kResultOk)
        p->outputs_ = bus.channelCount;
    return p;
}

Vst3Plugin::~Vst3Plugin() {
    if (running_) stop();
    HostGate::Call held(*gate_, "terminate");
    if (controller_) {
        controller_->setComponentHandler(nullptr);
        controller_->terminate();
        controller_->release();
    }
    if (units_) units_->release();
    if (processor_) processor_->release();
    if (component_) {
        component_->terminate();
        component_->release();
    }
}

tresult Vst3Plugin::setUp(double sampleRate, int32_t maxBlock) {
    HostGate::Call held(*gate_, "setupProcessing");
    SpeakerArrangement in = inputs_ == 1 ? kArrMono : kArrStereo, out = kArrStereo;
    tresult r = processor_->setBusArrangements(&in, 1, &out, 1);
    if (r != kResultOk) return r;
    ProcessSetup setup{};
    setup.processMode = kRealtime;
    setup.symbolicSampleSize = kSample32;
    setup.maxSamplesPerBlock = maxBlock;
    setup.sampleRate = sampleRate;
    return processor_->setupProcessing(setup);
}

tresult Vst3Plugin::activate() {
    HostGate::Call held(*gate_, "setActive");
    tresult r = kResultOk;
    component_->activateBus(kAudio, kInput, 0, 1);
    component_->activateBus(kAudio, kOutput, 0, 1);
    if ((r = component_->setActive(1)) != kResultOk) return r;
    running_ = true;
    return processor_->setProcessing(1);
}

void Vst3Plugin::stop() {
    HostGate::Call held(*gate_, "setProcessing");
    processor_->setProcessing(0);
    component_->setActive(0);
    running_ = false;
}

tresult Vst3Plugin::process(float** inputs, float** outputs, int32_t frames,
                            IParameterChanges* changes) {
    HostGate::Call held(*gate_, "process");
    AudioBusBuffers in{}, out{};
    in.numChannels = inputs_;
    in.channelBuffers32 = inputs;
    out.numChannels = outputs_;
    out.channelBuffers32 = outputs;
    ProcessData data{};
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numSamples = frames;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &in;
    data.outputs = &out;
    data.inputParameterChanges = changes;
    // Flags the plug-in does not set stay unknown (all set, as a host that
    // reuses its buffers may leave them).
    out.silenceFlags = ~uint64_t{0};
    const tresult result = processor_->process(data);
    outputSilence_ = out.silenceFlags;
    return result;
}

std::vector<uint8_t> Vst3Plugin::state() {
    HostGate::Call held(*gate_, "getState");
    MemoryStream stream;
    if (component_->getState(&stream) != kResultOk) return {};
    return stream.bytes;
}

tresult Vst3Plugin::setState(const std::vector<uint8_t>& bytes) {
    HostGate::Call held(*gate_, "setState");
    MemoryStream stream(bytes);
    const tresult r = component_->setState(&stream);
    if (r != kResultOk) return r;
    stream.position = 0;
    return controller_->setComponentState(&stream);
}

std::string Vst3Plugin::text(ParamID id, double value) {
    HostGate::Call held(*gate_, "getParamStringByValue");
    String128 text{};
    if (controller_->getParamStringByValue(id, value, text) != kResultOk) return "(refused)";
    return vst3::toUtf8(text);
}

}  // namespace maruvane
