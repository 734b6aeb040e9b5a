// SPDX-License-Identifier: GPL-2.0-or-later
// Our own declarations of the VST 3 binary interface, as far as the plug-in
// wrapper and the tests' host use it: the COM-style interfaces (each a table
// of functions, FUnknown's three first, then the interface's own in their
// fixed order), their 16-byte ids, the structures a host passes and the
// result codes.
//
// What differs between Windows and the other systems:
// - the ids: an id is four 32-bit words. On Windows its bytes are a GUID in
//   memory (the first word little-endian, then two 16-bit halves of the
//   second word little-endian, then the rest as written); elsewhere the
//   four words are stored big-endian, byte for byte as written.
// - the result codes: Windows uses the COM HRESULT values.
// - the calling convention of every interface function: __stdcall on 32-bit
//   Windows (it means nothing on 64-bit Windows), the C convention elsewhere.
// - structure packing: 8-byte packing on Windows, the system's own layout
//   elsewhere, so that a double in a structure is 4-aligned on i386 Linux.
//   Declaring the structures plainly gives exactly this on every target; the
//   static_asserts at the end pin the sizes and offsets.
//
// The interfaces are C++ classes with pure virtual functions and no
// destructor in the table: with g++ (and mingw's g++) such a class is one
// pointer to a table of function pointers in declaration order, which is
// the binary interface.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
#define MARUVANE_VST3_API __stdcall
#else
#define MARUVANE_VST3_API
#endif

namespace maruvane::vst3 {

using tresult = int32_t;
using TBool = uint8_t;
using char16 = char16_t;
using String128 = char16[128];
using TUID = char[16];
using FIDString = const char*;
using ParamID = uint32_t;
using ParamValue = double;
using SpeakerArrangement = uint64_t;
using UnitID = int32_t;
using ProgramListID = int32_t;

#ifdef _WIN32
constexpr tresult kNoInterface = static_cast<tresult>(0x80004002u);
constexpr tresult kResultOk = 0;
constexpr tresult kResultTrue = kResultOk;
constexpr tresult kResultFalse = 1;
constexpr tresult kInvalidArgument = static_cast<tresult>(0x80070057u);
constexpr tresult kNotImplemented = static_cast<tresult>(0x80004001u);
constexpr tresult kInternalError = static_cast<tresult>(0x80004005u);
constexpr tresult kNotInitialized = static_cast<tresult>(0x8000FFFFu);
constexpr tresult kOutOfMemory = static_cast<tresult>(0x8007000Eu);
#else
constexpr tresult kNoInterface = -1;
constexpr tresult kResultOk = 0;
constexpr tresult kResultTrue = kResultOk;
constexpr tresult kResultFalse = 1;
constexpr tresult kInvalidArgument = 2;
constexpr tresult kNotImplemented = 3;
constexpr tresult kInternalError = 4;
constexpr tresult kNotInitialized = 5;
constexpr tresult kOutOfMemory = 6;
#endif

// An id's 16 bytes from its four words, in this target's order.
struct Uid {
    char bytes[16];
};
constexpr Uid makeUid(uint32_t l1, uint32_t l2, uint32_t l3, uint32_t l4) {
    Uid id{};
    auto at = [&id](int i, uint32_t word, int shift) {
        id.bytes[i] = static_cast<char>(static_cast<unsigned char>((word >> shift) & 0xFFu));
    };
#ifdef _WIN32
    at(0, l1, 0), at(1, l1, 8), at(2, l1, 16), at(3, l1, 24);
    at(4, l2, 16), at(5, l2, 24), at(6, l2, 0), at(7, l2, 8);
#else
    at(0, l1, 24), at(1, l1, 16), at(2, l1, 8), at(3, l1, 0);
    at(4, l2, 24), at(5, l2, 16), at(6, l2, 8), at(7, l2, 0);
#endif
    at(8, l3, 24), at(9, l3, 16), at(10, l3, 8), at(11, l3, 0);
    at(12, l4, 24), at(13, l4, 16), at(14, l4, 8), at(15, l4, 0);
    return id;
}

// The four words back from an id's bytes, in this target's order: the
// inverse of makeUid, for showing an id the same way on every target.
void uidWords(const char* bytes, uint32_t words[4]);
bool sameUid(const char* a, const char* b);

// ---- interface ids ---------------------------------------------------------
constexpr Uid kFUnknownIid = makeUid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
constexpr Uid kPluginBaseIid = makeUid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
constexpr Uid kPluginFactoryIid = makeUid(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
constexpr Uid kPluginFactory2Iid = makeUid(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
constexpr Uid kPluginFactory3Iid = makeUid(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);
constexpr Uid kComponentIid = makeUid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
constexpr Uid kAudioProcessorIid = makeUid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
constexpr Uid kEditControllerIid = makeUid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
constexpr Uid kUnitInfoIid = makeUid(0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1);
constexpr Uid kBStreamIid = makeUid(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);
constexpr Uid kParameterChangesIid = makeUid(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);
constexpr Uid kParamValueQueueIid = makeUid(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);
constexpr Uid kComponentHandlerIid = makeUid(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
constexpr Uid kProcessContextRequirementsIid =
    makeUid(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);
constexpr Uid kConnectionPointIid = makeUid(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);
// Linux only: the host's run loop and the plug-in's timer it calls.
constexpr Uid kRunLoopIid = makeUid(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);
constexpr Uid kTimerHandlerIid = makeUid(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);
constexpr Uid kEventHandlerIid = makeUid(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983);

// ---- numbers ---------------------------------------------------------------
enum MediaType : int32_t { kAudio = 0, kEvent = 1 };
enum BusDirection : int32_t { kInput = 0, kOutput = 1 };
enum BusType : int32_t { kMain = 0, kAux = 1 };
constexpr uint32_t kBusDefaultActive = 1u << 0;
enum SymbolicSampleSize : int32_t { kSample32 = 0, kSample64 = 1 };
enum ProcessMode : int32_t { kRealtime = 0, kPrefetch = 1, kOffline = 2 };
constexpr SpeakerArrangement kSpeakerL = 1u << 0, kSpeakerR = 1u << 1, kSpeakerM = 1u << 19;
constexpr SpeakerArrangement kArrMono = kSpeakerM, kArrStereo = kSpeakerL | kSpeakerR;
enum ParameterFlags : int32_t {
    kCanAutomate = 1 << 0,
    kIsReadOnly = 1 << 1,
    kIsList = 1 << 3,
    kIsProgramChange = 1 << 15,
    kIsBypass = 1 << 16,
};
constexpr UnitID kRootUnitId = 0, kNoParentUnitId = -1;
constexpr ProgramListID kNoProgramListId = -1;
enum RestartFlags : int32_t { kParamValuesChanged = 1 << 2, kLatencyChanged = 1 << 3 };
enum SeekMode : int32_t { kSeekSet = 0, kSeekCur = 1, kSeekEnd = 2 };
constexpr int32_t kManyInstances = 0x7FFFFFFF;
constexpr int32_t kFactoryUnicode = 1 << 4;
constexpr uint32_t kComponentDistributable = 1u << 0;
constexpr uint32_t kNoTail = 0;

// ---- structures ------------------------------------------------------------
struct PFactoryInfo {
    char vendor[64];
    char url[256];
    char email[128];
    int32_t flags;
};

struct PClassInfo {
    TUID cid;
    int32_t cardinality;
    char category[32];
    char name[64];
};

struct PClassInfo2 {
    TUID cid;
    int32_t cardinality;
    char category[32];
    char name[64];
    uint32_t classFlags;
    char subCategories[128];
    char vendor[64];
    char version[64];
    char sdkVersion[64];
};

struct PClassInfoW {
    TUID cid;
    int32_t cardinality;
    char category[32];
    char16 name[64];
    uint32_t classFlags;
    char subCategories[128];
    char16 vendor[64];
    char16 version[64];
    char16 sdkVersion[64];
};

struct BusInfo {
    int32_t mediaType;
    int32_t direction;
    int32_t channelCount;
    String128 name;
    int32_t busType;
    uint32_t flags;
};

struct RoutingInfo {
    int32_t mediaType;
    int32_t busIndex;
    int32_t channel;
};

struct ProcessSetup {
    int32_t processMode;
    int32_t symbolicSampleSize;
    int32_t maxSamplesPerBlock;
    double sampleRate;
};

struct AudioBusBuffers {
    int32_t numChannels;
    uint64_t silenceFlags;
    union {
        float** channelBuffers32;
        double** channelBuffers64;
    };
};

class IParameterChanges;
class IEventList;
struct ProcessContext;

struct ProcessData {
    int32_t processMode;
    int32_t symbolicSampleSize;
    int32_t numSamples;
    int32_t numInputs;
    int32_t numOutputs;
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    IParameterChanges* inputParameterChanges;
    IParameterChanges* outputParameterChanges;
    IEventList* inputEvents;
    IEventList* outputEvents;
    ProcessContext* processContext;
};

struct ParameterInfo {
    ParamID id;
    String128 title;
    String128 shortTitle;
    String128 units;
    int32_t stepCount;
    ParamValue defaultNormalizedValue;
    UnitID unitId;
    int32_t flags;
};

struct UnitInfo {
    UnitID id;
    UnitID parentUnitId;
    String128 name;
    ProgramListID programListId;
};

struct ProgramListInfo {
    ProgramListID id;
    String128 name;
    int32_t programCount;
};

// ---- interfaces ------------------------------------------------------------

class FUnknown {
public:
    virtual tresult MARUVANE_VST3_API queryInterface(const TUID iid, void** obj) = 0;
    virtual uint32_t MARUVANE_VST3_API addRef() = 0;
    virtual uint32_t MARUVANE_VST3_API release() = 0;
};

class IBStream : public FUnknown {
public:
    virtual tresult MARUVANE_VST3_API read(void* buffer, int32_t numBytes,
                                           int32_t* numBytesRead) = 0;
    virtual tresult MARUVANE_VST3_API write(void* buffer, int32_t numBytes,
                                            int32_t* numBytesWritten) = 0;
    virtual tresult MARUVANE_VST3_API seek(int64_t pos, int32_t mode, int64_t* result) = 0;
    virtual tresult MARUVANE_VST3_API tell(int64_t* pos) = 0;
};

class IPluginFactory : public FUnknown {
public:
    virtual tresult MARUVANE_VST3_API getFactoryInfo(PFactoryInfo* info) = 0;
    virtual int32_t MARUVANE_VST3_API countClasses() = 0;
    virtual tresult MARUVANE_VST3_API getClassInfo(int32_t index, PClassInfo* info) = 0;
    virtual tresult MARUVANE_VST3_API createInstance(FIDString cid, FIDString iid, void** obj) = 0;
};

class IPluginFactory2 : public IPluginFactory {
public:
    virtual tresult MARUVANE_VST3_API getClassInfo2(int32_t index, PClassInfo2* info) = 0;
};

class IPluginFactory3 : public IPluginFactory2 {
public:
    virtual tresult MARUVANE_VST3_API getClassInfoUnicode(int32_t index, PClassInfoW* info) = 0;
    virtual tresult MARUVANE_VST3_API setHostContext(FUnknown* context) = 0;
};

class IPluginBase : public FUnknown {
public:
    virtual tresult MARUVANE_VST3_API initialize(FUnknown* context) = 0;
    virtual tresult MARUVANE_VST3_API terminate() = 0;
};

class IComponent : public IPluginBase {
public:
    virtual tresult MARUVANE_VST3_API getControllerClassId(TUID classId) = 0;
    virtual tresult MARUVANE_VST3_API setIoMode(int32_t mode) = 0;
    virtual int32_t MARUVANE_VST3_API getBusCount(int32_t type, int32_t dir) = 0;
    virtual tresult MARUVANE_VST3_API getBusInfo(int32_t type, int32_t dir, int32_t index,
                                                 BusInfo& bus) = 0;
    virtual tresult MARUVANE_VST3_API getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) = 0;
    virtual tresult MARUVANE_VST3_API activateBus(int32_t type, int32_t dir, int32_t index,
                                                  TBool state) = 0;
    virtual tresult MARUVANE_VST3_API setActive(TBool state) = 0;
    virtual tresult MARUVANE_VST3_API setState(IBStream* state) = 0;
    virtual tresult MARUVANE_VST3_API getState(IBStream* state) = 0;
};

class IParamValueQueue : public FUnknown {
public:
    virtual ParamID MARUVANE_VST3_API getParameterId() = 0;
    virtual int32_t MARUVANE_VST3_API getPointCount() = 0;
    virtual tresult MARUVANE_VST3_API getPoint(int32_t index, int32_t& sampleOffset,
                                               ParamValue& value) = 0;
    virtual tresult MARUVANE_VST3_API addPoint(int32_t sampleOffset, ParamValue value,
                                               int32_t& index) = 0;
};

class IParameterChanges : public FUnknown {
public:
    virtual int32_t MARUVANE_VST3_API getParameterCount() = 0;
    virtual IParamValueQueue* MARUVANE_VST3_API getParameterData(int32_t index) = 0;
    virtual IParamValueQueue* MARUVANE_VST3_API addParameterData(const ParamID& id,
                                                                 int32_t& index) = 0;
};

class IAudioProcessor : public FUnknown {
public:
    virtual tresult MARUVANE_VST3_API setBusArrangements(SpeakerArrangement* inputs, int32_t numIns,
                                                         SpeakerArrangement* outputs,
                                                         int32_t numOuts) = 0;
    virtual tresult MARUVANE_VST3_API getBusArrangement(int32_t dir, int32_t index,
                                                        SpeakerArrangement& arr) = 0;
    virtual tresult MARUVANE_VST3_API canProcessSampleSize(int32_t symbolicSampleSize) = 0;
    virtual uint32_t MARUVANE_VST3_API getLatencySamples() = 0;
    virtual tresult MARUVANE_VST3_API setupProcessing(ProcessSetup& setup) = 0;
    virtual tresult MARUVANE_VST3_API setProcessing(TBool state) = 0;
    virtual tresult MARUVANE_VST3_API process(ProcessData& data) = 0;
    virtual uint32_t MARUVANE_VST3_API getTailSamples() = 0;
};

// Which parts of the process context a processor reads (none, 0, here).
class IProcessContextRequirements : public FUnknown {
public:
    virtual uint32_t MARUVANE_VST3_API getProcessContextRequirements() = 0;
};

class IComponentHandler : public FUnknown {
public:
    virtual tresult MARUVANE_VST3_API beginEdit(ParamID id) = 0;
    virtual tresult MARUVANE_VST3_API performEdit(ParamID id, ParamValue valueNormalized) = 0;
    virtual tresult MARUVANE_VST3_API endEdit(ParamID id) = 0;
    virtual tresult MARUVANE_VST3_API restartComponent(int32_t flags) = 0;
};

class IPlugView;

class IEditController : public IPluginBase {
public:
    virtual tresult MARUVANE_VST3_API setComponentState(IBStream* state) = 0;
    virtual tresult MARUVANE_VST3_API setState(IBStream* state) = 0;
    virtual tresult MARUVANE_VST3_API getState(IBStream* state) = 0;
    virtual int32_t MARUVANE_VST3_API getParameterCount() = 0;
    virtual tresult MARUVANE_VST3_API getParameterInfo(int32_t paramIndex, ParameterInfo& info) = 0;
    virtual tresult MARUVANE_VST3_API getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                                            String128 string) = 0;
    virtual tresult MARUVANE_VST3_API getParamValueByString(ParamID id, char16* string,
                                                            ParamValue& valueNormalized) = 0;
    virtual ParamValue MARUVANE_VST3_API normalizedParamToPlain(ParamID id,
                                                                ParamValue valueNormalized) = 0;
    virtual ParamValue MARUVANE_VST3_API plainParamToNormalized(ParamID id,
                                                                ParamValue plainValue) = 0;
    virtual ParamValue MARUVANE_VST3_API getParamNormalized(ParamID id) = 0;
    virtual tresult MARUVANE_VST3_API setParamNormalized(ParamID id, ParamValue value) = 0;
    virtual tresult MARUVANE_VST3_API setComponentHandler(IComponentHandler* handler) = 0;
    virtual IPlugView* MARUVANE_VST3_API createView(FIDString name) = 0;
};

class IUnitInfo : public FUnknown {
public:
    virtual int32_t MARUVANE_VST3_API getUnitCount() = 0;
    virtual tresult MARUVANE_VST3_API getUnitInfo(int32_t unitIndex, UnitInfo& info) = 0;
    virtual int32_t MARUVANE_VST3_API getProgramListCount() = 0;
    virtual tresult MARUVANE_VST3_API getProgramListInfo(int32_t listIndex,
                                                         ProgramListInfo& info) = 0;
    virtual tresult MARUVANE_VST3_API getProgramName(ProgramListID listId, int32_t programIndex,
                                                     String128 name) = 0;
    virtual tresult MARUVANE_VST3_API getProgramInfo(ProgramListID listId, int32_t programIndex,
                                                     const char* attributeId,
                                                     String128 attributeValue) = 0;
    virtual tresult MARUVANE_VST3_API hasProgramPitchNames(ProgramListID listId,
                                                           int32_t programIndex) = 0;
    virtual tresult MARUVANE_VST3_API getProgramPitchName(ProgramListID listId,
                                                          int32_t programIndex, int16_t midiPitch,
                                                          String128 name) = 0;
    virtual UnitID MARUVANE_VST3_API getSelectedUnit() = 0;
    virtual tresult MARUVANE_VST3_API selectUnit(UnitID unitId) = 0;
    virtual tresult MARUVANE_VST3_API getUnitByBus(int32_t type, int32_t dir, int32_t busIndex,
                                                   int32_t channel, UnitID& unitId) = 0;
    virtual tresult MARUVANE_VST3_API setUnitProgramData(int32_t listOrUnitId, int32_t programIndex,
                                                         IBStream* data) = 0;
};

class IMessage;
class IConnectionPoint : public FUnknown {
public:
    virtual tresult MARUVANE_VST3_API connect(IConnectionPoint* other) = 0;
    virtual tresult MARUVANE_VST3_API disconnect(IConnectionPoint* other) = 0;
    virtual tresult MARUVANE_VST3_API notify(IMessage* message) = 0;
};

// The run loop a Linux host offers through the context it gives the factory
// (IPluginFactory3::setHostContext) or a plug-in's view: it calls a
// registered timer on its main thread, repeatedly, until unregistered.
class IEventHandler : public FUnknown {
public:
    virtual void MARUVANE_VST3_API onFDIsSet(int fd) = 0;
};
class ITimerHandler : public FUnknown {
public:
    virtual void MARUVANE_VST3_API onTimer() = 0;
};
class IRunLoop : public FUnknown {
public:
    virtual tresult MARUVANE_VST3_API registerEventHandler(IEventHandler* handler, int fd) = 0;
    virtual tresult MARUVANE_VST3_API unregisterEventHandler(IEventHandler* handler) = 0;
    virtual tresult MARUVANE_VST3_API registerTimer(ITimerHandler* handler,
                                                    uint64_t milliseconds) = 0;
    virtual tresult MARUVANE_VST3_API unregisterTimer(ITimerHandler* handler) = 0;
};

// The entry every plug-in module exports.
using GetFactoryProc = IPluginFactory*(MARUVANE_VST3_API*)();

// ---- layouts ---------------------------------------------------------------
static_assert(sizeof(TUID) == 16, "");
static_assert(sizeof(char16) == 2, "");
static_assert(sizeof(PFactoryInfo) == 452, "");
static_assert(sizeof(PClassInfo) == 116 && offsetof(PClassInfo, name) == 52, "");
static_assert(sizeof(PClassInfo2) == 440 && offsetof(PClassInfo2, classFlags) == 116 &&
                  offsetof(PClassInfo2, subCategories) == 120 &&
                  offsetof(PClassInfo2, vendor) == 248 && offsetof(PClassInfo2, version) == 312 &&
                  offsetof(PClassInfo2, sdkVersion) == 376,
              "");
static_assert(sizeof(PClassInfoW) == 696 && offsetof(PClassInfoW, name) == 52 &&
                  offsetof(PClassInfoW, classFlags) == 180 &&
                  offsetof(PClassInfoW, subCategories) == 184 &&
                  offsetof(PClassInfoW, vendor) == 312 && offsetof(PClassInfoW, version) == 440 &&
                  offsetof(PClassInfoW, sdkVersion) == 568,
              "");
static_assert(sizeof(BusInfo) == 276 && offsetof(BusInfo, name) == 12 &&
                  offsetof(BusInfo, busType) == 268 && offsetof(BusInfo, flags) == 272,
              "");
static_assert(sizeof(RoutingInfo) == 12, "");
static_assert(sizeof(ParameterInfo) == 792 && offsetof(ParameterInfo, title) == 4 &&
                  offsetof(ParameterInfo, shortTitle) == 260 &&
                  offsetof(ParameterInfo, units) == 516 &&
                  offsetof(ParameterInfo, stepCount) == 772 &&
                  offsetof(ParameterInfo, defaultNormalizedValue) == 776 &&
                  offsetof(ParameterInfo, unitId) == 784 && offsetof(ParameterInfo, flags) == 788,
              "");
static_assert(sizeof(UnitInfo) == 268 && offsetof(UnitInfo, name) == 8 &&
                  offsetof(UnitInfo, programListId) == 264,
              "");
static_assert(sizeof(ProgramListInfo) == 264 && offsetof(ProgramListInfo, programCount) == 260, "");
#if UINTPTR_MAX > 0xFFFFFFFFu || defined(_WIN32)
// 64-bit targets and Windows: doubles and 64-bit integers 8-aligned.
static_assert(sizeof(ProcessSetup) == 24 && offsetof(ProcessSetup, sampleRate) == 16, "");
static_assert(sizeof(AudioBusBuffers) == 24 && offsetof(AudioBusBuffers, silenceFlags) == 8 &&
                  offsetof(AudioBusBuffers, channelBuffers32) == 16,
              "");
#else
// 32-bit Linux: doubles and 64-bit integers 4-aligned in structures.
static_assert(sizeof(ProcessSetup) == 20 && offsetof(ProcessSetup, sampleRate) == 12, "");
static_assert(sizeof(AudioBusBuffers) == 16 && offsetof(AudioBusBuffers, silenceFlags) == 4 &&
                  offsetof(AudioBusBuffers, channelBuffers32) == 12,
              "");
#endif
#if UINTPTR_MAX > 0xFFFFFFFFu
static_assert(sizeof(ProcessData) == 80 && offsetof(ProcessData, inputs) == 24 &&
                  offsetof(ProcessData, outputs) == 32 &&
                  offsetof(ProcessData, inputParameterChanges) == 40 &&
                  offsetof(ProcessData, processContext) == 72,
              "");
#else
static_assert(sizeof(ProcessData) == 48 && offsetof(ProcessData, inputs) == 20 &&
                  offsetof(ProcessData, outputs) == 24 &&
                  offsetof(ProcessData, inputParameterChanges) == 28 &&
                  offsetof(ProcessData, processContext) == 44,
              "");
#endif

}  // namespace maruvane::vst3
