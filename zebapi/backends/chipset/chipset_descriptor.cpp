// SPDX-License-Identifier: MIT
// The chipset back-end (type 4) as the families see it: GPIO and watchdog, no hardware monitor.
#include "backends/backend.h"
#include "backends/chipset/chipset_backend.h"

namespace zeb {
namespace {

// Levels are written pin by pin, up to the set's pin count, ignoring each pin's status.
constexpr GpioOps kGpio = {
    .set_direction = chipset_gpio_set_direction,
    .read_direction = chipset_gpio_read_direction,
    .read = chipset_gpio_read,
    .pin_direction = chipset_gpio_pin_direction,
    .read_pin_direction = chipset_gpio_read_pin_direction,
    .read_pin = chipset_gpio_read_pin,
    .write_pin = chipset_gpio_write_pin,
};

// The timer counts 20 bits of ticks: a longer time-out would arm a shorter watchdog.
bool counts(uint32_t unit, uint8_t timeout) {
  uint32_t preload = 0;
  return chipset_preload(static_cast<int32_t>(unit), timeout, &preload);
}

constexpr WdtOps kWatchdog = {
    .trigger = chipset_wdt_trigger, .disable = chipset_wdt_disable, .accepts = counts};

}  // namespace

extern const BackendDescriptor kChipsetBackend;
constexpr BackendDescriptor kChipsetBackend = {
    .type = kChipset4,
    .chip = ChipKind::kChipset,
    .new_context_state = make_part_state<ChipsetState>,
    .configure = chipset_configure,
    .gpio = {.ops = &kGpio, .write = SetOp::kCountIgnore},
    .watchdog = &kWatchdog,
    .io_delay = {.adjustable = true, .initial_us = 30},
};

}  // namespace zeb
