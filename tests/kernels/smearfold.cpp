// SPDX-License-Identifier: GPL-2.0-or-later
// Smearfold's kernels for the table test: the generator's draws, the per-bin
// phase work and the crossfade, each over ordinary and awkward values.
#include <cstring>
#include <vector>

#include "framekernel.h"
#include "kernelprobe.h"

namespace {

void appendDoubles(std::vector<uint32_t>& words, const double* values, size_t count) {
    const size_t at = words.size();
    words.resize(at + 2 * count);
    if (count != 0) std::memcpy(words.data() + at, values, count * sizeof(double));
}

// Draws in batches of every awkward length around the kernel's eight lanes.
MARUVANE_KERNEL_PROBE("smearfold/draw", [](kernels::Isa isa) {
    smearfold::RandomDraws random;
    std::vector<float> all;
    for (int32_t count : {1, 7, 8, 9, 15, 16, 17, 0, 512, 513, 3}) {
        std::vector<float> batch(static_cast<size_t>(count));
        random.fill(batch.data(), count, isa);
        all.insert(all.end(), batch.begin(), batch.end());
    }
    all.push_back(static_cast<float>(random.state));
    return kernelprobe::words(all);
});

// The per-bin work over spectra of every magnitude (tiny, huge, zero, signed
// zeros, denormal, infinite, not-a-number parts), for Diffusion 0, 1 and in
// between, at offsets and lengths that are no multiple of any vector width.
MARUVANE_KERNEL_PROBE("smearfold/diffuse", [](kernels::Isa isa) {
    const smearfold::DiffuseFn diffuse = smearfold::diffuseKernels[isa];
    std::vector<uint32_t> words;
    const std::vector<float> parts = kernelprobe::signal(2 * 700, 3.0e4f, 11);
    std::vector<double> spectrum(parts.size());
    for (size_t i = 0; i < parts.size(); ++i)
        spectrum[i] = static_cast<double>(parts[i]) * (i % 5 == 0 ? 1e-3 : 1.0);
    std::vector<float> draws = kernelprobe::signal(700, 1.0f, 3);
    smearfold::RandomDraws random;
    random.fill(draws.data(), 690);  // the rest keeps awkward values
    const struct {
        int32_t first, count;
        double scale;
        float d;
    } cases[] = {{1, 699, 1.0 / 2048.0, 0.5f},  {0, 700, 1.0 / 128.0, 0.0f},
                 {3, 517, 1.0 / 65536.0, 1.0f}, {5, 1, 1.0, 0.25f},
                 {2, 37, 1e-300, 0.9f},         {1, 64, 1.0 / 512.0, 0.01f}};
    for (const auto& c : cases) {
        std::vector<double> out(spectrum.size(), -7.0);
        diffuse(spectrum.data(), out.data(), c.first, c.count, draws.data(), c.scale, c.d,
                1.0f - c.d);
        appendDoubles(words, out.data(), out.size());
    }
    return words;
});

// The crossfade at every run length, reading and writing the same arrays as
// a host that processes in place.
MARUVANE_KERNEL_PROBE("smearfold/crossfade", [](kernels::Isa isa) {
    const smearfold::CrossfadeFn crossfade = smearfold::crossfadeKernels[isa];
    constexpr int32_t kRun = smearfold::kCrossfadeMaxRun;
    const std::vector<float> input = kernelprobe::signal(2 * kRun, 1.5f, 21);
    const std::vector<float> frames = kernelprobe::signal(4 * kRun, 2.0f, 22);
    const std::vector<float> weights = kernelprobe::signal(kRun, 1.0f, 23);
    std::vector<uint32_t> words;
    for (int32_t count = 1; count <= kRun; ++count) {
        std::vector<float> io(input);  // in place: outputs over inputs
        std::vector<double> inFrames(4 * kRun, -3.0);
        std::vector<double> outFrames(frames.begin(), frames.end());
        smearfold::CrossfadeView view;
        view.inA[0] = inFrames.data();
        view.inA[1] = inFrames.data() + kRun;
        view.inB[0] = inFrames.data() + 2 * kRun;
        view.inB[1] = inFrames.data() + 3 * kRun;
        view.outA[0] = outFrames.data();
        view.outA[1] = outFrames.data() + kRun;
        view.outB[0] = outFrames.data() + 2 * kRun;
        view.outB[1] = outFrames.data() + 3 * kRun;
        view.weightA = weights.data();
        crossfade(io.data(), io.data() + kRun, io.data(), io.data() + kRun, count, view);
        const std::vector<uint32_t> out = kernelprobe::words(io);
        words.insert(words.end(), out.begin(), out.end());
        appendDoubles(words, inFrames.data(), inFrames.size());
    }
    return words;
});

}  // namespace
