// The simulated embedded controller.
#pragma once

#include "sim/modules.h"

namespace zeb::sim {

extern const DeviceModule kEcModule;

}  // namespace zeb::sim
