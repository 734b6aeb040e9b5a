// SPDX-License-Identifier: GPL-2.0-or-later
#include "plugins.h"

#include "aeffect.h"

namespace {

const std::vector<PluginExpectation>& table() {
    static const std::vector<PluginExpectation> rows = {
        {"kneecrush",
         fourCharCode('M', 'K', 'n', 'c'),
         1,
         3,
         2,
         2,
         effFlagsCanReplacing | effFlagsCanMono,
         0,
         true,
         {{0, 0.4f}, {1, 0.3f}, {2, 0.25f}}},
        // process adds to the outputs. Fixed mode: there process and
        // processReplacing compute the same gain (in LFO mode they differ by
        // design). Square modulator near 600 Hz, depth 80 %, the LFO on the depth.
        {"orbitone",
         fourCharCode('M', 'O', 'r', 'b'),
         1,
         9,
         2,
         2,
         effFlagsCanMono | effFlagsCanReplacing,
         0,
         true,
         {{0, 0.13f}, {1, 0.66f}, {2, 0.8f}, {3, 0.0f}, {5, 0.8f}, {7, 0.5f}}},
        {"sievenest",
         fourCharCode('M', 'S', 'v', 'n'),
         2,
         7,
         1,
         2,
         effFlagsHasVu | effFlagsCanReplacing | effFlagsCanMono,
         0,
         true,
         {{0, 0.3f}, {1, 0.6f}, {2, 0.01f}, {4, 0.5f}, {5, 0.8f}}},
        // The smallest transform size, so that frames complete within short tests.
        {"smearfold",
         fourCharCode('M', 'S', 'm', 'f'),
         1,
         2,
         2,
         2,
         effFlagsCanReplacing | effFlagsCanMono,
         0,
         false,
         {{0, 0.0f}, {1, 0.7f}}},
        {"bitgrind",
         fourCharCode('M', 'B', 'g', 'r'),
         5,
         7,
         2,
         2,
         effFlagsCanMono | effFlagsCanReplacing,
         2,
         true,
         {{3, 1.0f}, {0, 0.3f}, {1, 0.5f}, {2, 0.8f}}},
    };
    return rows;
}

}  // namespace

const PluginExpectation* expectationFor(const std::string& name) {
    for (const auto& row : table())
        if (row.name == name) return &row;
    return nullptr;
}
