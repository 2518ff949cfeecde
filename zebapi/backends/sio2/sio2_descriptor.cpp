// SPDX-License-Identifier: MIT
// The type-2 Super I/O back-end as the families see it.
#include "backends/backend.h"
#include "backends/sio2/sio2_backend.h"

namespace zeb {
namespace {

// The chip reads whole sets itself; directions and levels are written pin by pin, pins 1 to 8, up to
// the first pin that fails.
constexpr GpioOps kGpio = {
    .read_direction = sio2_gpio_read_direction,
    .read = sio2_gpio_read,
    .pin_direction = sio2_gpio_pin_direction,
    .read_pin_direction = sio2_gpio_read_pin_direction,
    .read_pin = sio2_gpio_read_pin,
    .write_pin = sio2_gpio_write_pin,
};

// Two fans with a duty output on fan 1, no current inputs, no smart fan.
constexpr MonitorOps kMonitor = {
    .cpu_temperature = sio2_cpu_temperature,
    .temperature = sio2_temperature,
    .voltage = sio2_voltage,
    .fan_speed = sio2_fan_speed,
    .fan_duty = sio2_fan_duty,
};

constexpr WdtOps kWatchdog = {.trigger = sio2_wdt_trigger, .disable = sio2_wdt_disable};

}  // namespace

extern const BackendDescriptor kSio2Backend;
constexpr BackendDescriptor kSio2Backend = {
    .type = kSuperIo2,
    .chip = ChipKind::kSuperIo,
    .new_context_state = make_part_state<Sio2State>,
    .configure = sio2_configure,
    .bring_up_chip = sio2_bring_up_chip,
    .gpio = {.ops = &kGpio, .set_direction = SetOp::kAllPinsStop, .write = SetOp::kAllPinsStop},
    .monitor = &kMonitor,
    .watchdog = &kWatchdog,
    .io_delay = {.adjustable = true, .initial_us = 5},
};

}  // namespace zeb
