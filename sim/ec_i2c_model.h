// SPDX-License-Identifier: MIT
// The simulated EC's I2C mailbox (ports 0x200/0x201) and the bus the EC masters.
#pragma once

#include <cstdint>

#include "sim/modules.h"

namespace zeb::sim {

extern const DeviceModule kEcI2cModule;

// The EC firmware's handling of the I2C commands 0xA0 to 0xA9 written to its command port; other
// commands are not the mailbox's and are ignored here. Runs with the block locked.
void eciic_command(SimState& s, uint8_t command);

}  // namespace zeb::sim
