// SPDX-License-Identifier: GPL-2.0-or-later
#include "exactmath.h"

#include <cmath>
#include <limits>

namespace exactmath {
namespace {

// A double-double: the unevaluated sum hi + lo with |lo| <= ulp(hi) / 2.
struct DD {
    double hi, lo;
};

// a + b exactly as s + e.
DD twoSum(double a, double b) {
    const double s = a + b;
    const double bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

// a + b exactly as s + e, for |a| >= |b| (or a == 0).
DD fastTwoSum(double a, double b) {
    const double s = a + b;
    return {s, b - (s - a)};
}

// a split into two halves of 26 bits each (Dekker), so that products of
// halves are exact without a fused multiply-add.
DD split(double a) {
    const double c = 134217729.0 * a;  // 2^27 + 1
    const double hi = c - (c - a);
    return {hi, a - hi};
}

// a * b exactly as p + e (no overflow for the magnitudes used here).
DD twoProd(double a, double b) {
    const double p = a * b;
    const DD as = split(a), bs = split(b);
    const double e = ((as.hi * bs.hi - p) + as.hi * bs.lo + as.lo * bs.hi) + as.lo * bs.lo;
    return {p, e};
}

DD add(DD a, DD b) {
    DD s = twoSum(a.hi, b.hi);
    const DD t = twoSum(a.lo, b.lo);
    s.lo += t.hi;
    s = fastTwoSum(s.hi, s.lo);
    s.lo += t.lo;
    return fastTwoSum(s.hi, s.lo);
}

DD mul(DD a, DD b) {
    DD p = twoProd(a.hi, b.hi);
    p.lo += a.hi * b.lo + a.lo * b.hi;
    return fastTwoSum(p.hi, p.lo);
}

DD mul(DD a, double b) {
    DD p = twoProd(a.hi, b);
    p.lo += a.lo * b;
    return fastTwoSum(p.hi, p.lo);
}

// a / b by long division: three quotient digits, each remainder exact
// enough for the next.
DD div(DD a, DD b) {
    const double q1 = a.hi / b.hi;
    DD r = add(a, mul(b, -q1));
    const double q2 = r.hi / b.hi;
    r = add(r, mul(b, -q2));
    const double q3 = r.hi / b.hi;
    DD q = fastTwoSum(q1, q2);
    return add(q, DD{q3, 0.0});
}

DD div(DD a, double b) { return div(a, DD{b, 0.0}); }

// ln 2 and ln 10 to about 160 bits, as three doubles each.
constexpr double kLn2Hi = 0x1.62e42fefa39efp-1;
constexpr double kLn2Lo = 0x1.abc9e3b39803fp-56;
constexpr double kLn2Lo2 = 0x1.7b57a079a1934p-111;
constexpr double kLn10Hi = 0x1.26bb1bbb55516p+1;
constexpr double kLn10Lo = -0x1.f48ad494ea3e9p-53;
constexpr double kLn10Lo2 = -0x1.9ebae3ae0260cp-107;

// k * ln 2 for an integer k of magnitude below 2^11 (the exponents of
// doubles): k * hi is exact in two parts, the rest adds below 2^-100.
DD timesLn2(double k) {
    DD p = twoProd(k, kLn2Hi);
    p = add(p, DD{k * kLn2Lo, k * kLn2Lo2});
    return p;
}

// e^t for |t| < 0.7 by its Taylor series in Horner form, 30 terms (the
// first left out is below 2^-120 of the sum). Slow; used to build tables.
DD expSeries(DD t) {
    DD sum{1.0, 0.0};
    for (int k = 30; k >= 1; --k) sum = add(DD{1.0, 0.0}, div(mul(sum, t), static_cast<double>(k)));
    return sum;
}

// exp2 splits its argument as n + j/32 + r with integers n and j, |j| <= 16
// and |r| <= 1/64: the powers 2^(j/32) and the reciprocals 1/k of the short
// series for e^(r ln 2) are made once.
constexpr int kSteps = 32;
constexpr int kTerms = 12;  // |r ln 2| < 0.011: the first term left out is below 2^-116

struct Exp2Tables {
    DD power[kSteps + 1];  // 2^(j/32) for j = -16..16, at j + 16
    DD inverse[kTerms + 1];
};

Exp2Tables makeExp2Tables() {
    Exp2Tables tables{};
    for (int j = -kSteps / 2; j <= kSteps / 2; ++j) {
        const double f = static_cast<double>(j) / kSteps;
        tables.power[j + kSteps / 2] =
            expSeries(add(twoProd(f, kLn2Hi), DD{f * kLn2Lo, f * kLn2Lo2}));
    }
    for (int k = 1; k <= kTerms; ++k) tables.inverse[k] = div(DD{1.0, 0.0}, static_cast<double>(k));
    return tables;
}

const Exp2Tables& exp2Tables() {
    static const Exp2Tables tables = makeExp2Tables();
    return tables;
}

// Made when the library loads: the first exp2 that needs the tables may come
// from a parameter change on the audio thread, which must not build them
// (nor wait on the guard of their first use).
[[maybe_unused]] const Exp2Tables& kTablesAtLoad = exp2Tables();

}  // namespace

double exp2(double y) {
    if (std::isnan(y)) return y + y;
    if (y >= 1024.0) return std::numeric_limits<double>::infinity();
    if (y < -1075.0) return 0.0;

    // y = n + f with n the nearest integer and |f| <= 1/2, then 32 f = j + q
    // likewise. Both differences are exact: the operands are within a factor
    // of two of each other (or the integer is 0), and scaling by 32 is exact.
    const double n = std::round(y);
    const double f = y - n;
    const int exponent = static_cast<int>(n);
    if (f == 0.0) return std::ldexp(1.0, exponent);
    const double j = std::round(f * kSteps);
    const double r = (f * kSteps - j) / kSteps;

    // 2^f = 2^(j/32) e^t with t = r ln 2, |t| < 0.011: the short series in
    // Horner form.
    const Exp2Tables& tables = exp2Tables();
    const DD t = add(twoProd(r, kLn2Hi), DD{r * kLn2Lo, r * kLn2Lo2});
    DD sum{1.0, 0.0};
    for (int k = kTerms; k >= 1; --k) sum = add(DD{1.0, 0.0}, mul(mul(sum, t), tables.inverse[k]));
    const DD result = mul(tables.power[static_cast<int>(j) + kSteps / 2], sum);
    // result.hi is hi + lo rounded to nearest; scaling by 2^n is exact for
    // normal results.
    return std::ldexp(result.hi, exponent);
}

double log10(double x) {
    if (std::isnan(x)) return x + x;
    if (x < 0.0) return std::numeric_limits<double>::quiet_NaN();
    if (x == 0.0) return -std::numeric_limits<double>::infinity();
    if (std::isinf(x)) return x;

    // x = m * 2^e with m in [sqrt(1/2), sqrt(2)].
    int e = 0;
    double m = std::frexp(x, &e);  // m in [1/2, 1), exact, subnormals too
    if (m < 0.70710678118654752) {
        m *= 2.0;
        --e;
    }

    // ln m = 2 atanh(s), s = (m - 1) / (m + 1), |s| <= 0.172: the series
    // s (1 + s^2/3 + s^4/5 + ...) to 23 terms (the first left out is below
    // 2^-115 of the sum). m - 1 is exact (Sterbenz), m + 1 is kept in two
    // parts.
    const DD s = div(DD{m - 1.0, 0.0}, twoSum(m, 1.0));
    const DD s2 = mul(s, s);
    DD series = div(DD{1.0, 0.0}, 45.0);
    for (int k = 21; k >= 0; --k)
        series = add(mul(series, s2), div(DD{1.0, 0.0}, static_cast<double>(2 * k + 1)));
    const DD lnM = mul(mul(s, series), 2.0);

    // ln x = e ln 2 + ln m; |ln m| <= ln 2 / 2, so the sum loses at most a
    // bit to cancellation.
    const DD lnX = add(timesLn2(static_cast<double>(e)), lnM);
    const DD result = div(lnX, add(DD{kLn10Hi, kLn10Lo}, DD{kLn10Lo2, 0.0}));
    return result.hi;
}

double hypot(double x, double y) {
    x = std::fabs(x);
    y = std::fabs(y);
    if (std::isinf(x) || std::isinf(y)) return std::numeric_limits<double>::infinity();
    if (std::isnan(x) || std::isnan(y)) return x + y;
    if (x < y) {
        const double larger = y;
        y = x;
        x = larger;
    }
    // Below 2^-27 x, y adds less than 2^-55 x to the result: less than half
    // an ulp of x, so x is the nearest double (y = 0 and x = 0 included).
    if (y <= 0x1p-27 * x) return x;

    // Scaled by a power of two so that x lies in [1/2, 1): exact, and y
    // stays above 2^-28, far from underflow.
    int e = 0;
    std::frexp(x, &e);
    const double sx = std::ldexp(x, -e);
    const double sy = std::ldexp(y, -e);

    // s = sx^2 + sy^2 in double-double; r its rounded square root, then one
    // Newton step r + (s - r^2) / (2 r) with the difference formed exactly
    // enough that the step lands on the nearest double.
    const DD s = add(twoProd(sx, sx), twoProd(sy, sy));
    const double r = std::sqrt(s.hi);
    const DD rr = twoProd(r, r);
    const DD rest = add(s, DD{-rr.hi, -rr.lo});
    const DD h = fastTwoSum(r, rest.hi / (2.0 * r));
    return std::ldexp(h.hi, e);  // up to +inf; never below the normal range
}

}  // namespace exactmath
