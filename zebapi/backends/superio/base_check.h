// SPDX-License-Identifier: MIT
// A base address read from a Super I/O chip's configuration registers (its hardware monitor's, its GPIO
// ports'), and whether the chip answered with one a device can be reached at.
#pragma once

#include <cstdint>

#include "access/primitives.h"

namespace zeb {

struct ChipBase {
  uint16_t base;
  // Every read of the base succeeded, and it is neither 0 (what a failed read leaves, or a device that
  // was never given an address) nor all ones (a chip, or a configuration data port, that does not
  // answer). Any other base would send the device's accesses to whatever decodes that address (0 + 5
  // is the DMA controller), and the bytes read there would pass for measurements or pin levels.
  bool answers;
};

// The base in a logical device's two registers, high byte first, through a chip's configuration
// session (select and read).
template <class Config>
ChipBase read_chip_base(Config& cfg, uint8_t ldn, uint8_t high_reg, uint8_t low_reg) {
  constexpr uint16_t kAllOnes = 0xFFFF;
  const uint32_t failures = port_read_failures();
  cfg.select(ldn);
  const uint8_t high = cfg.read(high_reg);
  const auto base = static_cast<uint16_t>(high << 8 | cfg.read(low_reg));
  return {base, port_read_failures() == failures && base != 0 && base != kAllOnes};
}

}  // namespace zeb
