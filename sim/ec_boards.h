// SPDX-License-Identifier: MIT
// The EC firmware each board ships with, as the simulated EC implements it: where the firmware keeps
// every reading and control byte, and what the board wires to its converter inputs (dividers, rails the
// firmware reports already scaled, GPIO pins).
#pragma once

#include <cstdint>

namespace zeb::sim {

inline constexpr uint16_t kEcNowhere = 0xFFFF;

// A value the firmware keeps: one byte (low is kEcNowhere) or a high/low pair, in EC RAM or among the
// EC-internal registers that the Super I/O index pair reaches.
struct EcPlace {
  uint16_t high = kEcNowhere;
  uint16_t low = kEcNowhere;
  bool internal = false;

  constexpr bool exists() const { return high != kEcNowhere; }
};

// A voltage input: the place of its reading and what one count of it is worth.
struct EcRail {
  uint8_t channel;
  EcPlace at;
  double volts_per_count;
  bool on_request = false;  // converted only when the host asks (and released when it is done)
};

struct EcCurrentInput {
  uint8_t channel;
  EcPlace at;
  double amps_per_count;
};

// A fan slot: its tachometer pair and the control bytes of the firmware's fan loop (0xFF: none).
struct EcFanSlot {
  EcPlace speed;
  uint8_t mode = 0xFF, duty = 0xFF, high_temperature = 0xFF, extra = 0xFF, low_duty = 0xFF;
};

struct EcGpioSet {
  uint8_t direction = 0xFF;  // 0xFF: the set has no direction register
  uint8_t data = 0xFF;
};

// A GPIO pin the firmware exposes on its own: a control register (bit 7 = input) and a bit of a data
// register, both EC-internal.
struct EcGpioPin {
  uint16_t control;
  uint16_t data;
  uint8_t mask;
};

struct EcFirmware {
  EcGpioSet sets[8];
  EcGpioPin pins[8];
  int pin_count;
  bool core_from_processor;  // voltage 0 is the processor's own (MSR 0x198), not an EC input
  EcPlace cpu_temperature;   // one byte of degrees
  EcPlace board_temperature; // temperature 0: degrees in a byte, or a thermistor's converter pair
  EcPlace temperature1;
  EcPlace temperature6;
  EcRail rails[12];
  int rail_count;
  EcCurrentInput currents[6];
  int current_count;
  EcFanSlot fans[3];  // fans 0, 1 and 3
};

// The firmware of the board's EC (`index` 0) or of its second EC (1); a board the simulator has no
// firmware for gets one with nothing wired.
EcFirmware ec_firmware(int32_t board_id, int index);

// The rail or current input on `channel`, or null.
const EcRail* ec_rail(const EcFirmware& fw, int32_t channel);
const EcCurrentInput* ec_current_input(const EcFirmware& fw, int32_t channel);

// The thermistor of temperature 0 is read as a converter pair among the internal registers.
inline bool is_thermistor(const EcPlace& p) { return p.internal && p.low != kEcNowhere; }

}  // namespace zeb::sim
