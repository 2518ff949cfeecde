// SPDX-License-Identifier: MIT
// The simulated type-2 Super I/O chip.
#pragma once

#include "sim/modules.h"

namespace zeb::sim {

extern const DeviceModule kSio2Module;

}  // namespace zeb::sim
