// SPDX-License-Identifier: GPL-2.0-or-later
#include "harness.h"

MARUVANE_BENCHMARKS {
    // Defaults: boost 1, knee 0.5; music peaks near 0.9, so part of it is curved.
    bench::registerPluginCase("kneecrush", "default", {});
    // Driven hard: boost 6, knee 0.2, most samples take the curve's division.
    bench::registerPluginCase("kneecrush", "driven", {{0, 0.5f}, {1, 0.2f}, {2, 0.3f}});
    bench::registerPluginCase("kneecrush", "silence-after-loud", {{0, 0.5f}, {1, 0.2f}}, bench::Signal::Silence);
}
