// SPDX-License-Identifier: MIT
#include "sim/power_model.h"

#include <string>

#include "sim/ec_model.h"
#include "sim/sim_control.h"
#include "zebapi.h"

namespace zeb::sim {
namespace {

bool set(SimState&, std::string_view key, std::string_view, std::string* error) {
  if (error != nullptr) *error = "read-only property: " + std::string(key);
  return false;
}

std::optional<std::string> get(SimState& s, std::string_view key) {
  if (key == "power.restarts") return std::to_string(s.power.restarts);
  if (key == "power.offs") return std::to_string(s.power.power_offs);
  return std::nullopt;
}

}  // namespace

void record_power_event(SimState& s, PowerEvent event) {
  if (event == PowerEvent::kRestart) {
    ++s.power.restarts;
    count_boot(s);
  } else {
    ++s.power.power_offs;
  }
}

const DeviceModule kPowerModule = {
    "power.",
    nullptr,
    nullptr,
    set,
    get,
    "power.restarts, power.offs (read only)                                    restarts and power-offs asked "
    "for",
};

}  // namespace zeb::sim

// Lets a program that restarts or switches off its board (the REST server's power routes) run unchanged
// on the simulator: where the real program would call the kernel, it records the event on the simulated
// board instead. On real hardware there is nothing to record.
ZEB_EXPORT int32_t ZEB_SIM_RecordPowerEvent(int32_t operation) {
  if (!zeb::sim::active()) return NOT_SUPPORT;
  if (operation != 0 && operation != 1) return INVALID_PARAMETER;
  zeb::sim::BlockLock hold;
  zeb::sim::record_power_event(zeb::sim::block(), static_cast<zeb::sim::PowerEvent>(operation));
  return NOERROR;
}
