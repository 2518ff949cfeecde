// The embedded-controller back-end (types 3 and 10): configuration, GPIO and watchdog operations.
#pragma once

#include <cstdint>

#include "core/state.h"

namespace zeb {

void ec_configure(BoardContext& ctx);

// These signatures match the GpioOps slots. Through the GPIO family, set is already the number
// within this context, and bit p - 1 of a mask is pin p, so 0x05 names pins 1 and 3.
int32_t ec_gpio_set_direction(BoardContext& c, int32_t set, uint8_t mask);
int32_t ec_gpio_read_direction(BoardContext& c, int32_t set, uint8_t* mask);
int32_t ec_gpio_read(BoardContext& c, int32_t set, uint8_t* mask);
int32_t ec_gpio_write(BoardContext& c, int32_t set, uint8_t mask);
int32_t ec_gpio_pin_direction(BoardContext& c, int32_t set, uint32_t pin, uint8_t bit);
int32_t ec_gpio_read_pin_direction(BoardContext& c, int32_t set, uint32_t pin, uint8_t* bit);
int32_t ec_gpio_read_pin(BoardContext& c, int32_t set, uint32_t pin, uint8_t* bit);
int32_t ec_gpio_write_pin(BoardContext& c, int32_t set, uint32_t pin, uint8_t bit);

// Neither takes a unit or time-out: ZEB_WDT_SetConfig records those in the context beforehand.
int32_t ec_wdt_trigger(BoardContext& c);
int32_t ec_wdt_disable(BoardContext& c);

}  // namespace zeb
