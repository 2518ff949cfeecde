// SPDX-License-Identifier: MIT
// What the chipset back-end keeps per context: where its watchdog, GPIO port and pads were found.
#pragma once

#include "backends/chipset/chipset_chip.h"
#include "core/state.h"

namespace zeb {

struct ChipsetState : PartStateOf<ChipsetState> {
  ChipsetMap map = {};
};

inline ChipsetMap& chipset_map(BoardContext& c) { return c.backend.as<ChipsetState>().map; }
inline const ChipsetMap& chipset_map(const BoardContext& c) { return c.backend.as<ChipsetState>().map; }

}  // namespace zeb
