// SPDX-License-Identifier: MIT
// The type-1 Super I/O chip as a board wires it: the back-end fields of a context it serves. The
// configuration step fills them from the chip defaults, the variant and the board's data.
#pragma once

#include <cstdint>

#include "backends/ec/ec_map.h"
#include "backends/sio1/sio1_chip.h"

namespace zeb {

inline constexpr int kSio1PinEntries = 16;     // pins 1..8 of set 1, then pins 1..8 of set 2
inline constexpr uint8_t kSio1NoPin = 0xF0;    // pin codes from here on name no pin

struct Sio1Fan {
  uint8_t present;
  uint8_t bank;
  uint8_t div_reg, div_shift;    // divisor bits 1..0
  uint8_t div2_reg, div2_shift;  // divisor bit 2
  uint8_t count_reg;             // the count, or its high part in 13-bit mode
  uint8_t count_low_reg;         // 13-bit mode: the low five bits
  uint8_t duty_reg;
};

struct Sio1Map {
  // GPIO: code = group << 4 | bit. An entry counts as a pin when its code is below kSio1NoPin; it has
  // registers only when the variant's decode knows the group.
  uint8_t sio_pin_code[kSio1PinEntries];
  uint8_t sio_pin_wired[kSio1PinEntries];
  uint8_t sio_pin_ldn[kSio1PinEntries];
  uint8_t sio_pin_dir_reg[kSio1PinEntries];
  uint8_t sio_pin_data_reg[kSio1PinEntries];
  uint8_t sio_pin_mask[kSio1PinEntries];
  int32_t sio_port_4e;

  uint8_t wdt_ldn, wdt_act_reg, wdt_act_mask, wdt_mode_reg, wdt_count_reg, wdt_minute_mask;

  uint16_t hwm_base;  // the monitor's address port; data at +1; 0 = read it from the chip

  // Monitor.
  uint8_t volt_bank;
  uint8_t volt_reg[kSio1VoltageInputs];  // 0 = channel absent
  Divider volt_div[kSio1VoltageInputs];
  uint8_t vbat_bank, vbat_reg;
  uint8_t vbat_enable_bank, vbat_enable_reg, vbat_enable_mask;
  double volt_lsb;  // volts per count
  uint8_t cpu_temp_bank, cpu_temp_present, cpu_temp_reg, cpu_temp_half_reg;
  uint8_t cpu_temp_whole_degrees;  // 1: the register is the temperature, with no half-degree bit
  uint8_t sys_temp_bank, sys_temp_reg;
  uint8_t fan_count_13bit;  // fans 0..2 count in 13 bits instead of through a divisor
  uint8_t fan_control;      // the chip runs duty, mode and curve of its fans
  Sio1Fan fan[kSio1Fans];

  // Backlight pulse pins.
  uint8_t blc_ldn, blc_act_reg, blc_act_mask, blc_dir_reg, blc_dir_keep, blc_data_reg, blc_up_mask,
      blc_down_mask;
  uint32_t blc_pulse_us;
};

}  // namespace zeb
