// SPDX-License-Identifier: GPL-2.0-or-later
// The LV2 port order of an effect, shared by the binding and the program
// that writes the bundle's Turtle files, so both count ports the same way:
// audio inputs, audio outputs, one control input per parameter, then the
// level meter (effects that have one) and the latency (effects that report
// a non-zero latency when freshly built).
#pragma once

#include <cstdint>

#include "bits.h"
#include "effect.h"

using maruvane::bitsOf;

struct PortLayout {
    uint32_t inputs = 0;
    uint32_t outputs = 0;
    uint32_t parameters = 0;
    bool meter = false;
    bool latency = false;

    // Asks a freshly built effect.
    static PortLayout of(maruvane::Effect& effect) {
        PortLayout layout;
        layout.inputs = count(effect.info().inputs);
        layout.outputs = count(effect.info().outputs);
        layout.parameters = count(effect.numParameters());
        layout.meter = effect.info().meter;
        layout.latency = effect.getLatency() != 0;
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
