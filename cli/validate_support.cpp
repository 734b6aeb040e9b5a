// SPDX-License-Identifier: GPL-2.0-or-later
#include "validate_support.h"

#include <dlfcn.h>

#include <cinttypes>
#include <cstdio>
#include <limits>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

#include "rtcheck/rtcheck.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MARUVANE_SANITIZED 1
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, size_t),
                                              void (*freeHook)(const volatile void*));
size_t __sanitizer_get_current_allocated_bytes();
}
#else
#define MARUVANE_SANITIZED 0
#endif

namespace maruvane::validate {

// ---- failures and texts ---------------------------------------------------------

namespace {

std::string vformat(const char* fmt, va_list args) {
    char small[512];
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (n < 0) return fmt;
    if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), fmt, args);
    text.resize(static_cast<size_t>(n));
    return text;
}

SharedState* shared = nullptr;

}  // namespace

std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string text = vformat(fmt, args);
    va_end(args);
    return text;
}

void failStep(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string text = vformat(fmt, args);
    va_end(args);
    if (shared) std::memcpy(shared->failedCall, shared->crumbs[0], kCrumbLength);
    throw StepFailure{text};
}

void convention(const char* check, bool strictFails, const char* fmt, ...) {
    if (!shared) return;
    for (int i = 0; i < shared->conventionCount; ++i)
        if (std::strcmp(shared->conventions[i].check, check) == 0) {
            ++shared->conventions[i].count;
            return;
        }
    if (shared->conventionCount >= kMaxConventions) return;
    SharedConvention& found = shared->conventions[shared->conventionCount++];
    va_list args;
    va_start(args, fmt);
    const std::string text = vformat(fmt, args);
    va_end(args);
    found.strictFails = strictFails ? 1 : 0;
    found.count = 1;
    std::snprintf(found.check, kCheckLength, "%s", check);
    std::snprintf(found.message, kFindingLength, "%s", text.c_str());
    std::memcpy(found.call, shared->crumbs[0], kCrumbLength);
}

void setSharedState(SharedState* state) { shared = state; }

void crumb(int slot, const char* fmt, ...) {
    if (!shared || slot < 0 || slot >= kCrumbSlots) return;
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(shared->crumbs[slot], kCrumbLength, fmt, args);
    va_end(args);
    shared->inCall[slot] = 1;
}

void callReturned(int slot) {
    if (shared && slot >= 0 && slot < kCrumbSlots) shared->inCall[slot] = 0;
}

std::string opcodeName(int32_t opcode) {
    static const struct {
        int32_t opcode;
        const char* name;
    } names[] = {
        {effOpen, "effOpen"}, {effClose, "effClose"}, {effSetProgram, "effSetProgram"},
        {effGetProgram, "effGetProgram"}, {effSetProgramName, "effSetProgramName"},
        {effGetProgramName, "effGetProgramName"}, {effGetParamLabel, "effGetParamLabel"},
        {effGetParamDisplay, "effGetParamDisplay"}, {effGetParamName, "effGetParamName"},
        {effGetVu, "effGetVu"}, {effSetSampleRate, "effSetSampleRate"},
        {effSetBlockSize, "effSetBlockSize"}, {effMainsChanged, "effMainsChanged"},
        {effEditGetRect, "effEditGetRect"}, {effEditIdle, "effEditIdle"},
        {effIdentify, "effIdentify"}, {effProcessEvents, "effProcessEvents"},
        {effCanBeAutomated, "effCanBeAutomated"}, {effString2Parameter, "effString2Parameter"},
        {effGetNumProgramCategories, "effGetNumProgramCategories"},
        {effGetProgramNameIndexed, "effGetProgramNameIndexed"},
        {effConnectInput, "effConnectInput"}, {effConnectOutput, "effConnectOutput"},
        {effGetInputProperties, "effGetInputProperties"},
        {effGetOutputProperties, "effGetOutputProperties"}, {effGetPlugCategory, "effGetPlugCategory"},
        {effSetBlockSizeAndSampleRate, "effSetBlockSizeAndSampleRate"},
        {effGetEffectName, "effGetEffectName"}, {effGetVendorString, "effGetVendorString"},
        {effGetProductString, "effGetProductString"}, {effGetVendorVersion, "effGetVendorVersion"},
        {effVendorSpecific, "effVendorSpecific"}, {effCanDo, "effCanDo"},
        {effGetTailSize, "effGetTailSize"}, {effKeysRequired, "effKeysRequired"},
        {effGetVstVersion, "effGetVstVersion"},
    };
    for (const auto& entry : names)
        if (entry.opcode == opcode) return format("%s (%d)", entry.name, opcode);
    return format("opcode %d", opcode);
}

std::string floatText(float value) {
    if (std::isnan(value)) {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return format("NaN (0x%08" PRIX32 ")", bits);
    }
    return format("%.9g", static_cast<double>(value));
}

std::string sampleText(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    if (std::isnan(value)) return format("NaN (0x%08" PRIX32 ")", bits);
    return format("%.9g (0x%08" PRIX32 ")", static_cast<double>(value), bits);
}

// ---- guarded text buffers --------------------------------------------------------

namespace {
unsigned char guardByte(size_t i) { return static_cast<unsigned char>(0x80u | ((i * 29u + 7u) & 0x7Fu)); }
}  // namespace

GuardedText::GuardedText(size_t capacity) : capacity_(capacity), bytes_(capacity + 2 * kGuard) {
    for (size_t i = 0; i < kGuard; ++i) {
        bytes_[i] = guardByte(i);
        bytes_[kGuard + capacity_ + i] = guardByte(i + 1000);
    }
    fill(kFill);
}

void GuardedText::fill(unsigned char value) { std::memset(bytes_.data() + kGuard, value, capacity_); }

bool GuardedText::untouched(unsigned char value, size_t from) const {
    for (size_t i = from; i < capacity_; ++i)
        if (bytes_[kGuard + i] != value) return false;
    return true;
}

std::string GuardedText::guardDamage() const {
    size_t after = 0, before = 0;
    for (size_t i = 0; i < kGuard; ++i)
        if (bytes_[kGuard + capacity_ + i] != guardByte(i + 1000)) after = i + 1;
    for (size_t i = 0; i < kGuard; ++i)
        if (bytes_[kGuard - 1 - i] != guardByte(kGuard - 1 - i)) before = i + 1;
    if (after)
        return format("wrote past the end of its %zu-byte buffer (%zu%s guard bytes after it changed)",
                      capacity_, after, after == kGuard ? " or more" : "");
    if (before)
        return format("wrote before the start of its %zu-byte buffer (%zu guard bytes before it changed)",
                      capacity_, before);
    return {};
}

bool GuardedText::terminatedText(std::string& text) const {
    const unsigned char* begin = bytes_.data() + kGuard;
    const void* zero = std::memchr(begin, 0, capacity_);
    if (!zero) return false;
    text.assign(reinterpret_cast<const char*>(begin),
                static_cast<size_t>(static_cast<const unsigned char*>(zero) - begin));
    return true;
}

// ---- real-time monitor -------------------------------------------------------------

std::string RtCounts::describe() const {
    std::string text;
    auto add = [&text](uint64_t n, const char* one, const char* many) {
        if (!n) return;
        if (!text.empty()) text += ", ";
        text += format("%" PRIu64 " %s", n, n == 1 ? one : many);
    };
    add(allocations, "allocation", "allocations");
    add(frees, "free", "frees");
    add(locks, "lock", "locks");
    add(systemCalls, "system call", "system calls");
    if (!first.empty()) text += " (first: " + first + ")";
    return text;
}

bool sanitizedBuild() { return MARUVANE_SANITIZED != 0; }

#if MARUVANE_SANITIZED
namespace {
// The sanitizer runtime calls these for the program's own heap calls only;
// its internal allocations do not pass through them.
struct HookState {
    bool active;
    uint64_t allocations, frees;
};
thread_local HookState hookState{};
void mallocHook(const volatile void*, size_t) {
    if (hookState.active) ++hookState.allocations;
}
void freeHook(const volatile void*) {
    if (hookState.active) ++hookState.frees;
}
}  // namespace
#endif

RtMonitor& RtMonitor::instance() {
    static RtMonitor monitor;
    return monitor;
}

RtMonitor::RtMonitor() {
#ifdef _WIN32
    description_ = "not counted on Windows";
#elif MARUVANE_SANITIZED
    if (__sanitizer_install_malloc_and_free_hooks(mallocHook, freeHook)) {
        kind_ = Kind::SanitizerHooks;
        description_ =
            "heap calls counted through the sanitizer's allocator hooks; locks and system calls "
            "not counted, since the interposer cannot be preloaded under sanitizers";
    } else {
        description_ = "the sanitizer runtime refused the allocator hooks";
    }
#else
    begin_ = reinterpret_cast<void (*)()>(dlsym(RTLD_DEFAULT, "maruvane_rt_begin"));
    end_ = dlsym(RTLD_DEFAULT, "maruvane_rt_end");
    liveBytes_ = reinterpret_cast<int64_t (*)()>(dlsym(RTLD_DEFAULT, "maruvane_rt_live_bytes"));
    if (begin_ && end_ && liveBytes_) {
        kind_ = Kind::Interposer;
        description_ = "counted by the preloaded maruvane-rtcheck.so";
    } else {
        begin_ = nullptr;
        end_ = nullptr;
        liveBytes_ = nullptr;
        description_ = "maruvane-rtcheck.so is not preloaded (it was not found beside the maruvane program)";
    }
#endif
}

void RtMonitor::begin() {
#if MARUVANE_SANITIZED
    hookState = HookState{true, 0, 0};
#else
    if (begin_) begin_();
#endif
}

RtCounts RtMonitor::end() {
    RtCounts counts;
#if MARUVANE_SANITIZED
    hookState.active = false;
    counts.allocations = hookState.allocations;
    counts.frees = hookState.frees;
    if (counts.allocations) counts.first = "malloc or operator new";
    else if (counts.frees) counts.first = "free or operator delete";
#else
    if (end_) {
        MaruvaneRtCounts raw{};
        reinterpret_cast<void (*)(MaruvaneRtCounts*)>(end_)(&raw);
        counts.allocations = raw.allocations;
        counts.frees = raw.frees;
        counts.locks = raw.locks;
        counts.systemCalls = raw.systemCalls;
        if (raw.first) counts.first = raw.first;
    }
#endif
    return counts;
}

bool RtMonitor::liveBytes(int64_t& bytes) const {
#if MARUVANE_SANITIZED
    bytes = static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
    return true;
#else
    if (!liveBytes_) return false;
    bytes = liveBytes_();
    return true;
#endif
}

// ---- plug-in access -------------------------------------------------------------------

intptr_t VSTCALLBACK validatorHost(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

std::unique_ptr<PluginLibrary> openLibrary(const Context& context) {
    std::string error;
    crumb(0, "loading the library");
    std::unique_ptr<PluginLibrary> library = PluginLibrary::open(context.path, error);
    if (!library) failStep("%s", error.c_str());
    return library;
}

std::unique_ptr<Plugin> newEffect(const PluginLibrary& library) {
    std::string error;
    crumb(0, "%s(host)", library.entryName());
    std::unique_ptr<Plugin> plugin = Plugin::create(library, error, validatorHost);
    callReturned(0);
    if (!plugin) failStep("%s", error.c_str());
    return plugin;
}

float parameterValue(Random& random) {
    static const float edges[] = {0.0f, 1.0f, 0.5f, 1e-7f, 0.9999999f, 0.25f, 0.75f, 1e-40f,
                                  0.33333334f, 0.99f, 0.01f};
    if (random.chance(0.3)) return edges[random.below(sizeof edges / sizeof edges[0])];
    return static_cast<float>(random.unit());
}

uint32_t floatControl() {
#if defined(__x86_64__) || defined(__i386__)
    return _mm_getcsr() & ~0x3Fu;  // without the sticky exception flags
#else
    return 0;
#endif
}

bool floatFlagsReadable() {
#if defined(__x86_64__) || defined(__i386__)
    return true;
#else
    return false;
#endif
}

void clearFloatFlags() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_setcsr(_mm_getcsr() & ~0x3Fu);
#endif
}

bool denormalOperandSeen() {
#if defined(__x86_64__) || defined(__i386__)
    const unsigned csr = _mm_getcsr();
    _mm_setcsr(csr & ~0x3Fu);
    return (csr & 0x02u) != 0;  // DE: denormal operand
#else
    return false;
#endif
}

double secondsSince(const std::chrono::steady_clock::time_point& start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// ---- audio ------------------------------------------------------------------------------

namespace {

constexpr uint32_t kGuardBits = 0x7FA5A5A5u;      // a signalling NaN no arithmetic produces
constexpr uint32_t kUnwrittenBits = 0x7FB1B1B1u;  // another one, marks outputs not yet written

float fromBits(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

uint32_t bitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float noiseSample(Random& random, float amplitude) {
    return static_cast<float>((random.unit() * 2.0 - 1.0) * static_cast<double>(amplitude));
}

}  // namespace

bool isFinite(InputKind kind) { return static_cast<int>(kind) < kFiniteKinds; }

const char* kindName(InputKind kind) {
    switch (kind) {
        case InputKind::Silence: return "silence";
        case InputKind::Noise: return "full-scale noise";
        case InputKind::Square: return "full-scale square wave";
        case InputKind::Sine: return "sine";
        case InputKind::Impulse: return "impulse";
        case InputKind::Constant: return "constant 1.0";
        case InputKind::Denormals: return "denormals";
        case InputKind::Tiny: return "noise at 1e-30";
        case InputKind::Loud: return "noise at +-8 (beyond full scale)";
        case InputKind::NoiseWithInfinities: return "noise with +-inf";
        case InputKind::NoiseWithNaN: return "noise with NaN";
        case InputKind::AllNaN: return "NaN";
        case InputKind::Infinities: return "+-inf";
    }
    return "?";
}

void fillInput(float* out, int32_t frames, InputKind kind, Random& random) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    switch (kind) {
        case InputKind::Silence:
            for (int32_t i = 0; i < frames; ++i) out[i] = 0.0f;
            break;
        case InputKind::Noise:
            for (int32_t i = 0; i < frames; ++i) out[i] = noiseSample(random, 1.0f);
            break;
        case InputKind::Square: {
            const int32_t half = random.range(1, 200);
            for (int32_t i = 0; i < frames; ++i) out[i] = (i / half) % 2 ? -1.0f : 1.0f;
            break;
        }
        case InputKind::Sine: {
            const double step = 2.0 * 3.14159265358979323846 * (0.0001 + 0.4 * random.unit());
            const double phase = random.unit() * 6.283185307179586;
            for (int32_t i = 0; i < frames; ++i)
                out[i] = static_cast<float>(0.7 * std::sin(phase + step * i));
            break;
        }
        case InputKind::Impulse:
            for (int32_t i = 0; i < frames; ++i) out[i] = 0.0f;
            if (frames > 0) out[random.below(static_cast<uint32_t>(frames))] = 1.0f;
            break;
        case InputKind::Constant:
            for (int32_t i = 0; i < frames; ++i) out[i] = 1.0f;
            break;
        case InputKind::Denormals:
            for (int32_t i = 0; i < frames; ++i) {
                const uint32_t bits = 1u + random.below(0x007FFFFFu);  // subnormal magnitudes
                out[i] = fromBits(random.chance(0.5) ? bits | 0x80000000u : bits);
            }
            break;
        case InputKind::Tiny:
            for (int32_t i = 0; i < frames; ++i) out[i] = noiseSample(random, 1e-30f);
            break;
        case InputKind::Loud:
            for (int32_t i = 0; i < frames; ++i) out[i] = noiseSample(random, 8.0f);
            break;
        case InputKind::NoiseWithInfinities:
            for (int32_t i = 0; i < frames; ++i)
                out[i] = random.chance(0.02) ? (random.chance(0.5) ? inf : -inf) : noiseSample(random, 1.0f);
            break;
        case InputKind::NoiseWithNaN:
            for (int32_t i = 0; i < frames; ++i) out[i] = random.chance(0.02) ? nan : noiseSample(random, 1.0f);
            break;
        case InputKind::AllNaN:
            for (int32_t i = 0; i < frames; ++i) out[i] = random.chance(0.5) ? nan : -nan;
            break;
        case InputKind::Infinities:
            for (int32_t i = 0; i < frames; ++i) out[i] = random.chance(0.5) ? inf : -inf;
            break;
    }
}

std::string Call::describe() const {
    return format("%s(%d frames, %s%s, buffers at +%d samples)",
                  replacing ? "processReplacing" : "process", frames, kindName(kind),
                  inPlace ? ", in place" : "", offset);
}

AudioBuffers::AudioBuffers(int32_t inputs, int32_t outputs, int32_t maxFrames)
    : ins_(inputs), outs_(outputs), max_(maxFrames) {
    const size_t size = static_cast<size_t>(2 * kGuard + kMaxOffset + maxFrames);
    const size_t inCount = static_cast<size_t>(std::max(inputs, 1));
    const size_t outCount = static_cast<size_t>(std::max(outputs, 1));
    in_.assign(inCount, std::vector<float>(size));
    out_.assign(outCount, std::vector<float>(size));
    inCopy_.assign(inCount, std::vector<float>(static_cast<size_t>(maxFrames)));
    inputPointers_.assign(inCount, nullptr);
    outputPointers_.assign(outCount, nullptr);
}

void AudioBuffers::prepare(const Call& call, Random& random) {
    const int32_t n = std::max(call.frames, 0);
    const size_t start = static_cast<size_t>(kGuard + call.offset);
    const float guard = fromBits(kGuardBits);
    for (size_t c = 0; c < in_.size(); ++c) {
        std::fill(in_[c].begin(), in_[c].end(), guard);
        fillInput(in_[c].data() + start, n, call.kind, random);
        std::copy(in_[c].begin() + static_cast<std::ptrdiff_t>(start),
                  in_[c].begin() + static_cast<std::ptrdiff_t>(start) + n, inCopy_[c].begin());
        inputPointers_[c] = in_[c].data() + start;
    }
    for (size_t c = 0; c < out_.size(); ++c) {
        if (call.inPlace && static_cast<int32_t>(c) < ins_) {
            outputPointers_[c] = inputPointers_[c];
            continue;
        }
        std::fill(out_[c].begin(), out_[c].end(), guard);
        float* area = out_[c].data() + start;
        for (int32_t i = 0; i < n; ++i)
            area[i] = call.replacing ? fromBits(kUnwrittenBits) : noiseSample(random, 0.5f);
        outputPointers_[c] = area;
    }
}

namespace {

// The first guard sample that changed around [start, start + n) of buffer.
std::string guardProblem(const std::vector<float>& buffer, size_t start, int32_t n, const char* what,
                         size_t channel) {
    for (size_t i = start + static_cast<size_t>(n); i < buffer.size(); ++i)
        if (bitsOf(buffer[i]) != kGuardBits)
            return format("wrote %s %zu at frame %zu, past the end of the block (now %s)", what, channel,
                          i - start, sampleText(buffer[i]).c_str());
    for (size_t i = start; i-- > 0;)
        if (bitsOf(buffer[i]) != kGuardBits)
            return format("wrote %s %zu at frame -%zu, before the start of the block (now %s)", what,
                          channel, start - i, sampleText(buffer[i]).c_str());
    return {};
}

}  // namespace

std::string AudioBuffers::check(const Call& call) const {
    const int32_t n = std::max(call.frames, 0);
    const size_t start = static_cast<size_t>(kGuard + call.offset);
    for (size_t c = 0; c < in_.size(); ++c) {
        const bool inPlace = call.inPlace && static_cast<int32_t>(c) < outs_;
        std::string problem = guardProblem(in_[c], start, n, "input", c);
        if (!problem.empty()) return problem;
        if (inPlace) continue;
        for (int32_t i = 0; i < n; ++i)
            if (bitsOf(in_[c][start + static_cast<size_t>(i)]) != bitsOf(inCopy_[c][static_cast<size_t>(i)]))
                return format("changed input %zu at frame %d (from %s to %s)", c, i,
                              sampleText(inCopy_[c][static_cast<size_t>(i)]).c_str(),
                              sampleText(in_[c][start + static_cast<size_t>(i)]).c_str());
    }
    for (size_t c = 0; c < static_cast<size_t>(outs_); ++c) {
        if (call.inPlace && static_cast<int32_t>(c) < ins_) continue;
        std::string problem = guardProblem(out_[c], start, n, "output", c);
        if (!problem.empty()) return problem;
        if (!call.replacing) continue;
        for (int32_t i = 0; i < n; ++i)
            if (bitsOf(out_[c][start + static_cast<size_t>(i)]) == kUnwrittenBits)
                return format("left output %zu unwritten from frame %d on (processReplacing must write every "
                              "sample)", c, i);
    }
    return {};
}

bool AudioBuffers::outputsFinite(const Call& call, std::string& where) const {
    for (int32_t c = 0; c < outs_; ++c) {
        const float* out = outputPointers_[static_cast<size_t>(c)];
        for (int32_t i = 0; i < call.frames; ++i)
            if (!std::isfinite(out[i])) {
                where = format("output %d frame %d is %s", c, i, sampleText(out[i]).c_str());
                return false;
            }
    }
    return true;
}

uint64_t AudioBuffers::outputHash(const Call& call) const {
    uint64_t hash = 0xCBF29CE484222325ull;
    for (int32_t c = 0; c < outs_; ++c) {
        const float* out = outputPointers_[static_cast<size_t>(c)];
        for (int32_t i = 0; i < call.frames; ++i) {
            hash ^= bitsOf(out[i]);
            hash *= 0x100000001B3ull;
        }
    }
    return hash;
}

void runCall(const Plugin& plugin, AudioBuffers& buffers, const Call& call, RtCounts* counts, int slot,
             const char* context) {
    crumb(slot, "%s%s%s", call.describe().c_str(), *context ? ", " : "", context);
    RtMonitor& monitor = RtMonitor::instance();
    AEffect* e = plugin.effect();
    AEffectProcessProc entry = call.replacing ? e->processReplacing : e->process;
    float** in = buffers.inputs();
    float** out = buffers.outputs();
    if (counts) {
        monitor.begin();
        entry(e, in, out, call.frames);
        *counts = monitor.end();
    } else {
        entry(e, in, out, call.frames);
    }
    callReturned(slot);
}

}  // namespace maruvane::validate
