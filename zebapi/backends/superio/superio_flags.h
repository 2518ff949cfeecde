// SPDX-License-Identifier: MIT
// Availability of a Super I/O chip that serves as a board's secondary back-end. A primary context
// starts from the library's reset flags; a secondary one has nothing to start from, so its flags say
// what the chip's board data wires, and the merge then offers exactly that.
#pragma once

#include "core/state.h"

namespace zeb {

struct SuperIoFeatures {
  bool gpio, fan, voltage, temperature, cpu_temperature;
};

inline void set_secondary_flags(BoardContext& c, const SuperIoFeatures& f) {
  if (c.is_secondary == 0) return;
  c.avail_gpio = f.gpio;
  c.avail_wdt = 1;
  c.avail_fan = f.fan;
  c.avail_voltage = f.voltage;
  c.avail_current = 0;
  c.avail_temperature = f.temperature;
  c.avail_cpu_temperature = f.cpu_temperature;
}

}  // namespace zeb
