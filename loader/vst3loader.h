// SPDX-License-Identifier: GPL-2.0-or-later
// The host side of VST 3, as far as the tests and the benchmark need it,
// spoken through our own declarations of the interface: load a module, take
// its factory and class, create the component and reach its controller,
// set up, activate, process with parameter changes at sample positions,
// get and set state, terminate.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hostgate.h"
#include "sharedlibrary.h"
#include "vst3abi.h"

namespace maruvane {

// The module file in a bundle, for this target: NAME.vst3/Contents/<arch>/NAME.so
// (or NAME.vst3 on Windows).
std::string vst3BinaryPath(const std::string& bundle, const std::string& name);

// Bytes a host keeps for the plug-in: an IBStream over a byte vector.
class MemoryStream final : public vst3::IBStream {
public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<uint8_t> data) : bytes(std::move(data)) {}
    vst3::tresult MARUVANE_VST3_API queryInterface(const vst3::TUID iid, void** obj) override;
    uint32_t MARUVANE_VST3_API addRef() override { return 1; }
    uint32_t MARUVANE_VST3_API release() override { return 1; }
    vst3::tresult MARUVANE_VST3_API read(void* buffer, int32_t numBytes,
                                         int32_t* numBytesRead) override;
    vst3::tresult MARUVANE_VST3_API write(void* buffer, int32_t numBytes,
                                          int32_t* numBytesWritten) override;
    vst3::tresult MARUVANE_VST3_API seek(int64_t pos, int32_t mode, int64_t* result) override;
    vst3::tresult MARUVANE_VST3_API tell(int64_t* pos) override;

    std::vector<uint8_t> bytes;
    size_t position = 0;
};

// Parameter changes for one block: points (sample offset, normalized value)
// per parameter, with room reserved up front so that adding points while
// audio runs allocates nothing.
class ParameterChanges final : public vst3::IParameterChanges {
public:
    explicit ParameterChanges(int32_t maxQueues = 64, int32_t maxPoints = 64);
    // Drops every queue (keeping the room).
    void clear() { used = 0; }
    // Adds a point to the queue of id (made when it is the first).
    void add(vst3::ParamID id, int32_t offset, double value);

    vst3::tresult MARUVANE_VST3_API queryInterface(const vst3::TUID iid, void** obj) override;
    uint32_t MARUVANE_VST3_API addRef() override { return 1; }
    uint32_t MARUVANE_VST3_API release() override { return 1; }
    int32_t MARUVANE_VST3_API getParameterCount() override { return used; }
    vst3::IParamValueQueue* MARUVANE_VST3_API getParameterData(int32_t index) override;
    vst3::IParamValueQueue* MARUVANE_VST3_API addParameterData(const vst3::ParamID& id,
                                                               int32_t& index) override;

private:
    class Queue final : public vst3::IParamValueQueue {
    public:
        vst3::tresult MARUVANE_VST3_API queryInterface(const vst3::TUID iid, void** obj) override;
        uint32_t MARUVANE_VST3_API addRef() override { return 1; }
        uint32_t MARUVANE_VST3_API release() override { return 1; }
        vst3::ParamID MARUVANE_VST3_API getParameterId() override { return id; }
        int32_t MARUVANE_VST3_API getPointCount() override { return count; }
        vst3::tresult MARUVANE_VST3_API getPoint(int32_t index, int32_t& sampleOffset,
                                                 vst3::ParamValue& value) override;
        vst3::tresult MARUVANE_VST3_API addPoint(int32_t sampleOffset, vst3::ParamValue value,
                                                 int32_t& index) override;
        vst3::ParamID id = 0;
        int32_t count = 0;
        std::vector<std::pair<int32_t, double>> points;  // reserved room
    };
    std::vector<Queue> queues;
    int32_t used = 0;
};

// What a plug-in asked of the host through the component handler; each
// call passes the plug-in's gate as a strict host's lock would.
class RecordingHandler final : public vst3::IComponentHandler {
public:
    explicit RecordingHandler(HostGate& gate) : gate_(gate) {}
    vst3::tresult MARUVANE_VST3_API queryInterface(const vst3::TUID iid, void** obj) override;
    uint32_t MARUVANE_VST3_API addRef() override { return 1; }
    uint32_t MARUVANE_VST3_API release() override { return 1; }
    vst3::tresult MARUVANE_VST3_API beginEdit(vst3::ParamID) override;
    vst3::tresult MARUVANE_VST3_API performEdit(vst3::ParamID, vst3::ParamValue) override;
    vst3::tresult MARUVANE_VST3_API endEdit(vst3::ParamID) override;
    vst3::tresult MARUVANE_VST3_API restartComponent(int32_t flags) override;
    // The flags of every restartComponent so far (main thread).
    std::vector<int32_t> restarts;

private:
    HostGate& gate_;
};

// The context a host gives the factory and each plug-in it initializes. On
// Linux it offers the host's run loop (where asked to): timers the plug-in
// registers run when the host goes idle (Vst3Module::idle), on the main
// thread and outside any call into the plug-in, as a host's event loop runs
// them.
class HostContext final : public vst3::IRunLoop {
public:
    explicit HostContext(bool offersRunLoop) : runLoop_(offersRunLoop) {}
    vst3::tresult MARUVANE_VST3_API queryInterface(const vst3::TUID iid, void** obj) override;
    uint32_t MARUVANE_VST3_API addRef() override { return 1; }
    uint32_t MARUVANE_VST3_API release() override { return 1; }
    vst3::tresult MARUVANE_VST3_API registerEventHandler(vst3::IEventHandler*, int) override {
        return vst3::kNotImplemented;
    }
    vst3::tresult MARUVANE_VST3_API unregisterEventHandler(vst3::IEventHandler*) override {
        return vst3::kNotImplemented;
    }
    vst3::tresult MARUVANE_VST3_API registerTimer(vst3::ITimerHandler* handler,
                                                  uint64_t milliseconds) override;
    vst3::tresult MARUVANE_VST3_API unregisterTimer(vst3::ITimerHandler* handler) override;

    // Calls every registered timer once.
    void idle();
    size_t timers() const { return timers_.size(); }

private:
    bool runLoop_;
    std::vector<vst3::ITimerHandler*> timers_;
};

class Vst3Module {
public:
    // Loads the module at path, calls its entry and takes its factory,
    // giving it the host's context (with a run loop unless runLoop is
    // false); on failure returns null and sets error to one line saying why.
    static std::unique_ptr<Vst3Module> open(const std::string& path, std::string& error,
                                            bool runLoop = true);
    ~Vst3Module();

    Vst3Module(const Vst3Module&) = delete;
    Vst3Module& operator=(const Vst3Module&) = delete;

    vst3::IPluginFactory* factory() const { return factory_; }
    HostContext& context() const { return *context_; }

private:
    Vst3Module(std::unique_ptr<SharedLibrary> library, vst3::IPluginFactory* factory, bool runLoop)
        : library_(std::move(library)), factory_(factory), context_(new HostContext(runLoop)) {}
    std::unique_ptr<SharedLibrary> library_;
    vst3::IPluginFactory* factory_;
    std::unique_ptr<HostContext> context_;
};

// One instance of the module's first class, initialized, its controller
// reached through the component; terminated and released when destroyed.
// Every call this makes into the plug-in holds its gate (strict unless made
// otherwise), and so does every call through call().
class Vst3Plugin {
public:
    static std::unique_ptr<Vst3Plugin> create(const Vst3Module& module, std::string& error,
                                              bool strict = true);
    ~Vst3Plugin();

    Vst3Plugin(const Vst3Plugin&) = delete;
    Vst3Plugin& operator=(const Vst3Plugin&) = delete;

    vst3::IComponent* component() const { return component_; }
    vst3::IAudioProcessor* processor() const { return processor_; }
    vst3::IEditController* controller() const { return controller_; }
    vst3::IUnitInfo* units() const { return units_; }
    RecordingHandler& handler() { return handler_; }
    HostGate& gate() { return *gate_; }
    // f(), holding the gate, for a call this class does not make itself.
    template <class F>
    auto call(const char* what, F&& f) {
        HostGate::Call held(*gate_, what);
        return f();
    }
    // The host goes idle: its run loop's timers run.
    void idle() { module_->context().idle(); }

    int32_t inputChannels() const { return inputs_; }
    int32_t outputChannels() const { return outputs_; }

    // The arrangements the plug-in's buses name and setupProcessing; then
    // the buses, setActive(true) and setProcessing(true). Each returns the
    // first result that is not kResultOk, or kResultOk; start does both.
    vst3::tresult setUp(double sampleRate, int32_t maxBlock);
    vst3::tresult activate();
    vst3::tresult start(double sampleRate, int32_t maxBlock) {
        const vst3::tresult r = setUp(sampleRate, maxBlock);
        return r != vst3::kResultOk ? r : activate();
    }
    // setProcessing(false), setActive(false).
    void stop();
    // One block through process(), with changes (may be null).
    vst3::tresult process(float** inputs, float** outputs, int32_t frames,
                          vst3::IParameterChanges* changes = nullptr);
    // The silence flags of the output bus after the last process().
    uint64_t outputSilence() const { return outputSilence_; }

    std::vector<uint8_t> state();
    vst3::tresult setState(const std::vector<uint8_t>& bytes);
    // The text the controller shows for a value of a parameter.
    std::string text(vst3::ParamID id, double value);

private:
    Vst3Plugin(const Vst3Module& module, bool strict)
        : module_(&module), gate_(new HostGate(strict)), handler_(*gate_) {}
    const Vst3Module* module_;
    std::unique_ptr<HostGate> gate_;
    vst3::IComponent* component_ = nullptr;
    vst3::IAudioProcessor* processor_ = nullptr;
    vst3::IEditController* controller_ = nullptr;
    vst3::IUnitInfo* units_ = nullptr;
    RecordingHandler handler_;
    int32_t inputs_ = 0, outputs_ = 0;
    bool running_ = false;
    uint64_t outputSilence_ = 0;
};

}  // namespace maruvane
