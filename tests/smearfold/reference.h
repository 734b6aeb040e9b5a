// SPDX-License-Identifier: GPL-2.0-or-later
// An independent model of the frame engine for the tests: complex frames,
// plain radix-2 Fourier transforms of its own and the C library's atan2, sin
// and cos, written straight from the rules (streams half a frame apart, Hann
// crossfade, phase blend, size folding). The effect must stay within 1e-6 of
// full scale of it.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

namespace smearfold_test {

class ReferenceEngine {
public:
    using Complex = std::complex<double>;
    static constexpr int kMaxSize = 65536;

    explicit ReferenceEngine(int maxSize = 4096) : capacity(maxSize) {
        for (auto* frames : {inA, inB, outA, outB})
            for (int c = 0; c < 2; ++c) frames[c].assign(static_cast<size_t>(capacity), Complex());
    }

    // Size index 0..9 (N = 128 << index), folding the positions.
    void setSizeIndex(int index) {
        n = 128 << index;
        posA = posA % n;
        posB = (posA + n / 2) % n;
    }
    // Start state of an effect: N = 2048, A at 0, B at 1024.
    void reset() {
        n = 2048;
        posA = 0;
        posB = 1024;
    }

    float diffusion = 0.5f;
    int n = 2048;
    int posA = 0;
    int posB = 1024;
    uint32_t rng = 1;

    void run(const float* x0, const float* x1, float* y0, float* y1, int count) {
        for (int i = 0; i < count; ++i) {
            const float a = x0[i];
            const float b = x1[i];
            inA[0][idx(posA)] = Complex(a, 0.0);
            inA[1][idx(posA)] = Complex(b, 0.0);
            inB[0][idx(posB)] = Complex(a, 0.0);
            inB[1][idx(posB)] = Complex(b, 0.0);
            const float p = static_cast<float>(posA);
            const float wA = static_cast<float>(
                1.0 -
                (std::cos(static_cast<double>(p) * 6.28318530717 / static_cast<double>(n)) + 1.0) *
                    0.5);
            const float wB = 1.0f - wA;
            y0[i] =
                static_cast<float>(wB * outB[0][idx(posB)].real() + wA * outA[0][idx(posA)].real());
            y1[i] =
                static_cast<float>(wB * outB[1][idx(posB)].real() + wA * outA[1][idx(posA)].real());
            ++posA;
            ++posB;
            if (posA >= n) {
                frame(inA, outA);
                posA = 0;
                posB = n / 2;
            }
            if (posB >= n) {
                frame(inB, outB);
                posB = 0;
                posA = n / 2;
            }
        }
    }

private:
    size_t idx(int p) const { return static_cast<size_t>(p); }

    int draw() {
        rng = rng * 214013u + 2531011u;
        return static_cast<int>((rng >> 16) & 0x7FFFu);
    }

    // X[k] = sum x[j] e^(sign 2 pi i j k / N), by the textbook radix-2
    // decimation in time (N is a power of two) with the angles taken from an
    // exact table index (the twiddle of span L at k is entry k N / L).
    std::vector<Complex> dft(const std::vector<Complex>& x, int sign) const {
        std::vector<Complex> twiddle(static_cast<size_t>(n / 2));
        const double pi = std::acos(-1.0);
        for (int j = 0; j < n / 2; ++j) twiddle[idx(j)] = std::polar(1.0, sign * 2.0 * pi * j / n);
        int bits = 0;
        while ((1 << bits) < n) ++bits;
        std::vector<Complex> out(static_cast<size_t>(n));
        for (int j = 0; j < n; ++j) {
            int reversed = 0;
            for (int b = 0; b < bits; ++b) reversed |= ((j >> b) & 1) << (bits - 1 - b);
            out[idx(reversed)] = x[idx(j)];
        }
        for (int span = 2; span <= n; span *= 2) {
            const int half = span / 2, step = n / span;
            for (int start = 0; start < n; start += span)
                for (int k = 0; k < half; ++k) {
                    const Complex t = out[idx(start + k + half)] * twiddle[idx(k * step)];
                    out[idx(start + k + half)] = out[idx(start + k)] - t;
                    out[idx(start + k)] += t;
                }
        }
        return out;
    }

    void frame(std::vector<Complex>* in, std::vector<Complex>* out) {
        const float s = 1.0f / static_cast<float>(n);
        const float e = 1.0f - diffusion;
        for (int c = 0; c < 2; ++c) {
            const std::vector<Complex> spectrum = dft(in[c], -1);
            std::vector<Complex> diffused(static_cast<size_t>(n));
            for (int k = 1; k < n / 2; ++k) {
                const Complex z = spectrum[idx(k)] * static_cast<double>(s);
                const float m =
                    static_cast<float>(std::sqrt(z.real() * z.real() + z.imag() * z.imag()));
                const double phi = std::atan2(z.imag(), z.real());
                const float r = static_cast<float>(draw());
                const float phase =
                    static_cast<float>(static_cast<double>(r) * diffusion * 6.28318530717 / 32767 +
                                       phi * static_cast<double>(e));
                const float a = static_cast<float>(std::cos(static_cast<double>(phase)) * m);
                const float b = static_cast<float>(std::sin(static_cast<double>(phase)) * m);
                diffused[idx(k)] = Complex(a, b);
                diffused[idx(n - k)] = Complex(a, -b);
            }
            const std::vector<Complex> back = dft(diffused, +1);
            for (int j = 0; j < n; ++j) out[c][idx(j)] = back[idx(j)];
        }
    }

    int capacity;
    std::vector<Complex> inA[2], inB[2], outA[2], outB[2];
};

}  // namespace smearfold_test
