// SPDX-License-Identifier: MIT
// The simulated chipset SMBus host controller and the devices on its bus.
#pragma once

#include "sim/modules.h"

namespace zeb::sim {

extern const DeviceModule kSmbusModule;

}  // namespace zeb::sim
