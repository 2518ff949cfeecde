// SPDX-License-Identifier: MIT
// The board's CPU temperature sensor on the SMBus (device address 0x98 in the 8-bit form).
#pragma once

#include <cstdint>

namespace zeb {

// Whole degrees from register 0x00 plus quarter degrees from bits 7..6 of register 0x29. A failed bus
// read is returned as its status and nothing is written. Runs under the library lock.
int32_t smbus_cpu_temperature(double* celsius);

}  // namespace zeb
