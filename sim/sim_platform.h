// SPDX-License-Identifier: MIT
// The simulator as this process's Platform.
#pragma once

#include <memory>

#include "access/platform.h"

namespace zeb::sim {

// Creates the simulated board named by `product` (the state block comes from ZEBAPI_SIM_STATE when
// set, else private memory).
std::unique_ptr<Platform> create_platform(const char* product);

}  // namespace zeb::sim
