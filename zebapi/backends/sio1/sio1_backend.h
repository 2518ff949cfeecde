// SPDX-License-Identifier: MIT
// The type-1 Super I/O back-end: configuration, GPIO pins, watchdog, backlight step and hardware
// monitor. The operations work on the context the family made current, under the library lock.
#pragma once

#include <cstdint>

#include "backends/sio1/sio1_board_data.h"
#include "backends/sio1/sio1_state.h"
#include "core/state.h"

namespace zeb {

void sio1_configure(BoardContext& c);
// The same with the board data given (null: none), for boards outside the table.
void sio1_configure_with(BoardContext& c, const Sio1Board* board);
// Judges the chip by its identity and, when it answers, sets up its pins, watchdog and monitor base.
int32_t sio1_bring_up_chip(BoardContext& c);

int32_t sio1_gpio_pin_direction(BoardContext& c, int32_t set, uint32_t pin, uint8_t input);
int32_t sio1_gpio_read_pin_direction(BoardContext& c, int32_t set, uint32_t pin, uint8_t* input);
int32_t sio1_gpio_read_pin(BoardContext& c, int32_t set, uint32_t pin, uint8_t* high);
int32_t sio1_gpio_write_pin(BoardContext& c, int32_t set, uint32_t pin, uint8_t high);

int32_t sio1_wdt_trigger(BoardContext& c);
int32_t sio1_wdt_disable(BoardContext& c);
int32_t sio1_wdt_state(BoardContext& c, int32_t* armed, int32_t* unit, int32_t* left);

int32_t sio1_backlight_step(BoardContext& c, int32_t direction);

// Hardware monitor.
int32_t sio1_cpu_temperature(BoardContext& c, double* celsius);
int32_t sio1_temperature(BoardContext& c, int32_t channel, double* celsius);
int32_t sio1_voltage(BoardContext& c, int32_t channel, double* volts);
int32_t sio1_fan_speed(BoardContext& c, int32_t fan, int32_t* rpm);
int32_t sio1_fan_duty(BoardContext& c, int32_t fan, uint32_t percent);
int32_t sio1_fan_mode_read(BoardContext& c, int32_t fan, int32_t* mode);
int32_t sio1_fan_mode_write(BoardContext& c, int32_t fan, int32_t mode);
int32_t sio1_curve_read(BoardContext& c, int32_t fan, int32_t* mode, int32_t* temperatures, int32_t* duties);
int32_t sio1_curve_write(BoardContext& c, int32_t fan, int32_t mode, const int32_t* temperatures,
                         const int32_t* duties);

// The same in the hardware-monitor family's smart-fan layout (mode 7 and the four points; extra unused).
int32_t sio1_smart_fan_get(BoardContext& c, uint32_t fan, int32_t* mode, int32_t* temperatures,
                           int32_t* duties, int32_t* extra);
int32_t sio1_smart_fan_set(BoardContext& c, uint32_t fan, int32_t mode, const int32_t* temperatures,
                           const int32_t* duties, int32_t extra);
int32_t sio1_smart_fan_enable(BoardContext& c, uint32_t fan);
int32_t sio1_smart_fan_disable(BoardContext& c, uint32_t fan);

// Duty in percent as the chip's byte and back, rounded to nearest.
uint8_t sio1_duty_byte(int32_t percent);
int32_t sio1_duty_percent(uint8_t value);

}  // namespace zeb
