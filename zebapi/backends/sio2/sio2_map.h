// SPDX-License-Identifier: MIT
// The type-2 Super I/O chip as a board wires it: the back-end fields of a context it serves. Only the
// library's; the simulator describes the boards' wiring in its own terms.
#pragma once

#include <cstdint>

#include "backends/ec/ec_map.h"
#include "backends/sio2/sio2_chip.h"

namespace zeb {

struct Sio2Map {
  uint8_t sio_pin_code[kSio2PinEntries];
  uint8_t pin_sel_reg[kSio2PinEntries];
  uint8_t pin_data_off[kSio2PinEntries];
  uint8_t pin_pullup_reg[kSio2PinEntries];
  uint32_t sio_pin_mask[kSio2PinEntries];
  uint16_t gpio_base;

  uint16_t hwm_base;  // the environment controller's base; address port + 5, data port + 6
  double adc_full_scale;
  double volt_lsb;
  uint8_t volt_reg[kSio2VoltageChannels];  // 0 = absent
  Divider volt_div[kSio2VoltageChannels];  // used on channels 2 to 5
  uint8_t temp_reg[kSio2Temperatures];
  uint8_t temp_enable;
  uint8_t cpu_temp_reg, cpu_temp_enable;
  uint8_t fan_present[kSio2Fans];
  uint8_t fan0_duty_reg;  // 0xFF = none
  uint8_t fan1_ctl_keep;
};

// Board 48 scales channel 2 through its divider whatever the ADC range.
inline constexpr int32_t kSio2Channel2DividerBoard = 48;

}  // namespace zeb
