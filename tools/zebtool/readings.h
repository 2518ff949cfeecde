// SPDX-License-Identifier: MIT
// The board's readings for the commands that print them; the families are defined once, in
// board_readings.h, which the server's metrics route shares.
#pragma once

#include <cstdint>
#include <vector>

#include "board_readings.h"

namespace zebtool {

using zebreadings::decimals;
using zebreadings::Family;
using zebreadings::FamilyReadings;
using zebreadings::Kind;
using zebreadings::channel_named;
using zebreadings::Reading;

// Every family with the channels the board has; each failed channel is reported on stderr and the
// first failure kept in `worst`.
std::vector<FamilyReadings> read_all(int32_t& worst);

}  // namespace zebtool
