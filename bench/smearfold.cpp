// SPDX-License-Identifier: GPL-2.0-or-later
// Smearfold's work comes in bursts: every N/2 samples one frame of both
// channels (two forward and two inverse real transforms of N points and the
// per-bin phase work) runs inside a single sample step. Besides the
// harness's cases this measures, at every transform size N:
//   - the average cost per frame of the plug-in (through its main, blocks of
//     256) against the bare transforms alone (the same FFTW calls on buffers
//     of the same sizes, nothing else), interleaved in the same run: ratio;
//   - for information, the same against the complex transforms of N points
//     that a complex-input implementation would make: ratio_c2c;
//   - the longest single processReplacing call of 256 frames, in thread CPU
//     time (preemption by other programs on a shared machine is excluded)
//     and in wall time, and the median call that carries a frame event;
//     both CPU figures also as a multiple of the bare transforms of one
//     frame event (longest_x_fft, burst_x_fft).
// And the CPU time a host spends building one instance (its main, then
// effOpen): in a freshly loaded library (the first instance a host makes,
// with whatever the library prepares once) and beside an instance that is
// already open.
#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "harness.h"
#include "kernels.h"
#include "loader.h"

namespace {

constexpr int32_t kBlock = 256;

double threadCpuNs() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

double wallNs() {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// The transforms of one frame event, as the plug-in makes them: for one
// stream, channel 0 then 1, forward real transform into a spectrum, inverse
// real transform of another spectrum into the output frame.
class BareTransforms {
public:
    explicit BareTransforms(int n) : n_(n) {
        const size_t size = static_cast<size_t>(n);
        uint32_t seed = 7;
        for (int k = 0; k < 4; ++k) {
            in_[k] = fftw_alloc_real(size);
            out_[k] = fftw_alloc_real(size);
            spectrum_[k] = fftw_alloc_complex(size / 2 + 1);
            complexIn_[k] = fftw_alloc_complex(size);
            complexSpectrum_[k] = fftw_alloc_complex(size);
            complexOut_[k] = fftw_alloc_complex(size);
            for (size_t i = 0; i < size; ++i) {
                seed = seed * 1664525u + 1013904223u;
                in_[k][i] = static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
                complexIn_[k][i][0] = in_[k][i];
                complexIn_[k][i][1] = 0.0;
            }
        }
        forward_ = fftw_plan_dft_r2c_1d(n, in_[0], spectrum_[0], FFTW_ESTIMATE);
        backward_ = fftw_plan_dft_c2r_1d(n, spectrum_[0], out_[0], FFTW_ESTIMATE);
        complexForward_ =
            fftw_plan_dft_1d(n, complexIn_[0], complexSpectrum_[0], FFTW_FORWARD, FFTW_ESTIMATE);
        complexBackward_ =
            fftw_plan_dft_1d(n, complexSpectrum_[0], complexOut_[0], FFTW_BACKWARD, FFTW_ESTIMATE);
    }
    ~BareTransforms() {
        fftw_destroy_plan(forward_);
        fftw_destroy_plan(backward_);
        fftw_destroy_plan(complexForward_);
        fftw_destroy_plan(complexBackward_);
        for (int k = 0; k < 4; ++k) {
            fftw_free(in_[k]);
            fftw_free(out_[k]);
            fftw_free(spectrum_[k]);
            fftw_free(complexIn_[k]);
            fftw_free(complexSpectrum_[k]);
            fftw_free(complexOut_[k]);
        }
    }
    // One frame event: for one stream (they alternate), channel 0 then 1, the
    // forward transform of the input frame and the inverse transform of a
    // spectrum into the output frame.
    void frameEvent() {
        const int s = stream_;
        stream_ ^= 1;
        for (int c = 0; c < 2; ++c) {
            const int k = 2 * s + c;
            fftw_execute_dft_r2c(forward_, in_[k], spectrum_[k]);
            fftw_execute_dft_c2r(backward_, spectrum_[k], out_[k]);
        }
    }
    void complexFrameEvent() {
        const int s = stream_;
        stream_ ^= 1;
        for (int c = 0; c < 2; ++c) {
            const int k = 2 * s + c;
            fftw_execute_dft(complexForward_, complexIn_[k], complexSpectrum_[k]);
            fftw_execute_dft(complexBackward_, complexSpectrum_[k], complexOut_[k]);
        }
    }

private:
    int n_;
    int stream_ = 0;
    double* in_[4];
    double* out_[4];
    fftw_complex* spectrum_[4];
    fftw_complex* complexIn_[4];
    fftw_complex* complexSpectrum_[4];
    fftw_complex* complexOut_[4];
    fftw_plan forward_, backward_, complexForward_, complexBackward_;
};

void framesAtSize(benchmark::State& state, int sizeIndex) {
    const int n = 128 << sizeIndex;
    std::string error;
    const maruvane::LoadedPlugin plugin = maruvane::loadPlugin(
        bench::vstDirectory() + "/" + maruvane::pluginFileName("smearfold"), error);
    if (!plugin) {
        state.SkipWithError(error.c_str());
        return;
    }
    plugin->dispatch(effOpen);
    plugin->dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
    plugin->dispatch(effSetBlockSize, 0, kBlock);
    plugin->setParameter(0, (static_cast<float>(sizeIndex) + 0.5f) / 9.5f);
    plugin->setParameter(1, 0.5f);
    plugin->dispatch(effMainsChanged, 0, 1);

    // Loud noise, cycled; one iteration covers max(N/2, 256) frames, that is
    // a whole number of frame events and of host blocks.
    const int32_t period = std::max(n / 2, kBlock);
    uint32_t seed = 1;
    std::vector<float> in[2];
    for (auto& channel : in) {
        channel.resize(static_cast<size_t>(period) * 4);
        for (float& x : channel) {
            seed = seed * 1664525u + 1013904223u;
            x = static_cast<float>(seed >> 8) * (2.0f / 16777216.0f) - 1.0f;
        }
    }
    std::vector<float> out[2] = {std::vector<float>(kBlock), std::vector<float>(kBlock)};
    BareTransforms bare(n);

    // Iterations alternate: even ones time the plug-in's calls as a whole
    // and then the bare transforms of the same frame events (the average
    // cost); odd ones time each call on its own (the longest call), since
    // reading the clocks around every call would add to the average.
    double effectNs = 0.0, bareNs = 0.0, complexNs = 0.0;
    double longestCpu = 0.0, longestWall = 0.0;
    int64_t frames = 0;
    int64_t events = 0;
    size_t offset = 0;
    bool timeCalls = false;
    std::vector<double> burstCalls;  // per timed iteration, its longest call
    auto call = [&] {
        float* inputs[2] = {in[0].data() + offset, in[1].data() + offset};
        float* outputs[2] = {out[0].data(), out[1].data()};
        plugin->processReplacing(inputs, outputs, kBlock);
        offset += kBlock;
        if (offset + kBlock > in[0].size()) offset = 0;
    };
    for (auto _ : state) {
        if (timeCalls) {
            double iterationLongest = 0.0;
            for (int32_t done = 0; done < period; done += kBlock) {
                const double callCpu = threadCpuNs();
                const double callWall = wallNs();
                call();
                longestWall = std::max(longestWall, wallNs() - callWall);
                iterationLongest = std::max(iterationLongest, threadCpuNs() - callCpu);
            }
            longestCpu = std::max(longestCpu, iterationLongest);
            burstCalls.push_back(iterationLongest);
        } else {
            const double start = threadCpuNs();
            for (int32_t done = 0; done < period; done += kBlock) call();
            benchmark::DoNotOptimize(out[0].data());
            const double middle = threadCpuNs();
            for (int32_t e = period / (n / 2); e > 0; --e) bare.frameEvent();
            const double later = threadCpuNs();
            for (int32_t e = period / (n / 2); e > 0; --e) bare.complexFrameEvent();
            const double end = threadCpuNs();
            effectNs += middle - start;
            bareNs += later - middle;
            complexNs += end - later;
            frames += period;
            events += period / (n / 2);
        }
        timeCalls = !timeCalls;
    }
    const double f = static_cast<double>(frames);
    // The instruction set of the plug-in's kernels: the one it picks on
    // this processor, as this program does.
    state.SetLabel(std::string("kernels ") + kernels::isaName(kernels::best()));
    state.counters["effect_ns_per_frame"] = effectNs / f;
    state.counters["fft_ns_per_frame"] = bareNs / f;
    state.counters["ratio"] = effectNs / bareNs;
    state.counters["ratio_c2c"] = effectNs / complexNs;
    state.counters["longest_call_us"] = longestCpu / 1e3;
    state.counters["longest_wall_us"] = longestWall / 1e3;
    // The bare transforms of one frame event, the least a call that carries
    // one can cost.
    const double bareEventNs = events > 0 ? bareNs / static_cast<double>(events) : 0.0;
    if (bareEventNs > 0.0) state.counters["longest_x_fft"] = longestCpu / bareEventNs;
    // The typical call that carries a frame event: the median of every timed
    // iteration's longest call. Far below longest_call_us means the longest
    // was disturbed from outside (a shared or virtual machine).
    if (!burstCalls.empty()) {
        std::nth_element(burstCalls.begin(),
                         burstCalls.begin() + static_cast<long>(burstCalls.size() / 2),
                         burstCalls.end());
        state.counters["burst_call_us"] = burstCalls[burstCalls.size() / 2] / 1e3;
        if (bareEventNs > 0.0)
            state.counters["burst_x_fft"] = burstCalls[burstCalls.size() / 2] / bareEventNs;
    }
    plugin->dispatch(effMainsChanged, 0, 0);
}

// The thread CPU time of building one instance as a host does: the
// library's main, then effOpen. With `beside` one instance stays open while
// others are built; without, every timed instance is the first of a freshly
// loaded library (opened and closed outside the timing).
void construction(benchmark::State& state, bool beside) {
    const std::string path = bench::vstDirectory() + "/" + maruvane::pluginFileName("smearfold");
    std::string error;
    maruvane::LoadedPlugin first;
    if (beside) {
        first = maruvane::loadPlugin(path, error);
        if (!first) {
            state.SkipWithError(error.c_str());
            return;
        }
        first->dispatch(effOpen);
    }
    double totalNs = 0.0, longestNs = 0.0;
    int64_t count = 0;
    for (auto _ : state) {
        std::unique_ptr<maruvane::PluginLibrary> library =
            beside ? nullptr : maruvane::PluginLibrary::open(path, error);
        const maruvane::PluginLibrary& lib = beside ? *first.library : *library;
        if (!beside && !library) {
            state.SkipWithError(error.c_str());
            return;
        }
        const double start = threadCpuNs();
        std::unique_ptr<maruvane::Plugin> plugin = maruvane::Plugin::create(lib, error);
        if (plugin) plugin->dispatch(effOpen);
        const double took = threadCpuNs() - start;
        if (!plugin) {
            state.SkipWithError(error.c_str());
            return;
        }
        totalNs += took;
        longestNs = std::max(longestNs, took);
        ++count;
        state.PauseTiming();
        plugin.reset();
        library.reset();
        state.ResumeTiming();
    }
    if (count > 0) {
        state.counters["cpu_ms"] = totalNs / static_cast<double>(count) / 1e6;
        state.counters["longest_cpu_ms"] = longestNs / 1e6;
    }
}

}  // namespace

MARUVANE_BENCHMARKS {
    // Default settings: N = 2048, Diffusion 0.5.
    bench::registerPluginCase("smearfold", "default", {});
    bench::registerPluginCase("smearfold", "n128", {{0, 0.0f}});
    bench::registerPluginCase("smearfold", "n65536-full-diffusion", {{0, 1.0f}, {1, 1.0f}},
                              bench::Signal::Loud);
    // The names end in "N<size>", not in a number, so the harness's table of
    // block sizes leaves them out; their figures are the counters.
    for (int i = 0; i < 10; ++i) {
        const std::string name = "smearfold-frames/N" + std::to_string(128 << i);
        benchmark::RegisterBenchmark(name.c_str(), framesAtSize, i)->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark("smearfold-construct/fresh-library", construction, false)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("smearfold-construct/beside-another", construction, true)
        ->Unit(benchmark::kMillisecond);
}
