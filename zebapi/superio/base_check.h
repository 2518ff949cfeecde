// SPDX-License-Identifier: MIT
// Trust in a base address that a Super I/O chip's configuration registers gave (its hardware monitor's,
// its GPIO ports').
#pragma once

#include <cstdint>

#include "access/primitives.h"

namespace zeb {

// Started before the base's registers are read. The base is trusted only when every one of those
// reads succeeded and it is neither 0 (what a failed read leaves, or a device that was never given an
// address) nor all ones (a chip, or a configuration data port, that does not answer). An untrusted
// base would send the device's accesses to whatever decodes that address (0 + 5 is the DMA
// controller), and the bytes read there would pass for measurements or pin levels.
class BaseCheck {
 public:
  BaseCheck() : failures_(port_read_failures()) {}
  bool trusted(uint16_t base) const {
    return port_read_failures() == failures_ && base != 0 && base != kAllOnes;
  }

 private:
  static constexpr uint16_t kAllOnes = 0xFFFF;
  uint32_t failures_;
};

}  // namespace zeb
