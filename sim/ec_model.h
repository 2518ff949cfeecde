// SPDX-License-Identifier: MIT
// The simulated embedded controller.
#pragma once

#include "sim/modules.h"

namespace zeb::sim {

extern const DeviceModule kEcModule;

// The board restarted: every EC on it counts a new boot, as its firmware does after a reset.
void count_boot(SimState& s);

}  // namespace zeb::sim
