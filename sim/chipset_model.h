// SPDX-License-Identifier: MIT
// The simulated chipset watchdog and chipset GPIO.
#pragma once

#include "sim/modules.h"

namespace zeb::sim {

extern const DeviceModule kChipsetModule;

}  // namespace zeb::sim
