// SPDX-License-Identifier: MIT
// Availability flags as bits, so that per-board data can say which flags it sets and clears.
#pragma once

#include <cstdint>

#include "core/state.h"

namespace zeb {

enum AvailBit : uint32_t {
  kAvailBoard = 1u << 0,
  kAvailGpio = 1u << 1,
  kAvailWdt = 1u << 2,
  kAvailSpeaker = 1u << 3,
  kAvailFan = 1u << 4,
  kAvailVoltage = 1u << 5,
  kAvailCurrent = 1u << 6,
  kAvailTemperature = 1u << 7,
  kAvailCpuTemperature = 1u << 8,
  kAvailSmbus = 1u << 9,
  kAvailEcI2c = 1u << 10,
  kAvailBrightness = 1u << 11,
  kAvailEcSmf = 1u << 12,
  kAvailLed = 1u << 13,
  kAvailPlatformVersion = 1u << 14,
  kAvailButton = 1u << 15,
};

// Sets the flags of `set` to 1 and clears those of `clear`, in that order.
void change_flags(BoardContext& ctx, uint32_t set, uint32_t clear);

}  // namespace zeb
