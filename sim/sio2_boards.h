// SPDX-License-Identifier: MIT
// What each type-2 Super I/O board wires to its chip's environment controller: the supply rails on the
// ADC inputs and the resistor dividers in front of them, the board's thermal diodes, the fans.
#pragma once

#include <cstdint>

#include "backends/sio2/sio2_chip.h"

namespace zeb::sim {

// A supply rail measured on one ADC input, as it is reported (channel 0 to 6).
struct Sio2Rail {
  uint8_t channel;
  uint8_t reg;       // the ADC input's register
  double top_kohm;   // divider from the rail to the input, to ground; both 0: the rail is wired straight
  double bottom_kohm;
};

struct Sio2Wiring {
  int32_t board_id;
  Sio2Rail rails[kSio2VoltageChannels];
  int rail_count;
  uint8_t system_sensors[kSio2Temperatures];  // registers of the board's thermal diodes, 0xFF = none
  bool fans[2];                               // tachometer inputs with a fan on them
};

// The wiring of a board; a board without any leaves every input open.
const Sio2Wiring& sio2_wiring_of(int32_t board_id);

// The rail on `channel`, or null when nothing is wired there.
const Sio2Rail* sio2_rail(const Sio2Wiring& w, unsigned channel);

}  // namespace zeb::sim
