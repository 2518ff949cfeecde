// SPDX-License-Identifier: MIT
// The context record every Super I/O configuration starts from, whichever chip: a stopped watchdog of
// 10 seconds that takes 1 to 255 in either unit, and no GPIO counted yet.
#pragma once

#include "core/state.h"

namespace zeb {

inline void start_superio_record(BoardContext& c) {
  c.wdt_unit = 0;
  c.wdt_timeout = 10;
  c.wdt_running = 0;
  c.wdt_range[0] = 1;
  c.wdt_range[1] = 255;
  c.wdt_range[2] = 1;
  c.wdt_range[3] = 255;
  for (int32_t& n : c.gpio_layout) n = 0;
}

}  // namespace zeb
