// SPDX-License-Identifier: MIT
// The chipset back-end (type 4): the chipset watchdog, the companion device's GPIO port and the
// pad-configured chipset GPIO. The operations work on the context the family made current, under
// the library lock.
#pragma once

#include <cstdint>

#include "backends/chipset/chipset_state.h"
#include "core/state.h"

namespace zeb {

void chipset_configure(BoardContext& c);

int32_t chipset_gpio_pin_direction(BoardContext& c, int32_t set, uint32_t pin, uint8_t input);
int32_t chipset_gpio_read_pin_direction(BoardContext& c, int32_t set, uint32_t pin, uint8_t* input);
int32_t chipset_gpio_read_pin(BoardContext& c, int32_t set, uint32_t pin, uint8_t* high);
int32_t chipset_gpio_write_pin(BoardContext& c, int32_t set, uint32_t pin, uint8_t high);
int32_t chipset_gpio_set_direction(BoardContext& c, int32_t set, uint8_t mask);
int32_t chipset_gpio_read_direction(BoardContext& c, int32_t set, uint8_t* mask);
int32_t chipset_gpio_read(BoardContext& c, int32_t set, uint8_t* mask);

int32_t chipset_wdt_trigger(BoardContext& c);
int32_t chipset_wdt_disable(BoardContext& c);

// The timer ticks a time-out takes (unit 0 seconds, 1 minutes), as the preload register holds them;
// false when they do not fit its 20 bits.
bool chipset_preload(int32_t unit, uint8_t timeout, uint32_t* preload);

}  // namespace zeb
