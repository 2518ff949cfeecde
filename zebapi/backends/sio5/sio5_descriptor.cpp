// SPDX-License-Identifier: MIT
// The type-5 Super I/O back-end as the families see it.
#include "backends/backend.h"
#include "backends/sio5/sio5_backend.h"

namespace zeb {
namespace {

// Set directions are read pin by pin, up to the set's pin count, stopping at the first pin that fails.
constexpr GpioOps kGpio = {
    .set_direction = sio5_gpio_set_direction,
    .read = sio5_gpio_read,
    .write = sio5_gpio_write,
    .pin_direction = sio5_gpio_pin_direction,
    .read_pin_direction = sio5_gpio_read_pin_direction,
    .read_pin = sio5_gpio_read_pin,
    .write_pin = sio5_gpio_write_pin,
};

// The chip measures; it drives no fan.
constexpr MonitorOps kMonitor = {
    .cpu_temperature = sio5_cpu_temperature,
    .temperature = sio5_temperature,
    .voltage = sio5_voltage,
    .fan_speed = sio5_fan_speed,
};

constexpr WdtOps kWatchdog = {.trigger = sio5_wdt_trigger, .disable = sio5_wdt_disable};

}  // namespace

extern const BackendDescriptor kSio5Backend;
constexpr BackendDescriptor kSio5Backend = {
    .type = kSuperIo5,
    .chip = ChipKind::kSuperIo,
    .new_context_state = make_part_state<Sio5State>,
    .new_process_state = make_part_state<Sio5ProcessState>,
    .configure = sio5_configure,
    .bring_up_chip = sio5_bring_up_chip,
    .gpio = {.ops = &kGpio, .read_direction = SetOp::kCountStop},
    .monitor = &kMonitor,
    .watchdog = &kWatchdog,
    .io_delay = {.adjustable = true, .initial_us = 500},
};

}  // namespace zeb
