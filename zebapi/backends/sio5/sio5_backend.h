// SPDX-License-Identifier: MIT
// The type-5 Super I/O back-end: configuration, GPIO ports, watchdog and hardware monitor. The
// operations work on the context the family made current, under the library lock.
#pragma once

#include <cstdint>

#include "backends/sio5/sio5_board_data.h"
#include "backends/sio5/sio5_state.h"
#include "core/state.h"

namespace zeb {

void sio5_configure(BoardContext& c);
void sio5_configure_with(BoardContext& c, const Sio5Board* board);
// Finds the chip's port, judges the chip by its identity and, when it answers, prepares it and finds
// its monitor base.
int32_t sio5_bring_up_chip(BoardContext& c);

int32_t sio5_gpio_pin_direction(BoardContext& c, int32_t set, uint32_t pin, uint8_t input);
int32_t sio5_gpio_read_pin_direction(BoardContext& c, int32_t set, uint32_t pin, uint8_t* input);
int32_t sio5_gpio_read_pin(BoardContext& c, int32_t set, uint32_t pin, uint8_t* high);
int32_t sio5_gpio_write_pin(BoardContext& c, int32_t set, uint32_t pin, uint8_t high);
int32_t sio5_gpio_set_direction(BoardContext& c, int32_t set, uint8_t mask);
int32_t sio5_gpio_read(BoardContext& c, int32_t set, uint8_t* mask);
int32_t sio5_gpio_write(BoardContext& c, int32_t set, uint8_t mask);

int32_t sio5_wdt_trigger(BoardContext& c);
int32_t sio5_wdt_disable(BoardContext& c);

int32_t sio5_cpu_temperature(BoardContext& c, double* celsius);
int32_t sio5_temperature(BoardContext& c, int32_t channel, double* celsius);
int32_t sio5_voltage(BoardContext& c, int32_t channel, double* volts);
int32_t sio5_fan_speed(BoardContext& c, int32_t fan, int32_t* rpm);

// Volts per count of a voltage channel; 0 for a channel without an input.
double sio5_volts_per_count(const Sio5Map& m, int32_t channel);

}  // namespace zeb
