// SPDX-License-Identifier: GPL-2.0-or-later
// A text read from the plug-in as a host reads it, into buffers of the
// sizes hosts give, with every rule a host relies on checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "aeffect.h"
#include "loader.h"

namespace maruvane::validate {

// Host buffer sizes: parameter texts get 64 bytes, as hosts give them in
// practice (the historical 8-character limit is exceeded by many plug-ins);
// program names get the VST 2 limit of 24 characters and the terminator;
// effect name, vendor and product get 64.
constexpr size_t kParameterText = 64;
constexpr size_t kProgramText = kTextMax + 1;
constexpr size_t kIdentityText = 64;
constexpr size_t kShortText = 8;

// Reads one text twice, into a buffer of `capacity` bytes filled with a
// marker and into one filled with zeros; both must be terminated inside the
// buffer, leave the guards alone and agree. Returns false when the plug-in
// wrote nothing (allowed unless mustWrite).
bool readText(const Plugin& plugin, int32_t opcode, int32_t index, size_t capacity, bool mustWrite,
              const std::string& where, std::string& text);

}  // namespace maruvane::validate
