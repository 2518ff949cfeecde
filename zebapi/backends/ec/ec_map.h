// SPDX-License-Identifier: MIT
// The embedded controller's register map: the back-end fields of a context served by an EC.
#pragma once

#include <cstdint>

namespace zeb {

// A register field holding this value is absent on the board.
inline constexpr int32_t kAbsent = 255;

// How the EC's RAM is reached.
enum class EcRamMethod : uint8_t { kWindowE300, kWindow6300, kCommand };

inline constexpr uint16_t kWindowE300 = 0xE300;
inline constexpr uint16_t kWindow6300 = 0x6300;
inline constexpr uint16_t kIndexPort4E = 0x4E;
inline constexpr uint16_t kIndexPort2E = 0x2E;

// ec_access_bits
inline constexpr int32_t kSetOpsByPin = 1 << 0;
inline constexpr int32_t kIndirect = 1 << 1;
inline constexpr int32_t kVoltage0FromMsr = 1 << 2;
inline constexpr int32_t kCommandInterface = 1 << 3;

struct RegPair {
  int32_t high;
  int32_t low;
};

struct Divider {
  double top;  // both 0: the channel has no divider
  double bottom;
};

struct EcMap {
  int32_t ec_access_bits;
  uint8_t ec_gpio_dir_reg[8];
  uint8_t ec_gpio_data_reg[8];
  int32_t ec_gpio_pin_ctrl[8];
  int32_t ec_gpio_pin_data[8];
  uint8_t ec_gpio_pin_mask[8];
  int32_t ec_wdt_ctrl_reg;
  int32_t ec_wdt_minutes_reg;
  int32_t ec_wdt_seconds_reg;
  RegPair ec_voltage_reg[18];
  Divider ec_voltage_divider[18];
  RegPair ec_current_reg[6];
  RegPair ec_temp0_reg;
  int32_t ec_temp1_reg;
  int32_t ec_temp6_reg;
  int32_t ec_cpu_temp_reg;
  RegPair ec_fan_speed_reg[3];  // fans 0, 1 and 3
  int32_t ec_fan_mode_reg[3];
  int32_t ec_fan_duty_reg[3];
  int32_t ec_smf_high_temp_reg[3];
  int32_t ec_smf_extra_reg[3];
  int32_t ec_smf_low_duty_reg[3];

  // The access in force for this EC. Each EC of a board keeps its own, so that on the board with two
  // ECs an operation routed to the first one does not reach the second.
  EcRamMethod ram_method;
  uint16_t index_port;
};

}  // namespace zeb
