// SPDX-License-Identifier: GPL-2.0-or-later
#include "harness.h"

MARUVANE_BENCHMARKS {
    // One case per operator; the operator is set first, so parameter 0 then
    // gives a pattern (0.3: 0xCCCD) or a distance (0.3: 4). Dry and wet are
    // both on, so the whole mix runs.
    const float operators[] = {0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f};
    const char* const names[] = {"xor", "and", "or", "shift-left", "shift-right", "roll-left"};
    for (int op = 0; op < 6; ++op)
        bench::registerPluginCase("bitgrind", names[op],
                                  {{3, operators[op]}, {0, 0.3f}, {1, 0.5f}, {2, 0.7f}, {6, 0.9f}});
}
