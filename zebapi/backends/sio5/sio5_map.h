// SPDX-License-Identifier: MIT
// The type-5 Super I/O chip as a board wires it: the back-end fields of a context it serves. Only the
// library's; the simulator describes the boards' wiring in its own terms.
#pragma once

#include <cstdint>

#include "backends/ec/ec_map.h"
#include "backends/sio5/sio5_chip.h"

namespace zeb {

struct Sio5Map {
  uint8_t gpio_pin[kSio5PinEntries];  // port * 10 + bit; kSio5NoPin = none
  uint16_t hwm_base;
  uint8_t volt_reg[kSio5VoltageChannels];
  double volt_lsb;
  Divider volt_div[kSio5VoltageChannels];
  uint8_t cpu_temp_enable;
  uint8_t temp_bank;
  uint8_t temp_reg[kSio5Temperatures];
  uint8_t fan_present[kSio5Fans];
};

}  // namespace zeb
