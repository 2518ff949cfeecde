// SPDX-License-Identifier: MIT
// What the type-6 back-end keeps per context: the register map of the controller behind the driver.
#pragma once

#include "backends/ec_driver/ec_driver_map.h"
#include "core/state.h"

namespace zeb {

struct EcDriverState : PartStateOf<EcDriverState> {
  EcDriverMap map = kEcDriverAbsentMap;
};

inline EcDriverMap& ec_driver_map(BoardContext& c) { return c.backend.as<EcDriverState>().map; }
inline const EcDriverMap& ec_driver_map(const BoardContext& c) { return c.backend.as<EcDriverState>().map; }

}  // namespace zeb
