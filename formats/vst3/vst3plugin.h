// SPDX-License-Identifier: GPL-2.0-or-later
// The VST 3 edition of an effect: one object that is both the component
// (buses, processing, state) and its edit controller (parameters, texts,
// the program list), over one effect of the core. The module's factory
// (vst3entry.cpp) makes it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "effect.h"
#include "hostnotices.h"
#include "vst3abi.h"

namespace maruvane {
class ValueTexts;
}

namespace maruvane::vst3 {

// The class id of an effect: four words made from its identity (its four
// characters and a hash of its URI), laid out as this target lays out ids,
// so a host shows the same id for it on every system.
Uid classIdOf(const EffectInfo& info);
void classIdWords(const EffectInfo& info, uint32_t words[4]);

// The header in front of the core's state bytes: four little-endian 32-bit
// words, the magic "MRV3", the version, the wrapper's own settings (bit 0:
// bypassed) and the length of the core's bytes.
constexpr uint32_t kStateMagic = 0x3356524Du;  // "MRV3" read as little-endian bytes
constexpr uint32_t kStateVersion = 1;
constexpr uint32_t kStateBypassed = 1u << 0;
constexpr size_t kStateHeaderSize = 16;
// The longest state accepted from a host.
constexpr uint32_t kStateMost = 1u << 24;

// The context the host gave the factory (IPluginFactory3::setHostContext),
// held with a reference until another replaces it or the module exits; each
// plug-in looks for the host's run loop there. Main thread.
void setHostContext(FUnknown* context);
// How often the run loop's timer asks for reports, in milliseconds.
constexpr uint64_t kReportInterval = 20;

class Plugin final : public IComponent,
                     public IAudioProcessor,
                     public IEditController,
                     public IUnitInfo,
                     public IProcessContextRequirements {
public:
    // Takes ownership of effect, which must not be null.
    explicit Plugin(Effect* effect);
    ~Plugin();

    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    // FUnknown
    tresult MARUVANE_VST3_API queryInterface(const TUID iid, void** obj) override;
    uint32_t MARUVANE_VST3_API addRef() override;
    uint32_t MARUVANE_VST3_API release() override;

    // IPluginBase (of the component and the controller alike)
    tresult MARUVANE_VST3_API initialize(FUnknown* context) override;
    tresult MARUVANE_VST3_API terminate() override;

    // IComponent
    tresult MARUVANE_VST3_API getControllerClassId(TUID classId) override;
    tresult MARUVANE_VST3_API setIoMode(int32_t mode) override;
    int32_t MARUVANE_VST3_API getBusCount(int32_t type, int32_t dir) override;
    tresult MARUVANE_VST3_API getBusInfo(int32_t type, int32_t dir, int32_t index,
                                         BusInfo& bus) override;
    tresult MARUVANE_VST3_API getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) override;
    tresult MARUVANE_VST3_API activateBus(int32_t type, int32_t dir, int32_t index,
                                          TBool state) override;
    tresult MARUVANE_VST3_API setActive(TBool state) override;
    // The component's and the controller's state are the same bytes.
    tresult MARUVANE_VST3_API setState(IBStream* state) override;
    tresult MARUVANE_VST3_API getState(IBStream* state) override;

    // IAudioProcessor
    tresult MARUVANE_VST3_API setBusArrangements(SpeakerArrangement* inputs, int32_t numIns,
                                                 SpeakerArrangement* outputs,
                                                 int32_t numOuts) override;
    tresult MARUVANE_VST3_API getBusArrangement(int32_t dir, int32_t index,
                                                SpeakerArrangement& arr) override;
    tresult MARUVANE_VST3_API canProcessSampleSize(int32_t symbolicSampleSize) override;
    uint32_t MARUVANE_VST3_API getLatencySamples() override;
    tresult MARUVANE_VST3_API setupProcessing(ProcessSetup& setup) override;
    tresult MARUVANE_VST3_API setProcessing(TBool state) override;
    tresult MARUVANE_VST3_API process(ProcessData& data) override;
    uint32_t MARUVANE_VST3_API getTailSamples() override;

    // IProcessContextRequirements: no tempo, position or time is read.
    uint32_t MARUVANE_VST3_API getProcessContextRequirements() override { return 0; }

    // IEditController
    tresult MARUVANE_VST3_API setComponentState(IBStream* state) override;
    int32_t MARUVANE_VST3_API getParameterCount() override;
    tresult MARUVANE_VST3_API getParameterInfo(int32_t paramIndex, ParameterInfo& info) override;
    tresult MARUVANE_VST3_API getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                                    String128 string) override;
    tresult MARUVANE_VST3_API getParamValueByString(ParamID id, char16* string,
                                                    ParamValue& valueNormalized) override;
    ParamValue MARUVANE_VST3_API normalizedParamToPlain(ParamID id,
                                                        ParamValue valueNormalized) override;
    ParamValue MARUVANE_VST3_API plainParamToNormalized(ParamID id, ParamValue plainValue) override;
    ParamValue MARUVANE_VST3_API getParamNormalized(ParamID id) override;
    tresult MARUVANE_VST3_API setParamNormalized(ParamID id, ParamValue value) override;
    tresult MARUVANE_VST3_API setComponentHandler(IComponentHandler* handler) override;
    IPlugView* MARUVANE_VST3_API createView(FIDString name) override;

    // IUnitInfo
    int32_t MARUVANE_VST3_API getUnitCount() override;
    tresult MARUVANE_VST3_API getUnitInfo(int32_t unitIndex, UnitInfo& info) override;
    int32_t MARUVANE_VST3_API getProgramListCount() override;
    tresult MARUVANE_VST3_API getProgramListInfo(int32_t listIndex, ProgramListInfo& info) override;
    tresult MARUVANE_VST3_API getProgramName(ProgramListID listId, int32_t programIndex,
                                             String128 name) override;
    tresult MARUVANE_VST3_API getProgramInfo(ProgramListID listId, int32_t programIndex,
                                             const char* attributeId,
                                             String128 attributeValue) override;
    tresult MARUVANE_VST3_API hasProgramPitchNames(ProgramListID listId,
                                                   int32_t programIndex) override;
    tresult MARUVANE_VST3_API getProgramPitchName(ProgramListID listId, int32_t programIndex,
                                                  int16_t midiPitch, String128 name) override;
    UnitID MARUVANE_VST3_API getSelectedUnit() override;
    tresult MARUVANE_VST3_API selectUnit(UnitID unitId) override;
    tresult MARUVANE_VST3_API getUnitByBus(int32_t type, int32_t dir, int32_t busIndex,
                                           int32_t channel, UnitID& unitId) override;
    tresult MARUVANE_VST3_API setUnitProgramData(int32_t listOrUnitId, int32_t programIndex,
                                                 IBStream* data) override;

    // The parameter ids after the effect's own.
    ParamID bypassId() const { return static_cast<ParamID>(numParams); }
    ParamID programId() const { return static_cast<ParamID>(numParams + 1); }
    static constexpr ProgramListID kProgramListId = 1;

private:
    bool hasProgramParameter() const { return fx->numPrograms() > 1; }
    int32_t parameterCount() const { return numParams + 1 + (hasProgramParameter() ? 1 : 0); }
    bool isId(ParamID id) const { return id < static_cast<ParamID>(parameterCount()); }
    int32_t programSteps() const { return fx->numPrograms() - 1; }
    int32_t programOf(double value) const;
    double stepsOf(ParamID id) const;

    // Applies one change as the audio or the main thread receives it.
    // Returns whether it was an effect parameter that does not read others.
    bool applyChange(ParamID id, double value, bool onAudioThread, bool& readingChanged);
    // Passes the parameters that read others their held values again.
    void resendReading();
    void processPart(ProcessData& data, int32_t from, int32_t to);
    // Main thread: tells the host what the notes say, through the component
    // handler.
    void report();
    // Where the host offers no run loop. On Windows, at the start of the
    // host's next call that reads (a parameter's value or text) or changes
    // activation, never in the calls that load a program or a state, which
    // hosts make one after another holding their lock across the whole
    // operation. On Linux, where hosts are to offer a run loop, a host that
    // offers none may hold its lock across any call and take it again in
    // restartComponent, as Ardour 7.3 does (and it reads the values it holds
    // inside its state loads, under that lock): nothing is reported from any
    // of its calls, and such a host learns the values when it reads them
    // itself (after a state load, as every host does), a latency when it
    // next activates the plug-in.
    void reportWithoutRunLoop() {
#ifdef _WIN32
        if (!timerOn) report();
#endif
    }
    void startTimer();
    void stopTimer();
    const std::vector<std::string>& programNames();

    std::atomic<uint32_t> refs{1};
    Effect* fx;
    int32_t numParams;
    int32_t inputs, outputs;
    std::unique_ptr<std::atomic<float>[]> held;  // the host value of each effect parameter
    std::unique_ptr<bool[]> reads;               // readsOtherParameters, asked once
    std::atomic<bool> bypass{false};

    // Main thread only.
    bool initialized = false;
    IComponentHandler* handler = nullptr;
    std::unique_ptr<ValueTexts> texts;
    std::vector<std::string> names;  // every program's name in a fresh instance

    // Set up by setupProcessing and setActive (main thread, not processing).
    bool setUp = false;
    std::atomic<bool> active{false};
    int32_t maxBlock = 0;
    std::vector<float> scratch;  // the input kept while bypassed, channel after channel
    std::vector<float*> inPointers, outPointers;

    // What the host must hear of (parameter values after a program change
    // or a state load, a new latency), noted where it happens and reported
    // from the main thread once the host's call has returned: by the timer
    // of the host's run loop where it offers one (Linux hosts, through the
    // factory's or the plug-in's context), else at the host's next
    // main-thread call (reportWithoutRunLoop).
    HostNotices notices;
    LatencyWatch latency;
    class Timer final : public ITimerHandler {
    public:
        explicit Timer(Plugin& plugin) : owner(plugin) {}
        tresult MARUVANE_VST3_API queryInterface(const TUID iid, void** obj) override;
        // Part of the plug-in, which unregisters it before it goes.
        uint32_t MARUVANE_VST3_API addRef() override { return 1; }
        uint32_t MARUVANE_VST3_API release() override { return 1; }
        void MARUVANE_VST3_API onTimer() override { owner.report(); }

    private:
        Plugin& owner;
    };
    Timer timer{*this};
    IRunLoop* runLoop = nullptr;  // main thread, with a reference
    bool timerOn = false;
};

// A new plug-in object around a new effect, with one reference, or null.
Plugin* createPlugin();

}  // namespace maruvane::vst3
