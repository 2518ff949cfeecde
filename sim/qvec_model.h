// SPDX-License-Identifier: MIT
// The simulated power-supply controller of board 65 and the dedicated EC driver in front of it.
#pragma once

#include <cstdint>

#include "sim/modules.h"

namespace zeb::sim {

extern const DeviceModule kQvecModule;

// The driver's requests as the simulated board answers them; called with the block locked.
bool qvec_open(SimState& s, uint32_t& error);
bool qvec_acquire(SimState& s);
bool qvec_release(SimState& s);
bool qvec_read(SimState& s, uint8_t reg, uint8_t& value);

}  // namespace zeb::sim
