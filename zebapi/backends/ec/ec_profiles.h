// SPDX-License-Identifier: MIT
// Per-board EC register maps, keyed by board id.
#pragma once

#include <cstdint>

#include "backends/ec/ec_map.h"

namespace zeb {

struct EcProfile {
  EcMap map;
  int32_t gpio_layout[10];
  uint32_t set_flags;    // AvailBit flags the board turns on
  uint32_t clear_flags;  // and those it turns off
  bool reads_lan_bypass_timer;
};

// The map every primary EC starts from before its profile is applied.
EcMap ec_default_map();
// A map with every register absent.
EcMap ec_absent_map();

// The profile of an EC board, or null for an id without one.
const EcProfile* ec_profile(int32_t board_id);
// The second EC of the board with two ECs.
const EcProfile* ec_second_profile(int32_t board_id);

}  // namespace zeb
