// SPDX-License-Identifier: MIT
// What the type-1 back-end keeps: per context the chip's wiring on the board, for the process the port
// the chip's configuration answers at.
#pragma once

#include <cstdint>

#include "backends/sio1/sio1_map.h"
#include "core/state.h"

namespace zeb {

struct Sio1State : PartStateOf<Sio1State> {
  Sio1Map map = {};
  uint16_t board_hwm_base = 0;  // the monitor base the board data fixes; 0: read from the chip
};

struct Sio1ProcessState : PartStateOf<Sio1ProcessState> {
  // A board whose chip answers at 0x4E moves it there for the rest of the process; nothing moves it back.
  uint8_t config_port = kSio1Port2E;
};

inline Sio1Map& sio1_map(BoardContext& c) { return c.backend.as<Sio1State>().map; }
inline const Sio1Map& sio1_map(const BoardContext& c) { return c.backend.as<Sio1State>().map; }
inline Sio1State& sio1_state(BoardContext& c) { return c.backend.as<Sio1State>(); }
inline uint8_t& sio1_config_port() {
  return state().backend_process[kSuperIo1].as<Sio1ProcessState>().config_port;
}

}  // namespace zeb
