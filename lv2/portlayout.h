// SPDX-License-Identifier: GPL-2.0-or-later
// The LV2 port order of an effect, shared by the binding and the program
// that writes the bundle's Turtle files, so both count ports the same way:
// audio inputs, audio outputs, one control input per parameter, then the
// level meter (effects whose record has the VU flag) and the latency
// (effects that report a non-zero latency when freshly built).
#pragma once

#include <cstdint>
#include <cstring>

#include "aeffect.h"

struct PortLayout {
    uint32_t inputs = 0;
    uint32_t outputs = 0;
    uint32_t parameters = 0;
    bool meter = false;
    bool latency = false;

    // latency: whether the effect reports one (AudioEffect::getLatency is
    // non-zero when it is freshly built).
    static PortLayout of(const AEffect& record, bool latency) {
        PortLayout layout;
        layout.inputs = count(record.numInputs);
        layout.outputs = count(record.numOutputs);
        layout.parameters = count(record.numParams);
        layout.meter = (record.flags & effFlagsHasVu) != 0;
        layout.latency = latency;
        return layout;
    }

    uint32_t firstOutput() const { return inputs; }
    uint32_t firstParameter() const { return inputs + outputs; }
    uint32_t meterPort() const { return firstParameter() + parameters; }
    uint32_t latencyPort() const { return meterPort() + (meter ? 1u : 0u); }
    uint32_t portCount() const { return latencyPort() + (latency ? 1u : 0u); }

private:
    static uint32_t count(int32_t n) { return n > 0 ? static_cast<uint32_t>(n) : 0u; }
};

// The host callback the LV2 binding and the bundle program give an effect:
// it answers the version question as a VST 2.4 host would and nothing else
// (no effect asks anything else).
inline intptr_t VSTCALLBACK lv2BindingHost(AEffect*, int32_t opcode, int32_t, intptr_t, void*,
                                           float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

// The bits of a float: control values are compared by them, so that a change
// between two NaNs or between -0 and +0 counts as a change too.
inline uint32_t bitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}
