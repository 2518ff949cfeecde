// SPDX-License-Identifier: MIT
// The type-1 Super I/O back-end as the families see it.
#include "backends/backend.h"
#include "backends/sio1/sio1_backend.h"

namespace zeb {
namespace {

// Pin operations only: the family builds every set operation from them, pins 1 to 8, ignoring
// each pin's status.
constexpr GpioOps kGpio = {
    .pin_direction = sio1_gpio_pin_direction,
    .read_pin_direction = sio1_gpio_read_pin_direction,
    .read_pin = sio1_gpio_read_pin,
    .write_pin = sio1_gpio_write_pin,
};

// No current inputs; the smart fan is the four-point curve.
constexpr MonitorOps kMonitor = {
    .cpu_temperature = sio1_cpu_temperature,
    .temperature = sio1_temperature,
    .voltage = sio1_voltage,
    .fan_speed = sio1_fan_speed,
    .fan_duty = sio1_fan_duty,
    .smart_fan_get = sio1_smart_fan_get,
    .smart_fan_set = sio1_smart_fan_set,
    .smart_fan_enable = sio1_smart_fan_enable,
    .smart_fan_disable = sio1_smart_fan_disable,
};

constexpr WdtOps kWatchdog = {
    .trigger = sio1_wdt_trigger, .disable = sio1_wdt_disable, .state = sio1_wdt_state};

}  // namespace

extern const BackendDescriptor kSio1Backend;
constexpr BackendDescriptor kSio1Backend = {
    .type = kSuperIo1,
    .chip = ChipKind::kSuperIo,
    .new_context_state = make_part_state<Sio1State>,
    .new_process_state = make_part_state<Sio1ProcessState>,
    .configure = sio1_configure,
    .bring_up_chip = sio1_bring_up_chip,
    .gpio = {.ops = &kGpio,
             .set_direction = SetOp::kAllPinsIgnore,
             .read_direction = SetOp::kAllPinsIgnore,
             .read = SetOp::kAllPinsIgnore,
             .write = SetOp::kAllPinsIgnore},
    .monitor = &kMonitor,
    .watchdog = &kWatchdog,
    .brightness_step = sio1_backlight_step,
    .io_delay = {.adjustable = true, .initial_us = 5},
};

}  // namespace zeb
