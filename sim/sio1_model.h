// SPDX-License-Identifier: MIT
// The simulated type-1 Super I/O chip.
#pragma once

#include "sim/modules.h"

namespace zeb::sim {

extern const DeviceModule kSio1Module;

}  // namespace zeb::sim
