// SPDX-License-Identifier: MIT
#include "sim/power_model.h"

#include <string>

#include "sim/ec_model.h"
#include "sim/sim_control.h"

namespace zeb::sim {
namespace {

// Refuses each key alike, even one that get() does not know, and changes no state.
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

// Any event other than kRestart lands in the power-off count; get() reports both counters.
void record_power_event(SimState& s, PowerEvent event) {
  if (event == PowerEvent::kRestart) {
    ++s.power.restarts;
    count_boot(s);
  } else {
    ++s.power.power_offs;
  }
}

// The two nulls are init and attach: the board's setup tests each for null and skips it, so this
// model maps no ports.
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
