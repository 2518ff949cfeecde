// SPDX-License-Identifier: MIT
// LEDs on chipset GPIO pins: their control bytes in the chipset's memory-mapped GPIO block.
#pragma once

#include <cstdint>

#include "sim/modules.h"

namespace zeb::sim {

extern const DeviceModule kChipsetLedModule;

// After a physical-memory write: an output-enabled pin drives its level onto the pin.
void chipset_led_after_write(SimState& s, uint64_t phys);

}  // namespace zeb::sim
