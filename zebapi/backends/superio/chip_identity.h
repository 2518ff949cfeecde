// SPDX-License-Identifier: MIT
// Whether a Super I/O chip is there, judged by its identity registers before anything is written to
// it: a board whose chip is not fitted, or not strapped where the board says, has nothing decoding the
// chip's ports, which then read all ones; every pin would read high, a watchdog 255 minutes from
// firing, and the configuration's writes would go to whatever else answers there.
#pragma once

#include <cstdint>

#include "access/primitives.h"
#include "zebapi.h"

namespace zeb {

// The chip identity in the global configuration registers, the same on every chip type we drive.
inline constexpr uint8_t kSuperIoIdHigh = 0x20;
inline constexpr uint8_t kSuperIoIdLow = 0x21;

// NOERROR for a chip that answered with an identity; DEVICE_NOT_FOUND for all ones or 0 (no chip
// decodes the ports, or a configuration data port that reads nothing); READ_ERROR when a read failed,
// so that nothing can be told.
template <class Config>
int32_t judge_chip_identity(Config& cfg) {
  const uint32_t failures = port_read_failures();
  const uint8_t high = cfg.read(kSuperIoIdHigh);
  const auto identity = static_cast<uint16_t>(high << 8 | cfg.read(kSuperIoIdLow));
  if (port_read_failures() != failures) return READ_ERROR;
  return identity == 0 || identity == 0xFFFF ? DEVICE_NOT_FOUND : NOERROR;
}

}  // namespace zeb
