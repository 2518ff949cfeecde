// SPDX-License-Identifier: MIT
// The dedicated EC driver's back-end (type 6) as the families see it: the power-supply controller's
// fans, voltages and temperatures (none of them the system's). Its accesses go through the driver,
// which paces them itself.
#include "backends/backend.h"
#include "backends/ec_driver/ec_driver.h"

namespace zeb {
namespace {

constexpr MonitorOps kMonitor = {
    .temperature = ec_driver_temperature,
    .voltage = ec_driver_voltage,
    .fan_speed = ec_driver_fan_speed,
    .channel0_is_system = false,
};

}  // namespace

extern const BackendDescriptor kEcDriverBackend;
constexpr BackendDescriptor kEcDriverBackend = {
    .type = kEcDriver,
    .chip = ChipKind::kEc,
    .new_context_state = make_part_state<EcDriverState>,
    .configure = ec_driver_configure,
    .release = ec_driver_shutdown,
    .monitor = &kMonitor,
};

}  // namespace zeb
