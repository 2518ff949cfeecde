// SPDX-License-Identifier: MIT
// The type-1 Super I/O boards' hardware as the simulated chip needs it: what each chip generation
// (variant) has where, and what each board wires to it (GPIO header pins, supply rails and their
// dividers, fans, the backlight lines, the configuration port strap).
#pragma once

#include <cstdint>

#include "backends/sio1/sio1_chip.h"

namespace zeb::sim {

// A voltage input: where its reading sits and what one count is worth; per_count 0: nothing wired.
struct Sio1Input {
  uint8_t bank, reg;
  double per_count;
};

// A fan tachometer: its count registers, and the divisor bits of the older count mode.
struct Sio1Tach {
  bool wired;
  uint8_t count_reg, count_low_reg;  // count_low_reg: the low five bits in 13-bit mode
  uint8_t div_reg, div_shift, div2_reg, div2_shift;
  uint8_t duty_reg;  // in the control bank, where the chip runs the fan
};

struct Sio1Backlight {
  bool fitted;
  uint8_t ldn, dir_reg, data_reg, up_mask, down_mask;
};

struct Sio1Hardware {
  bool at_4e;             // configuration port strapped to 0x4E instead of 0x2E
  uint8_t pin_code[16];   // header pins 1..8 of sets 1 and 2: group << 4 | bit; 0xF0 = not wired
  uint8_t wdt_mode_reg, wdt_count_reg, wdt_minute_mask;  // in the watchdog device
  uint8_t cpu_temp_bank, cpu_temp_reg, cpu_temp_half_reg;  // half_reg 0: whole degrees only
  uint8_t sys_temp_bank, sys_temp_reg;
  bool count_13bit;   // fans 0..2 count in 13 bits
  bool runs_fans;     // the chip runs duty, mode and curve of its fans
  Sio1Input voltages[kSio1VoltageInputs];  // reported channels 0..10 (6: the battery)
  Sio1Tach fans[kSio1Fans];
  Sio1Backlight backlight;
};

Sio1Hardware sio1_hardware(int32_t variant, int32_t board_id);

}  // namespace zeb::sim
