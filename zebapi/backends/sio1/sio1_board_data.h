// SPDX-License-Identifier: MIT
// Per-board data of the type-1 Super I/O boards: one row per board id, holding only what the board
// changes from the chip defaults and its variant.
#pragma once

#include <cstdint>

#include "backends/sio1/sio1_map.h"

namespace zeb {

inline constexpr int16_t kSio1Keep = -1;  // a field the board leaves as the defaults and variant made it

struct Sio1VoltWiring {
  int16_t reg = kSio1Keep;
  Divider div = {};
};

struct Sio1FanWiring {
  int16_t present = kSio1Keep;
  int16_t count_reg = kSio1Keep;
  int16_t count_low_reg = kSio1Keep;
};

struct Sio1Board {
  int32_t board_id = -1;
  uint8_t pin_code[kSio1PinEntries] = {0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0,
                                       0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0};
  int8_t port_4e = 0;
  uint16_t hwm_base = 0;  // 0: the chip's own base is used
  // Availability flags the board sets; kSio1Keep leaves the flag alone.
  int16_t avail_gpio = kSio1Keep, avail_fan = kSio1Keep, avail_smbus = kSio1Keep, avail_ec_i2c = kSio1Keep,
          avail_brightness = kSio1Keep;
  bool backlight = false;  // the board's backlight record (board 38's pulse pins)

  int16_t volt_bank = kSio1Keep;
  Sio1VoltWiring volt[kSio1VoltageInputs] = {};
  int16_t vbat_bank = kSio1Keep, vbat_reg = kSio1Keep;
  int16_t cpu_temp_bank = kSio1Keep, cpu_temp_present = kSio1Keep;
  int16_t sys_temp_reg = kSio1Keep;
  Sio1FanWiring fan[kSio1Fans] = {};
};

// The data of a board id, or null for an id that has none.
const Sio1Board* sio1_board(int32_t board_id);

// The wiring of a board as the configuration step derives it without touching the chip: defaults,
// the variant's settings, the board's data, and the pin decode. Pin counting and the chip's base are
// left to the configuration step.
Sio1Map sio1_wiring(int32_t variant, const Sio1Board* board);

// Board 53 reads its battery through the divider of voltage channel 5.
inline constexpr int32_t kSio1BatteryOnDividerBoard = 53;
// The one board with backlight pulse pins.
inline constexpr int32_t kSio1BacklightBoard = 38;

}  // namespace zeb
