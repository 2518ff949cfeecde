// SPDX-License-Identifier: MIT
// The simulated board's power: the restarts and power-offs a program asked for, recorded where a real
// board would go down (ZEB_SIM_RecordPowerEvent).
#pragma once

#include "sim/modules.h"

namespace zeb::sim {

extern const DeviceModule kPowerModule;

enum class PowerEvent { kRestart = 0, kPowerOff = 1 };

// Records the event on the simulated board; the block lock is held. A restart also counts a boot.
void record_power_event(SimState& s, PowerEvent event);

}  // namespace zeb::sim
