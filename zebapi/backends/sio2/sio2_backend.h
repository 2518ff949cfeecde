// SPDX-License-Identifier: MIT
// The type-2 Super I/O back-end: configuration, simple-I/O GPIO pins, watchdog and environment
// controller. The operations work on the context the family made current, under the library lock.
#pragma once

#include <cstdint>

#include "backends/sio2/sio2_board_data.h"
#include "backends/sio2/sio2_state.h"
#include "core/state.h"

namespace zeb {

void sio2_configure(BoardContext& c);
// The same with the board data given (null: none), for boards outside the table.
void sio2_configure_with(BoardContext& c, const Sio2Board* board);
// Judges the chip by its identity and, when it answers, sets up its pins and finds its GPIO and monitor bases.
int32_t sio2_bring_up_chip(BoardContext& c);

int32_t sio2_gpio_pin_direction(BoardContext& c, int32_t set, uint32_t pin, uint8_t input);
int32_t sio2_gpio_read_pin_direction(BoardContext& c, int32_t set, uint32_t pin, uint8_t* input);
int32_t sio2_gpio_read_direction(BoardContext& c, int32_t set, uint8_t* mask);
int32_t sio2_gpio_read_pin(BoardContext& c, int32_t set, uint32_t pin, uint8_t* high);
int32_t sio2_gpio_read(BoardContext& c, int32_t set, uint8_t* mask);
int32_t sio2_gpio_write_pin(BoardContext& c, int32_t set, uint32_t pin, uint8_t high);

int32_t sio2_wdt_trigger(BoardContext& c);
int32_t sio2_wdt_disable(BoardContext& c);

int32_t sio2_cpu_temperature(BoardContext& c, double* celsius);
int32_t sio2_temperature(BoardContext& c, int32_t channel, double* celsius);
int32_t sio2_voltage(BoardContext& c, int32_t channel, double* volts);
int32_t sio2_fan_speed(BoardContext& c, int32_t fan, int32_t* rpm);
int32_t sio2_fan_duty(BoardContext& c, int32_t fan, uint32_t percent);

// Volts per count of a voltage channel as the back-end scales it; 0 for a channel without an input.
double sio2_volts_per_count(const Sio2Map& m, int32_t board_id, int32_t channel);

}  // namespace zeb
