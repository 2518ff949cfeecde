// SPDX-License-Identifier: MIT
// Back-end type 6: the power-supply controller reached through the maker's dedicated EC driver.
#pragma once

#include <cstdint>

#include "backends/ec_driver/ec_driver_state.h"
#include "core/state.h"

namespace zeb {

void ec_driver_configure(BoardContext& ctx);
// Lets go of the driver's device (ZEB_API_Uninit).
void ec_driver_shutdown();

int32_t ec_driver_fan_speed(BoardContext& c, int32_t fan, int32_t* rpm);
int32_t ec_driver_voltage(BoardContext& c, int32_t channel, double* volts);
int32_t ec_driver_temperature(BoardContext& c, int32_t channel, double* celsius);
// "R%02X.E%02X (%02X/%02X/20%02X)" from the controller's version registers; text holds 22 bytes.
int32_t ec_driver_version_text(BoardContext& c, char* text);

// The power-bus linear formats of board 65, from the bytes read.
// An 11-bit mantissa scaled up by the exponent in bits 7..3 of the high byte (fan speeds), exactly: up to
// 0x7FF x 2^31, beyond an int32.
int64_t linear11_scaled_up(uint8_t high, uint8_t low);
// The same mantissa divided by 2 to the power of the exponent's negation, modulo 32.
double linear11_scaled_down(uint8_t high, uint8_t low);
// A 16-bit mantissa with the exponent held in a register of its own.
double linear16(uint8_t high, uint8_t low, uint8_t exponent);

}  // namespace zeb
