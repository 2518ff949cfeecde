// SPDX-License-Identifier: MIT
// What the type-5 back-end keeps: per context the chip's wiring on the board, for the process the port
// its configuration is reached at.
#pragma once

#include <cstdint>

#include "backends/sio5/sio5_board_data.h"
#include "backends/sio5/sio5_map.h"
#include "core/state.h"

namespace zeb {

struct Sio5State : PartStateOf<Sio5State> {
  Sio5Map map = {};
  const Sio5Board* board = nullptr;  // the board data configured with (null: none)
};

struct Sio5ProcessState : PartStateOf<Sio5ProcessState> {
  // The last port a board's configuration chose or found.
  uint8_t config_port = kSio5Port2E;
};

inline Sio5Map& sio5_map(BoardContext& c) { return c.backend.as<Sio5State>().map; }
inline const Sio5Map& sio5_map(const BoardContext& c) { return c.backend.as<Sio5State>().map; }
inline Sio5State& sio5_state(BoardContext& c) { return c.backend.as<Sio5State>(); }
inline uint8_t& sio5_config_port() {
  return state().backend_process[kSuperIo5].as<Sio5ProcessState>().config_port;
}

}  // namespace zeb
