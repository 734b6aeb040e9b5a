// SPDX-License-Identifier: GPL-2.0-or-later
#include "coefficienttables.h"

#include <cmath>

#include "exactmath.h"

namespace sievenest {

namespace {

// Complex numbers for the design, with every operation written out. The
// library's complex division, magnitude and square root round differently
// per target (aarch64's fuse products and sums), so the tables would not
// have the same bits everywhere; these use + - * / and square root only,
// which every target rounds alike, and the correctly rounded hypot.
struct Complex {
    double re = 0.0, im = 0.0;
    Complex() = default;
    Complex(double real, double imaginary = 0.0) : re(real), im(imaginary) {}
    double real() const { return re; }
    double imag() const { return im; }
};

Complex operator+(Complex a, Complex b) { return {a.re + b.re, a.im + b.im}; }
Complex operator-(Complex a, Complex b) { return {a.re - b.re, a.im - b.im}; }
Complex operator*(Complex a, Complex b) {
    return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}
Complex operator*(double a, Complex b) { return {a * b.re, a * b.im}; }

// a / b by Smith's method: the ratio of the smaller to the larger part of
// b keeps every intermediate within range.
Complex operator/(Complex a, Complex b) {
    if (std::fabs(b.re) < std::fabs(b.im)) {
        const double ratio = b.re / b.im;
        const double denominator = b.re * ratio + b.im;
        return {(a.re * ratio + a.im) / denominator, (a.im * ratio - a.re) / denominator};
    }
    const double ratio = b.im / b.re;
    const double denominator = b.im * ratio + b.re;
    return {(a.im * ratio + a.re) / denominator, (a.im - a.re * ratio) / denominator};
}

Complex conj(Complex z) { return {z.re, -z.im}; }
double abs(Complex z) { return exactmath::hypot(z.re, z.im); }
Complex polar(double radius, double angle) {
    return {radius * std::cos(angle), radius * std::sin(angle)};
}

// The principal square root: real part >= 0, imaginary part with the sign
// of z's.
Complex sqrt(Complex z) {
    if (z.re == 0.0 && z.im == 0.0) return {0.0, z.im};
    const double t = std::sqrt((std::fabs(z.re) + abs(z)) / 2.0);
    if (z.re >= 0.0) return {t, z.im / (2.0 * t)};
    return {std::fabs(z.im) / (2.0 * t), std::copysign(t, z.im)};
}

const double kPi = std::acos(-1.0);

// Chebyshev type I prototypes with 1 dB passband ripple.
double rippleEpsilon() { return std::sqrt(std::pow(10.0, 0.1) - 1.0); }

// Second-order prototype pole (upper half plane): the Butterworth pole at
// 3 pi / 4 with its real part scaled by sinh(y) and its imaginary part by
// cosh(y), y = asinh(1 / epsilon) / 2.
Complex chebyshevPole2() {
    const double y = std::asinh(1.0 / rippleEpsilon()) / 2.0;
    const double angle = 3.0 * kPi / 4.0;
    return {std::cos(angle) * std::sinh(y), std::sin(angle) * std::cosh(y)};
}

// First-order prototype: one real pole.
double chebyshevPole1() { return -1.0 / rippleEpsilon(); }

// Prewarped analog frequency of the digital frequency f (cycles per sample),
// with the sampling period taken as 1.
double prewarp(double f) { return 2.0 * std::tan(kPi * f); }

// Bilinear transform of one s-plane point.
Complex toZ(Complex s) { return (2.0 + s) / (2.0 - s); }

// Denominator 1 + a1 z^-1 + a2 z^-2 with zeros at the z-plane poles p1, p2.
struct Denominator {
    double a1, a2;
};

Denominator fromPoles(Complex p1, Complex p2) { return {-(p1 + p2).real(), (p1 * p2).real()}; }

// Value at z of (n0 z^2 + n1 z + n2) / (z^2 + a1 z + a2).
Complex evaluate(double n0, double n1, double n2, Denominator d, Complex z) {
    return (n0 * z * z + n1 * z + n2) / (z * z + d.a1 * z + d.a2);
}

BiquadRow makeRow(double b0, double b1, double b2, Denominator d) {
    return {static_cast<float>(b0),   static_cast<float>(b1),  static_cast<float>(b2), 1.0f,
            static_cast<float>(d.a1), static_cast<float>(d.a2)};
}

// A biquad whose numerator is z^2 - 1 (zeros at DC and Nyquist), scaled to
// unit gain at the z-plane point `unitGainAt`.
BiquadRow bandShape(Denominator d, Complex unitGainAt) {
    const double scale = 1.0 / abs(evaluate(1.0, 0.0, -1.0, d, unitGainAt));
    return makeRow(scale, 0.0, -scale, d);
}

CoefficientTables* designTables() {
    static CoefficientTables tables;
    for (int32_t k = 0; k < kFrequencySteps; ++k) {
        tables.frequencyGrid[k] = static_cast<float>(design::gridPosition(k + 5));
        tables.lowPassTable[k] = design::lowPass(k);
        tables.highPassTable[k] = design::highPass(k);
        tables.bandPassTable[k] = design::bandPass(k);
        for (int32_t r = 0; r < kResonanceSteps; ++r)
            tables.resonatorTable[kResonanceSteps * k + r] = design::resonator(k, r);
    }
    return &tables;
}

}  // namespace

const CoefficientTables& coefficientTables() {
    // Initialised once, on first use; C++ guarantees that concurrent first
    // calls wait for the one that designs.
    static const CoefficientTables* const tables = designTables();
    return *tables;
}

namespace design {

double gridPosition(double p) { return (std::pow(10.0, p / 90.0) - 1.0) / 18.0; }

double designEdge(int32_t quarterPositions) {
    // Two edges of the tuning sit one millionth above the rounded position
    // frequency (positions 60 and 79.5, which give 0.202310 and 0.369123);
    // the rows built on them keep that tuning.
    if (quarterPositions == 240) return 0.202311;
    if (quarterPositions == 318) return 0.369124;
    const double f = gridPosition(quarterPositions / 4.0);
    return std::round(f * 1e6) / 1e6;
}

BiquadRow lowPass(int32_t k) {
    const double w1 = prewarp(designEdge(4 * (k + 5)));
    const Complex pole = w1 * chebyshevPole2();
    const Denominator d = fromPoles(toZ(pole), toZ(conj(pole)));
    // Two zeros at z = -1: numerator z^2 + 2 z + 1, which is 4 at z = 1.
    const double b0 = (1.0 + d.a1 + d.a2) / 4.0;
    return makeRow(b0, 2.0 * b0, b0, d);
}

BiquadRow highPass(int32_t k) {
    const double w1 = prewarp(designEdge(4 * (k + 5)));
    const Complex prototype = chebyshevPole2();
    const Complex pole = w1 / prototype;
    const Complex mirror = w1 / conj(prototype);
    const Denominator d = fromPoles(toZ(pole), toZ(mirror));
    // Two zeros at z = +1: numerator z^2 - 2 z + 1, which is 4 at z = -1.
    const double b0 = (1.0 - d.a1 + d.a2) / 4.0;
    return makeRow(b0, -2.0 * b0, b0, d);
}

double bandPassLowerEdge(int32_t k) { return designEdge(15 + 3 * k); }   // position 3.75 + 0.75 k
double bandPassUpperEdge(int32_t k) { return designEdge(105 + 3 * k); }  // position 26.25 + 0.75 k

BiquadRow bandPass(int32_t k) {
    const double e1 = bandPassLowerEdge(k);
    const double e2 = bandPassUpperEdge(k);
    const double w1 = prewarp(e1);
    const double w2 = prewarp(e2);
    const double centre = std::sqrt(w1 * w2);
    const double bandwidth = w2 - w1;
    // Low-pass to band-pass: each prototype pole p gives the two roots of
    // s^2 - p B s + w0^2.
    const Complex h = chebyshevPole1() * bandwidth / 2.0;
    const Complex root = sqrt(1.0 - (centre / h) * (centre / h));
    const Denominator d = fromPoles(toZ(h * (1.0 + root)), toZ(h * (1.0 - root)));
    // Unit gain halfway between the edges in linear frequency.
    return bandShape(d, polar(1.0, kPi * (e1 + e2)));
}

BiquadRow resonator(int32_t k, int32_t r) {
    const double theta = 2.0 * kPi * designEdge(4 * (k + 5));
    const double q = 22.1 + 0.4 * r;
    const double radius = std::exp(-theta / (2.0 * q));
    const Complex atPeak = polar(1.0, theta);

    // With zeros at DC and Nyquist the pole pair must sit slightly off the
    // peak frequency for the response to peak exactly there: bisect the pole
    // angle until the response at theta has zero phase.
    double lower = 0.0;
    double upper = kPi;
    double angle = theta;
    Denominator d{};
    for (int pass = 0; pass < 50; ++pass) {
        d = {-2.0 * radius * std::cos(angle), radius * radius};
        const Complex g = evaluate(1.0, 0.0, -1.0, d, atPeak);
        const double phase = g.imag() / g.real();
        if (phase > 0.0)
            upper = angle;
        else
            lower = angle;
        if (std::fabs(phase) < 1e-10) break;
        angle = (lower + upper) / 2.0;
    }
    // d holds the poles of the last evaluation.
    return bandShape(d, atPeak);
}

}  // namespace design

}  // namespace sievenest
