// SPDX-License-Identifier: MIT
// How each feature family chooses between the primary and the secondary context.
#pragma once

#include <cstdint>

#include "core/state.h"

namespace zeb {

// A single routing code (or a block's mode): 0 -> primary, anything else -> secondary.
// Null when the secondary is chosen but the board has none.
BoardContext* context_for_code(int32_t code);

// Channel-by-channel routing of the blocks. In mode 7 a channel whose entry equals the secondary's
// back-end type goes to the secondary, any other entry to the primary; entries are counted from the
// mode entry and run on into the following columns of the row.
BoardContext* context_for_fan(int channel);
BoardContext* context_for_voltage(int channel);
BoardContext* context_for_current(int channel);
BoardContext* context_for_temperature(int channel);

// Where GPIO set s (numbered from 1) lives.
struct GpioRoute {
  BoardContext* ctx;  // null: routed to a secondary the board does not have
  int32_t set;        // the set's number within ctx
  bool expander;      // served by the SMBus GPIO expander
};
GpioRoute route_gpio_set(int32_t set);

// The number of GPIO sets the board reports, or -1 when they are routed to a missing secondary.
int32_t gpio_set_count();

}  // namespace zeb
