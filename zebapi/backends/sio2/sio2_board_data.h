// SPDX-License-Identifier: MIT
// Per-board data of the type-2 Super I/O boards (as primary and as secondary chip): one row per board
// id, holding only what the board changes from the chip defaults.
#pragma once

#include <cstdint>

#include "backends/sio2/sio2_map.h"

namespace zeb {

// A register bit the board sets in a logical device before its pins are set up.
struct Sio2Preparation {
  uint8_t ldn, reg, set_mask;  // set_mask 0 = no step
};

struct Sio2Board {
  int32_t board_id = -1;
  uint8_t pin_code[kSio2PinEntries] = {0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0,
                                       0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0};
  uint8_t volt_reg[kSio2VoltageChannels] = {};
  Divider volt_div[kSio2VoltageChannels] = {};
  uint8_t temp_reg[kSio2Temperatures] = {kSio2SysTempReg, kSio2NoTemp, kSio2NoTemp};
  uint8_t temp_enable = 0;
  uint8_t cpu_temp_enable = 0;
  uint8_t fan_present[kSio2Fans] = {};
  uint8_t fan0_duty_reg = 0xFF;
  int8_t avail_smbus = -1;  // -1: left alone
  Sio2Preparation preparation = {};
};

// The data of a board id, or null for an id that has none.
const Sio2Board* sio2_board(int32_t board_id);

// The wiring of a board as the configuration step derives it without touching the chip: defaults,
// the variant's ADC scale, the board's data and the pins' registers. The bases are left to the chip.
Sio2Map sio2_wiring(int32_t variant, const Sio2Board* board);

}  // namespace zeb
