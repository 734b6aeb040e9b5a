// SPDX-License-Identifier: GPL-2.0-or-later
// The plug-in with one stage against an independent model of it, written
// here from the description of the filter: double intermediates, a float
// wherever a value is kept, rows looked up from the tables at every sample.
// Random signal (loud, quiet and silent stretches), random parameter changes
// between blocks: the outputs must agree to the bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "coefficienttables.h"
#include "testing.h"

namespace {

using sievenest::BiquadRow;
using testing_support::bitsOf;

class Model {
public:
    void set(int index, float value) {
        const float v = std::min(std::max(value, 0.0f), 1.0f);
        switch (index) {
            case 0:
                frequency = v;
                targetRow = std::min(79, static_cast<int>(79.0 * v));
                break;
            case 1:
                resonance = v;
                targetStep = std::min(20, static_cast<int>(20.0 * v)) - 1;
                break;
            case 2:
                period = static_cast<int>(4000.0 * v);
                break;
            case 3: {
                const int t = static_cast<int>(0.5 + 4.0 * v);
                if (t != type) {
                    type = t;
                    suspend();
                    row = targetRow;
                    step = targetStep;
                }
                break;
            }
            case 5:
                wet = v;
                break;
            case 6:
                gain = static_cast<float>(2.0 * v);
                break;
            default:
                break;
        }
    }

    void suspend() { s1 = s2 = r1 = r2 = 0.0f; }

    float run(float x) {
        const float y = stage(x);
        return static_cast<float>(wet * y + (1.0 - wet) * x);
    }

private:
    static float keep(double v) {
        const float f = static_cast<float>(v);
        return std::fabs(f) < 1e-10f ? 0.0f : f;
    }

    static float limit(float o) {
        float a = std::fabs(o);
        float t = 0.5f;
        for (int pass = 0; pass < 5; ++pass) {
            const float d = a - t;
            if (d > 0) a = static_cast<float>(a - static_cast<double>(t) * d);
            t += (1 - t) / 2;
            if (d <= 0.00001) break;
        }
        a = std::min(a, 1.0f);
        return o < 0 ? -a : a;
    }

    float stage(float x) {
        if (type == 4) return gain * x;
        const auto& tables = sievenest::coefficientTables();
        const double g = step / 20.0;  // resonance step as a fraction
        float m = x;
        if (type != 3) {
            const BiquadRow* rows = type == 0   ? tables.lowPassTable
                                    : type == 1 ? tables.highPassTable
                                                : tables.bandPassTable;
            const BiquadRow& c = rows[row];
            const float y = keep(double{c.b0} * x + s1);
            s1 = keep(double{c.b1} * x - double{c.a1} * y + s2);
            s2 = keep(double{c.b2} * x - double{c.a2} * y);
            const float mainGain = step < 0 ? 1.0f : static_cast<float>(1.0 - 0.6 * g);
            m = static_cast<float>(double{mainGain} * y);
        }
        float r = 0.0f;
        if (step >= 0) {
            const BiquadRow& c = tables.resonatorTable[20 * row + step];
            const float z = keep(double{c.b0} * m + r1);
            r1 = keep(double{c.b1} * m - double{c.a1} * z + r2);
            r2 = keep(double{c.b2} * m - double{c.a2} * z);
            r = static_cast<float>(double{static_cast<float>(40.0 * g)} * z);
        }
        if (row != targetRow) {
            if (rowCounter == 0) row += targetRow > row ? 1 : -1;
            if (++rowCounter >= period) rowCounter = 0;
        }
        if (step != targetStep) {
            if (stepCounter == 0) step += targetStep > step ? 1 : -1;
            if (++stepCounter >= period) stepCounter = 0;
        }
        return limit(static_cast<float>((double{r} + m) * gain));
    }

    // As the effect is built: program 0 asks for row 39 while the stage
    // starts at row 19.
    float frequency = 0.5f, resonance = 0.0f;
    int type = 0, row = 19, step = -1, targetRow = 39, targetStep = -1;
    int period = 400, rowCounter = 0, stepCounter = 0;
    float gain = 1.0f;
    double wet = 1.0;
    float s1 = 0, s2 = 0, r1 = 0, r2 = 0;
};

// A deterministic stream of numbers 0..1.
struct Dice {
    uint32_t state;
    float unit() {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / 16777216.0f;
    }
    int below(int n) { return std::min(n - 1, static_cast<int>(unit() * static_cast<float>(n))); }
};

}  // namespace

TEST(SievenestModel, OneStageMatchesTheModelBitForBit) {
    for (const uint32_t seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        auto p = testing_support::load("sievenest");
        ASSERT_TRUE(p.plugin);
        Model model;
        Dice dice{seed};
        const float amplitudes[] = {0.0f, 1e-9f, 0.05f, 0.4f, 1.0f, 3.0f, 200.0f};
        size_t compared = 0;
        for (int block = 0; block < 150; ++block) {
            // Parameter changes between blocks, as a host makes them.
            const int changes = dice.below(3);
            for (int c = 0; c < changes; ++c) {
                int index = dice.below(7);
                if (index == 4) index = 1;  // keep one stage
                float value = dice.unit();
                if (index == 2) value *= 0.01f;  // glide periods 0..40
                if (dice.below(20) == 0) value = dice.below(2) ? 1.5f : -0.5f;
                p->setParameter(index, value);
                model.set(index, value);
            }
            if (dice.below(25) == 0) {
                p->dispatch(effMainsChanged, 0, 0);
                p->dispatch(effMainsChanged, 0, 1);
                model.suspend();
            }
            const size_t n = 1 + static_cast<size_t>(dice.below(600));
            const float amplitude = amplitudes[dice.below(7)];
            std::vector<float> in = testing_support::noise(n, seed * 1000 + block, amplitude);
            std::vector<float> left(n), right(n);
            float* ins[] = {in.data()};
            float* outs[] = {left.data(), right.data()};
            p->processReplacing(ins, outs, static_cast<int32_t>(n));
            for (size_t i = 0; i < n; ++i) {
                const float expected = model.run(in[i]);
                ASSERT_EQ(bitsOf(left[i]), bitsOf(expected))
                    << "block " << block << " sample " << i << " in " << in[i];
                ASSERT_EQ(bitsOf(right[i]), bitsOf(expected));
            }
            compared += n;
        }
        EXPECT_GT(compared, 20000u);
    }
}
