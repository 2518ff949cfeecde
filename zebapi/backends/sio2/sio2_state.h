// SPDX-License-Identifier: MIT
// What the type-2 back-end keeps per context: the chip's wiring on the board and whether the chip
// answered with the base of its GPIO ports.
#pragma once

#include "backends/sio2/sio2_board_data.h"
#include "backends/sio2/sio2_map.h"
#include "core/state.h"

namespace zeb {

struct Sio2State : PartStateOf<Sio2State> {
  Sio2Map map = {};
  // Whether the configuration read the GPIO base from the chip. Where it did not, the data ports are
  // never addressed, and every level read or write fails with READ_ERROR.
  bool gpio_answers = false;
  const Sio2Board* board = nullptr;  // the board data configured with (null: none)
};

inline Sio2State& sio2_state(BoardContext& c) { return c.backend.as<Sio2State>(); }
inline const Sio2State& sio2_state(const BoardContext& c) { return c.backend.as<Sio2State>(); }
inline Sio2Map& sio2_map(BoardContext& c) { return sio2_state(c).map; }
inline const Sio2Map& sio2_map(const BoardContext& c) { return sio2_state(c).map; }

}  // namespace zeb
