// SPDX-License-Identifier: MIT
// The embedded-controller back-end (types 3 and 10): configuration, GPIO, watchdog and hardware-monitor
// operations.
#pragma once

#include <cstdint>

#include "backends/ec/ec_state.h"
#include "core/state.h"

namespace zeb {

void ec_configure(BoardContext& ctx);

int32_t ec_gpio_set_direction(BoardContext& c, int32_t set, uint8_t mask);
int32_t ec_gpio_read_direction(BoardContext& c, int32_t set, uint8_t* mask);
int32_t ec_gpio_read(BoardContext& c, int32_t set, uint8_t* mask);
int32_t ec_gpio_write(BoardContext& c, int32_t set, uint8_t mask);
int32_t ec_gpio_pin_direction(BoardContext& c, int32_t set, uint32_t pin, uint8_t bit);
int32_t ec_gpio_read_pin_direction(BoardContext& c, int32_t set, uint32_t pin, uint8_t* bit);
int32_t ec_gpio_read_pin(BoardContext& c, int32_t set, uint32_t pin, uint8_t* bit);
int32_t ec_gpio_write_pin(BoardContext& c, int32_t set, uint32_t pin, uint8_t bit);

int32_t ec_wdt_trigger(BoardContext& c);
int32_t ec_wdt_disable(BoardContext& c);
int32_t ec_wdt_state(BoardContext& c, int32_t* armed, int32_t* unit, int32_t* left);

// Hardware monitor: degrees Celsius, volts, amperes and the EC's fan count.
int32_t ec_cpu_temperature(BoardContext& c, double* celsius);
int32_t ec_temperature(BoardContext& c, int32_t channel, double* celsius);
int32_t ec_voltage(BoardContext& c, int32_t channel, double* volts);
int32_t ec_current(BoardContext& c, int32_t channel, double* amperes);
int32_t ec_fan_speed(BoardContext& c, int32_t fan, int32_t* rpm);
int32_t ec_fan_duty(BoardContext& c, int32_t fan, uint32_t duty);

// The EC's smart fan of one fan (0, 1 or 3).
struct EcSmartFan {
  int32_t enabled = 0;  // the slot is in automatic mode
  int32_t low_temperature = 0;
  int32_t high_temperature = 0;
  int32_t extra = 0;     // the EC's third parameter
  int32_t low_duty = 0;  // percent
};
int32_t ec_smart_fan_get(BoardContext& c, uint32_t fan, EcSmartFan* out);
// Switches the fan to automatic mode with these points. extra < 0 and low_duty < 0 leave those
// registers unchanged; temperatures outside 0 to 255 and a low duty above 100 are refused.
int32_t ec_smart_fan_set(BoardContext& c, uint32_t fan, int64_t low_temperature, int64_t high_temperature,
                         int32_t extra, int32_t low_duty);
int32_t ec_smart_fan_enable(BoardContext& c, uint32_t fan);
int32_t ec_smart_fan_disable(BoardContext& c, uint32_t fan);

}  // namespace zeb
