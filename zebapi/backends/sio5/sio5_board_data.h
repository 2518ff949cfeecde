// SPDX-License-Identifier: MIT
// Per-board data of the type-5 Super I/O boards: one row per board id (the chip has no variants).
#pragma once

#include <cstdint>

#include "backends/sio5/sio5_map.h"

namespace zeb {

// How a board finds the chip's configuration port.
enum class Sio5Port : uint8_t {
  kKeep,        // the port the library last used
  kFixed4E,     // always 0x4E
  kDetect,      // 0x4E when register 0x60 answers the chip's value there, else 0x2E
  kDetectBase,  // 0x4E unless the monitor device reads absent there, else 0x2E; the monitor base with it
};

struct Sio5Write {
  uint8_t reg, value;
};

inline constexpr int kSio5MaxWrites = 8;

struct Sio5Board {
  int32_t board_id = -1;
  Sio5Port port = Sio5Port::kKeep;
  uint16_t hwm_base = 0;
  double volt_lsb = 0.008;
  uint8_t volt_reg[kSio5VoltageChannels] = {};
  Divider volt_div[kSio5VoltageChannels] = {};
  uint8_t temp_reg[kSio5Temperatures] = {0x74, 0, 0};
  uint8_t cpu_temp_enable = 0xFF;
  uint8_t fan_present[kSio5Fans] = {};
  int8_t avail_gpio = -1;  // -1: left alone
  int32_t sets = 0;        // GPIO sets of 8 pins
  uint8_t gpio_pin[kSio5PinEntries] = {};
  bool watchdog_preparation = false;
  // Register writes in the GPIO device after it is selected: activation and pin functions.
  Sio5Write gpio_writes[kSio5MaxWrites] = {};
  int gpio_write_count = 0;
};

const Sio5Board* sio5_board(int32_t board_id);

// The wiring the configuration step starts from: defaults and the board's data.
Sio5Map sio5_wiring(const Sio5Board* board);

}  // namespace zeb
