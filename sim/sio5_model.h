// SPDX-License-Identifier: MIT
// The simulated type-5 Super I/O chip.
#pragma once

#include "sim/modules.h"

namespace zeb::sim {

extern const DeviceModule kSio5Module;

}  // namespace zeb::sim
