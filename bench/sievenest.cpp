// SPDX-License-Identifier: GPL-2.0-or-later
#include "harness.h"

MARUVANE_BENCHMARKS {
    // Program 0 as built: one low-pass stage at row 39, no resonance.
    bench::registerPluginCase("sievenest", "lowpass-1-stage", {});
    // The longest cascade: four low-pass stages, the last with resonator step 13.
    bench::registerPluginCase("sievenest", "4-stages-resonance", {{4, 1.0f}, {1, 0.7f}});
    // The same after loud input: the flush keeps the decaying states normal.
    bench::registerPluginCase("sievenest", "silence-after-loud", {{4, 1.0f}, {1, 0.7f}},
                              bench::Signal::Silence);
}
