// SPDX-License-Identifier: MIT
// What the EC back-end keeps: per context the EC's register map and the access in force for it, for the
// process what every EC of the board shares.
#pragma once

#include <cstdint>

#include "backends/ec/ec_map.h"
#include "core/state.h"

namespace zeb {

struct EcState : PartStateOf<EcState> {
  EcMap map = {};
};

struct EcLibraryState : PartStateOf<EcLibraryState> {
  uint8_t lan_bypass_seconds = 0;
  uint8_t lan_bypass_minutes = 0;
};

// The map of a context the EC configured.
inline EcMap& ec_map(BoardContext& c) { return c.backend.as<EcState>().map; }
// The map read by every EC access, including the board exports that choose their context by board
// rather than by back-end: a context no EC serves reads as an empty map.
const EcMap& ec_map(const BoardContext& c);

inline EcLibraryState& ec_library_state() { return state().backend_process[kEc].as<EcLibraryState>(); }

}  // namespace zeb
