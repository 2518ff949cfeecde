// SPDX-License-Identifier: MIT
// The simulated EC firmware's smaller features: the front-panel button, the LAN-bypass watchdog, the
// hardware-configuration bytes of the second EC, and the smart battery it mirrors in its RAM.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sim/board_catalogue.h"
#include "sim/sim_state.h"

namespace zeb::sim {

// `index` 0 is the board's EC, 1 its second.
void features_init(EcSim& ec, const BoardHardware& board, int index);
// Before a RAM read: the watchdog runs out, the battery discharges, up to now.
void features_before_ram_read(EcSim& ec);
// After a RAM write: the LAN-bypass watchdog control.
void features_after_ram_write(EcSim& ec, uint8_t offset, uint8_t value);

// Properties below "ec." / "ec2.": button, lanbypass.*, battery.*.
bool features_own(std::string_view rest);
bool features_set(EcSim& ec, std::string_view rest, std::string_view value, std::string* why);
std::optional<std::string> features_get(EcSim& ec, std::string_view rest);

}  // namespace zeb::sim
