// SPDX-License-Identifier: GPL-2.0-or-later
// What each built plug-in must declare, and settings that make its
// processing non-trivial for the generic end-to-end tests. One row per
// plug-in; a built plug-in without a row fails the tests.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct PluginExpectation {
    std::string name;
    int32_t uniqueID;
    int32_t numPrograms;
    int32_t numParams;
    int32_t numInputs;
    int32_t numOutputs;
    int32_t flags;
    int32_t vstVersion;  // answer to effGetVstVersion
    bool processAdds;    // process adds to the outputs (else it overwrites)
    // Parameter settings (index, host value) under which processing does
    // something audible; applied after construction.
    std::vector<std::pair<int32_t, float>> activeSettings;
};

const PluginExpectation* expectationFor(const std::string& name);
