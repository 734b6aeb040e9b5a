// SPDX-License-Identifier: GPL-2.0-or-later
#include "harness.h"

MARUVANE_BENCHMARKS {
    // One case per frequency mode, each with a modulator at 2^(14 x 0.6) Hz
    // (about 338 Hz, 31 table entries per frame) and the LFO acting on the
    // depth, so the per-frame depth is live. The music's peaks near 0.9 cross
    // the threshold of 0.8 now and then and restart the LFO.
    // Fixed: a square modulator.
    bench::registerPluginCase("orbitone", "fixed",
                              {{0, 2.0f / 12.0f}, {1, 0.6f}, {2, 0.8f}, {3, 0.0f}, {7, 0.5f}});
    // LFO: the sine LFO at 2 Hz sweeps the modulator's frequency by 60 %.
    bench::registerPluginCase("orbitone", "lfo",
                              {{1, 0.6f}, {2, 0.8f}, {3, 0.5f}, {5, 0.7f}, {6, 0.6f}, {7, 0.5f}});
    // LEnv: the input drives the modulator's frequency.
    bench::registerPluginCase("orbitone", "lenv", {{1, 0.6f}, {2, 0.8f}, {3, 1.0f}, {7, 0.5f}});
    // The start settings: Fixed, 128 Hz sine, the LFO on nothing.
    bench::registerPluginCase("orbitone", "default", {});
}
