// SPDX-License-Identifier: GPL-2.0-or-later
// Smearfold: a spectral phase diffuser. Each input channel is cut into two
// streams of frames that run half a frame apart; every full frame goes through
// a real FFT, keeps the magnitude of each bin while its phase is blended toward
// a random angle by the amount "Diffusion", goes back through the inverse FFT,
// and the two streams' resynthesised frames are crossfaded with Hann weights.
// The output lags the input by one frame (N samples).
#pragma once

#include <atomic>
#include <cstdint>

#include <fftw3.h>

#include "described.h"
#include "framekernel.h"

class SmearfoldEffect final : public maruvane::DescribedEffect<SmearfoldEffect> {
public:
    static const maruvane::EffectInfo kInfo;

    static constexpr int32_t fftSizeCount = 10;
    static constexpr int32_t maxFftSize = 65536;
    // Transform sizes in samples: entry i is 128 * 2^i.
    static const int32_t fftSizes[fftSizeCount];

    // failingAcquisition is for tests: when it is k >= 0, the k-th resource
    // the constructor obtains (buffers 0..11, then plans 12..31) is treated
    // as unobtainable. The constructor never throws; isComplete() tells
    // whether every buffer and plan was obtained.
    explicit SmearfoldEffect(int32_t failingAcquisition = -1);
    ~SmearfoldEffect() override;

    bool isComplete() const { return complete; }

    void process(float** inputs, float** outputs, int32_t sampleFrames) override;
    void processReplacing(float** inputs, float** outputs, int32_t sampleFrames) override;
    // The output lags the input by one transform frame.
    int32_t getLatency() override { return currentFftSize(); }

    // Views of the engine for tests, valid between processing calls on the
    // processing thread: N and the stream positions as the next sample will
    // find them (a pending size change already folded in), and one stream's
    // resynthesised output frame (stream 0 is A, 1 is B).
    int32_t currentFftSize() const;
    int32_t currentPositionA() const;
    int32_t currentPositionB() const;
    const double* outputFrame(int32_t stream, int32_t channel) const;

    // Number of resources the constructor obtains (blocks and plans).
    static constexpr int32_t acquisitionCount = 12 + 2 * fftSizeCount;

private:
    static const maruvane::Parameter<SmearfoldEffect> kParameters[];
    static const maruvane::Program<SmearfoldEffect> kPrograms[];
    static void setSize(SmearfoldEffect& effect, float value);
    static void showSize(const SmearfoldEffect& effect, char* text);
    static void showDiffusion(const SmearfoldEffect& effect, char* text);

    // The size request word that setParameter hands to the processing path:
    // bits 0..3 the index last set, bits 4..7 the smallest index set since the
    // processing path last took a request, bit 8 set while one is pending.
    static constexpr uint32_t kSizePending = 0x100u;

    void setSizeIndex(int32_t index);
    void takeSizeRequest();
    static void foldPositions(uint32_t request, int32_t& positionA, int32_t& positionB,
                              int32_t& sizeIndex);
    void processFrame(double* const frameIn[2], double* const frameOut[2]);

    bool acquireBlocks(int32_t failingAcquisition);
    bool makePlans(int32_t failingAcquisition);
    void releaseAll();

    // Shared with the parameter thread.
    std::atomic<float> sizeParam{0.5f};
    std::atomic<uint32_t> sizeRequest{4u};
    std::atomic<float> diffusion{0.5f};  // clamped into 0..1

    // The frame engine: obtained at construction, then owned by the
    // processing path. Time-domain frames are real (65536 doubles); spectra
    // hold bins 0..N/2 as complex values (32769 pairs of doubles).
    double* frameInA[2] = {nullptr, nullptr};
    double* frameInB[2] = {nullptr, nullptr};
    double* frameOutA[2] = {nullptr, nullptr};
    double* frameOutB[2] = {nullptr, nullptr};
    fftw_complex* spectrum[2] = {nullptr, nullptr};
    fftw_complex* diffused[2] = {nullptr, nullptr};
    fftw_plan forwardPlans[fftSizeCount] = {};
    fftw_plan backwardPlans[fftSizeCount] = {};
    const float* crossfadeWeights = nullptr;  // wA for every position at every size
    int32_t sizeIndex = 4;
    int32_t fftSize = 2048;
    int32_t positionA = 0;
    int32_t positionB = 1024;
    smearfold::RandomDraws random;
    // The kernels' variants for this processor, picked when the effect is built.
    smearfold::FrameKernels frameKernels;
    bool complete = false;
    bool registeredWithPlanner = false;

    static constexpr int32_t kDrawBlock = 512;
    float draws[kDrawBlock + 1];

    static_assert(std::atomic<uint32_t>::is_always_lock_free, "");
    static_assert(std::atomic<float>::is_always_lock_free, "");
};

// What createEffect does, with the constructor's failure seam: the complete
// effect, or null (with everything obtained released) when a buffer or plan
// could not be obtained.
maruvane::Effect* createSmearfold(int32_t failingAcquisition);
