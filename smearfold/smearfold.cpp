// SPDX-License-Identifier: GPL-2.0-or-later
#include "smearfold.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "wisdom.h"

using namespace maruvane;

const EffectInfo SmearfoldEffect::kInfo = {fourCharCode('M', 'S', 'm', 'f'),
                                           "urn:maruvane:smearfold",
                                           "Smearfold",
                                           "Maruvane",
                                           1,
                                           2,
                                           2,
                                           false,
                                           false};

const int32_t SmearfoldEffect::fftSizes[SmearfoldEffect::fftSizeCount] = {
    128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768, 65536};

namespace {

constexpr double kTwoPi = 6.28318530717;  // 2 pi to eleven decimals, as the weights use it

constexpr size_t kRealBlockBytes = sizeof(double) * SmearfoldEffect::maxFftSize;
constexpr size_t kSpectrumBlockBytes = sizeof(fftw_complex) * (SmearfoldEffect::maxFftSize / 2 + 1);

// FFTW's planner is not thread-safe and hosts build effects on several
// threads, so every plan creation and destruction (and the planner's final
// cleanup) happens under this lock. The library is linked into the plug-in
// with its symbols hidden, so the lock covers every user of this copy of
// FFTW. Transforms themselves never take it.
std::mutex& plannerLock() {
    static std::mutex lock;
    return lock;
}
int32_t liveEngines = 0;  // effects holding plans; guarded by plannerLock()

// The crossfade weight wA = 1 - (cos(p * 2pi / N) + 1) * 0.5 for every
// position p of every size, sizes one after another (size i starts at
// 128 * (2^i - 1)). Filled once under plannerLock(), read-only afterwards.
constexpr int32_t kWeightCount = 128 * ((1 << SmearfoldEffect::fftSizeCount) - 1);
float weightTable[kWeightCount];
bool weightTableReady = false;  // guarded by plannerLock()

int32_t weightOffset(int32_t sizeIndex) { return 128 * ((1 << sizeIndex) - 1); }

void fillWeightTable() {
    // Only the largest size's row takes cosines. Position p of size N has
    // the angle of position p * k of size N * k (k a power of two): float(p)
    // and p * 2pi scale by k exactly, and so does the divisor, so the
    // rounded angle, its cosine and the weight are the same.
    constexpr int32_t largest = SmearfoldEffect::fftSizeCount - 1;
    const int32_t nMax = SmearfoldEffect::fftSizes[largest];
    float* full = weightTable + weightOffset(largest);
    for (int32_t p = 0; p < nMax; ++p) {
        const double angle =
            static_cast<double>(static_cast<float>(p)) * kTwoPi / static_cast<double>(nMax);
        full[p] = static_cast<float>(1.0 - (std::cos(angle) + 1.0) * 0.5);
    }
    for (int32_t i = 0; i < largest; ++i) {
        const int32_t n = SmearfoldEffect::fftSizes[i];
        const int32_t step = nMax / n;
        float* row = weightTable + weightOffset(i);
        for (int32_t p = 0; p < n; ++p) row[p] = full[p * step];
    }
}

// The transform plans of every size, shared by all effects of this library:
// made by the first effect built (planning is what costs most when an effect
// is built), destroyed with the last one. Every effect's blocks come from
// fftw_malloc with the same alignment, and transforms run through the
// new-array calls, which FFTW allows on one plan from several threads at
// once. Guarded by plannerLock(), like liveEngines.
fftw_plan sharedForward[SmearfoldEffect::fftSizeCount] = {};
fftw_plan sharedBackward[SmearfoldEffect::fftSizeCount] = {};

// Before the first plan since the planner started (or was cleaned up): load
// the build's record of these plans when this processor is of the kind that
// made it, so that FFTW finds each plan instead of searching for it. The
// plans are the ones it would find by searching on this processor; without
// a usable record it searches, as it always could.
bool wisdomLoaded = false;  // guarded by plannerLock()

void loadWisdom() {
    if (wisdomLoaded) return;
    wisdomLoaded = true;
    if (const char* wisdom = smearfold::usableWisdom()) fftw_import_wisdom_from_string(wisdom);
}

// The size index for a host value: trunc(v * 9.5) with v * 9.5 formed in
// double precision, clamped into 0..9 first so that values outside 0..1 (and
// NaN, which gives 0) still select one of the ten sizes.
int32_t sizeIndexFor(float value) {
    const double scaled = static_cast<double>(value) * 9.5;
    if (!(scaled > 0.0)) return 0;
    if (scaled >= static_cast<double>(SmearfoldEffect::fftSizeCount - 1))
        return SmearfoldEffect::fftSizeCount - 1;
    return static_cast<int32_t>(scaled);
}

}  // namespace

// ---- Parameters and program ------------------------------------------------

// The host value is kept as sent; the size it selects is handed to the
// processing path, and the text shows that size, not the host's value.
void SmearfoldEffect::setSize(SmearfoldEffect& effect, float value) {
    effect.sizeParam.store(value, relaxed);
    effect.setSizeIndex(sizeIndexFor(value));
}

void SmearfoldEffect::showSize(const SmearfoldEffect& effect, char* text) {
    long2string(fftSizes[effect.sizeRequest.load(relaxed) & 0xFu], text);
}

void SmearfoldEffect::showDiffusion(const SmearfoldEffect& effect, char* text) {
    float2string(effect.diffusion.load(relaxed) * 100.0f, text);
}

namespace {

// A host value inside each size's range (sizeIndexFor) for hosts that list
// the sizes by name.
constexpr Choice kSizeChoices[] = {
    {0.0f, "128"},    {0.125f, "256"},   {0.25f, "512"},   {0.375f, "1024"},  {0.5f, "2048"},
    {0.625f, "4096"}, {0.6875f, "8192"}, {0.75f, "16384"}, {0.875f, "32768"}, {1.0f, "65536"}};

}  // namespace

const Parameter<SmearfoldEffect> SmearfoldEffect::kParameters[] = {
    {choiceInfo("fft_size", "FFT size", "samples", 0.5f, kSizeChoices), setSize,
     described::load<&SmearfoldEffect::sizeParam>, showSize},
    {{"diffusion", "Diffusion", "%", 0.5f},
     described::storeUnit<&SmearfoldEffect::diffusion>,
     described::load<&SmearfoldEffect::diffusion>,
     showDiffusion},
};

const Program<SmearfoldEffect> SmearfoldEffect::kPrograms[] = {{"Maruvane"}};

SmearfoldEffect::SmearfoldEffect(int32_t failingAcquisition)
    : DescribedEffect(kParameters, kPrograms),
      frameKernels(smearfold::FrameKernels::forIsa(kernels::best())) {
    const bool blocksObtained = acquireBlocks(failingAcquisition);

    sizeParam.store(0.5f, std::memory_order_relaxed);
    setParameter(0, 0.5f);
    setParameter(1, 0.5f);

    // The positions start anew at the selected size; the request that the
    // setParameter call above left is taken here.
    const uint32_t request = sizeRequest.load(std::memory_order_relaxed);
    sizeIndex = static_cast<int32_t>(request & 0xFu);
    fftSize = fftSizes[sizeIndex];
    sizeRequest.store(request & 0xFu, std::memory_order_relaxed);
    positionA = 0;
    positionB = fftSize / 2;

    complete = blocksObtained && makePlans(failingAcquisition);
    if (!complete) releaseAll();
}

SmearfoldEffect::~SmearfoldEffect() { releaseAll(); }

bool SmearfoldEffect::acquireBlocks(int32_t failingAcquisition) {
    double** realBlocks[] = {&frameInA[0],  &frameInA[1],  &frameInB[0],  &frameInB[1],
                             &frameOutA[0], &frameOutA[1], &frameOutB[0], &frameOutB[1]};
    fftw_complex** spectrumBlocks[] = {&spectrum[0], &spectrum[1], &diffused[0], &diffused[1]};
    int32_t count = 0;
    // fftw_malloc gives every block the alignment the plans are made for, so
    // a plan made on one block may run on any other.
    for (double** block : realBlocks) {
        if (count++ == failingAcquisition) return false;
        *block = static_cast<double*>(fftw_malloc(kRealBlockBytes));
        if (!*block) return false;
        std::memset(*block, 0, kRealBlockBytes);
    }
    for (fftw_complex** block : spectrumBlocks) {
        if (count++ == failingAcquisition) return false;
        *block = static_cast<fftw_complex*>(fftw_malloc(kSpectrumBlockBytes));
        if (!*block) return false;
        std::memset(*block, 0, kSpectrumBlockBytes);
    }
    return true;
}

bool SmearfoldEffect::makePlans(int32_t failingAcquisition) {
    std::lock_guard<std::mutex> guard(plannerLock());
    if (!weightTableReady) {
        fillWeightTable();
        weightTableReady = true;
    }
    crossfadeWeights = weightTable;
    ++liveEngines;
    registeredWithPlanner = true;
    // Estimated plans (nothing is timed and the buffers are not touched),
    // out of place, made on the first effect's channel 0 blocks; they run on
    // every block of the same kind. The inverse transform may overwrite its
    // input spectrum, which is rebuilt for every frame anyway. Taking an
    // existing plan counts as obtaining it for the failure seam.
    loadWisdom();
    int32_t count = 12;
    for (int32_t i = 0; i < fftSizeCount; ++i) {
        if (count++ == failingAcquisition) return false;
        if (!sharedForward[i])
            sharedForward[i] =
                fftw_plan_dft_r2c_1d(fftSizes[i], frameInA[0], spectrum[0], FFTW_ESTIMATE);
        forwardPlans[i] = sharedForward[i];
        if (!forwardPlans[i]) return false;
        if (count++ == failingAcquisition) return false;
        if (!sharedBackward[i])
            sharedBackward[i] =
                fftw_plan_dft_c2r_1d(fftSizes[i], diffused[0], frameOutA[0], FFTW_ESTIMATE);
        backwardPlans[i] = sharedBackward[i];
        if (!backwardPlans[i]) return false;
    }
    return true;
}

void SmearfoldEffect::releaseAll() {
    {
        std::lock_guard<std::mutex> guard(plannerLock());
        for (int32_t i = 0; i < fftSizeCount; ++i) {
            forwardPlans[i] = nullptr;
            backwardPlans[i] = nullptr;
        }
        if (registeredWithPlanner) {
            registeredWithPlanner = false;
            // The last effect gone: destroy the shared plans and let FFTW
            // free what its planner keeps, so that unloading the plug-in
            // leaves nothing allocated behind.
            if (--liveEngines == 0) {
                for (int32_t i = 0; i < fftSizeCount; ++i) {
                    if (sharedForward[i]) fftw_destroy_plan(sharedForward[i]);
                    if (sharedBackward[i]) fftw_destroy_plan(sharedBackward[i]);
                    sharedForward[i] = nullptr;
                    sharedBackward[i] = nullptr;
                }
                fftw_cleanup();
                wisdomLoaded = false;
            }
        }
    }
    double** realBlocks[] = {&frameInA[0],  &frameInA[1],  &frameInB[0],  &frameInB[1],
                             &frameOutA[0], &frameOutA[1], &frameOutB[0], &frameOutB[1]};
    for (double** block : realBlocks) {
        fftw_free(*block);
        *block = nullptr;
    }
    fftw_complex** spectrumBlocks[] = {&spectrum[0], &spectrum[1], &diffused[0], &diffused[1]};
    for (fftw_complex** block : spectrumBlocks) {
        fftw_free(*block);
        *block = nullptr;
    }
    complete = false;
}

// Hands a new size to the processing path, which folds the stream positions
// into it before its next sample. Several sizes set between two samples fold
// the positions as the sizes would one after another: modulo each of them in
// turn, which for powers of two is modulo the smallest.
void SmearfoldEffect::setSizeIndex(int32_t index) {
    const uint32_t newIndex = static_cast<uint32_t>(index);
    uint32_t old = sizeRequest.load(std::memory_order_relaxed);
    uint32_t next;
    do {
        uint32_t smallest = newIndex;
        if (old & kSizePending) smallest = std::min(smallest, (old >> 4) & 0xFu);
        next = kSizePending | (smallest << 4) | newIndex;
    } while (!sizeRequest.compare_exchange_weak(old, next, std::memory_order_relaxed));
}

void SmearfoldEffect::foldPositions(uint32_t request, int32_t& posA, int32_t& posB,
                                    int32_t& index) {
    if (!(request & kSizePending)) return;
    const int32_t smallest = fftSizes[(request >> 4) & 0xFu];
    index = static_cast<int32_t>(request & 0xFu);
    const int32_t n = fftSizes[index];
    posA = posA & (smallest - 1);
    posB = (posA + n / 2) & (n - 1);
}

void SmearfoldEffect::takeSizeRequest() {
    const uint32_t request = sizeRequest.fetch_and(~kSizePending, std::memory_order_relaxed);
    foldPositions(request, positionA, positionB, sizeIndex);
    fftSize = fftSizes[sizeIndex];
}

int32_t SmearfoldEffect::currentFftSize() const {
    int32_t posA = positionA, posB = positionB, index = sizeIndex;
    foldPositions(sizeRequest.load(std::memory_order_relaxed), posA, posB, index);
    return fftSizes[index];
}

int32_t SmearfoldEffect::currentPositionA() const {
    int32_t posA = positionA, posB = positionB, index = sizeIndex;
    foldPositions(sizeRequest.load(std::memory_order_relaxed), posA, posB, index);
    return posA;
}

int32_t SmearfoldEffect::currentPositionB() const {
    int32_t posA = positionA, posB = positionB, index = sizeIndex;
    foldPositions(sizeRequest.load(std::memory_order_relaxed), posA, posB, index);
    return posB;
}

const double* SmearfoldEffect::outputFrame(int32_t stream, int32_t channel) const {
    return stream == 0 ? frameOutA[channel & 1] : frameOutB[channel & 1];
}

// ---- Processing -----------------------------------------------------------

void SmearfoldEffect::process(float** inputs, float** outputs, int32_t sampleFrames) {
    // The accumulating entry overwrites as well: it is the same operation.
    processReplacing(inputs, outputs, sampleFrames);
}

void SmearfoldEffect::processReplacing(float** inputs, float** outputs, int32_t sampleFrames) {
    if (!complete || !inputs || !outputs || sampleFrames <= 0) return;
    const float* in0 = inputs[0];
    const float* in1 = inputs[1];
    float* out0 = outputs[0];
    float* out1 = outputs[1];
    if (!in0 || !in1 || !out0 || !out1) return;

    int32_t done = 0;
    while (done < sampleFrames) {
        if (sizeRequest.load(std::memory_order_relaxed) & kSizePending) takeSizeRequest();
        const int32_t n = fftSize;
        // A run of samples up to the next full frame of either stream, and of
        // at most kCrossfadeMaxRun samples: the size request is looked at
        // again after each run. Between two looks the processing path simply
        // has not seen a change yet, as it may not have at any single sample
        // (the request is a relaxed atomic), so a change made while a block
        // runs is taken within 32 samples of becoming visible, and one made
        // between calls is taken before the first sample of the next call.
        const int32_t run = std::min(std::min(sampleFrames - done, smearfold::kCrossfadeMaxRun),
                                     std::min(n - positionA, n - positionB));
        smearfold::CrossfadeView view;
        for (int c = 0; c < 2; ++c) {
            view.inA[c] = frameInA[c] + positionA;
            view.inB[c] = frameInB[c] + positionB;
            view.outA[c] = frameOutA[c] + positionA;
            view.outB[c] = frameOutB[c] + positionB;
        }
        view.weightA = crossfadeWeights + weightOffset(sizeIndex) + positionA;
        frameKernels.crossfade(in0 + done, in1 + done, out0 + done, out1 + done, run, view);
        positionA += run;
        positionB += run;
        done += run;
        if (positionA >= n) {
            processFrame(frameInA, frameOutA);
            positionA = 0;
            positionB = n / 2;
        }
        if (positionB >= n) {
            processFrame(frameInB, frameOutB);
            positionB = 0;
            positionA = n / 2;
        }
    }
}

// Transforms one stream's full frame, both channels: forward real FFT, new
// phases for bins 1..N/2-1 with the magnitudes kept, inverse real FFT. Bins 0
// (the mean) and N/2 (Nyquist) are left out of the resynthesis. The scale
// 1/N gives the pair of unnormalised transforms a gain of one.
void SmearfoldEffect::processFrame(double* const frameIn[2], double* const frameOut[2]) {
    const int32_t n = fftSize;
    const int32_t half = n / 2;
    const double scale = static_cast<double>(1.0f / static_cast<float>(n));
    const float d = diffusion.load(std::memory_order_relaxed);
    const float e = 1.0f - d;
    for (int c = 0; c < 2; ++c) {
        fftw_execute_dft_r2c(forwardPlans[sizeIndex], frameIn[c], spectrum[c]);
        double* bins = &diffused[c][0][0];
        const double* measured = &spectrum[c][0][0];
        // Bins 1..N/2-1 take one draw each. The loop also runs over bin N/2
        // (with a spare draw that the generator never gives), so that it
        // covers 2^k bins, a whole number of vectors with no scalar tail;
        // bins 0 and N/2 are then cleared.
        for (int32_t first = 1; first <= half; first += kDrawBlock) {
            const int32_t count = std::min(kDrawBlock, half + 1 - first);
            const int32_t drawn = first + count > half ? count - 1 : count;
            frameKernels.draw(&random.state, draws, drawn);
            draws[drawn] = 0.0f;
            frameKernels.diffuse(measured, bins, first, count, draws, scale, d, e);
        }
        bins[0] = bins[1] = 0.0;
        bins[2 * half] = bins[2 * half + 1] = 0.0;
        fftw_execute_dft_c2r(backwardPlans[sizeIndex], diffused[c], frameOut[c]);
    }
}

const char* smearfold::usableWisdom() {
#ifdef SMEARFOLD_WISDOM
    if (processorRunsAvx() == kWisdomForAvx) return kWisdom;
#endif
    return nullptr;
}

Effect* createSmearfold(int32_t failingAcquisition) {
    SmearfoldEffect* effect = new SmearfoldEffect(failingAcquisition);
    if (!effect->isComplete()) {
        // A missing block or plan: the host gets no effect rather than one
        // that could not process.
        delete effect;
        return nullptr;
    }
    return effect;
}

const EffectInfo& maruvane::effectInfo() { return SmearfoldEffect::kInfo; }

Effect* maruvane::createEffect() { return createSmearfold(-1); }
