// SPDX-License-Identifier: MIT
// The simulated EC's measurement firmware: temperatures, voltages, currents and fans with live values,
// settable in engineering units and stored as the raw register bytes the library converts back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sim/sim_state.h"

namespace zeb::sim {

// Plausible readings for every input the board's firmware has; `index` 0 is the board's EC, 1 its second.
void sensors_init(EcSim& ec, int32_t board_id, int index);

// EC-internal sensor registers of an indirect board are registers of their own, not the RAM view.
bool sensors_claim_internal(const EcSim& ec, uint16_t address);

// Brings the fans up to the present simulated time; runs before anything that changes their targets.
void sensors_advance(EcSim& ec);
// Before a RAM read: a fan's speed pair is latched on its high byte, a triggered conversion lands.
void sensors_before_ram_read(EcSim& ec, uint8_t offset);
// After a RAM write: the conversion trigger.
void sensors_after_ram_write(EcSim& ec, uint8_t offset, uint8_t value);

// Properties below "ec." / "ec2.": temp.*, voltage.*, current.*, fan.*. `rest` is the key without the
// EC prefix; false from sensors_owns() means the key is not a sensor property.
bool sensors_owns(std::string_view rest);
bool sensors_set(EcSim& ec, std::string_view rest, std::string_view value, std::string* why);
std::optional<std::string> sensors_get(EcSim& ec, std::string_view rest);

}  // namespace zeb::sim
