// SPDX-License-Identifier: MIT
// What the chipset back-end keeps per context: where its watchdog, GPIO port and pads were found.
#pragma once

#include "backends/chipset/chipset_chip.h"
#include "core/state.h"

namespace zeb {

struct ChipsetState : PartStateOf<ChipsetState> {
  ChipsetMap map = {};
  // Whether the watchdog's base (configuration register 0x84 of the SMBus function) and the companion
  // port's memory base (board 55) were read as bases a device can sit at. A base of 0 (firmware left it
  // unset) or all ones would send the watchdog's writes to the DMA controller's ports and the port's
  // accesses to the real-mode interrupt vectors; where there is none, nothing is addressed and the
  // calls answer READ_ERROR.
  bool wdt_answers = false;
  bool port_answers = false;
};

inline ChipsetMap& chipset_map(BoardContext& c) { return c.backend.as<ChipsetState>().map; }
inline const ChipsetMap& chipset_map(const BoardContext& c) { return c.backend.as<ChipsetState>().map; }
inline ChipsetState& chipset_state(BoardContext& c) { return c.backend.as<ChipsetState>(); }

}  // namespace zeb
