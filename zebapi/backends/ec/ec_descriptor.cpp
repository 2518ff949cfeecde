// SPDX-License-Identifier: MIT
// The embedded-controller back-end as the families see it; it serves types 3 and 10 alike.
#include "backends/backend.h"
#include "backends/ec/ec_backend.h"
#include "cpu/processor.h"

namespace zeb {
namespace {

constexpr GpioOps kGpio = {
    .set_direction = ec_gpio_set_direction,
    .read_direction = ec_gpio_read_direction,
    .read = ec_gpio_read,
    .write = ec_gpio_write,
    .pin_direction = ec_gpio_pin_direction,
    .read_pin_direction = ec_gpio_read_pin_direction,
    .read_pin = ec_gpio_read_pin,
    .write_pin = ec_gpio_write_pin,
};

// Platforms whose EC boards take the CPU temperature from the processor, not from the EC.
constexpr int32_t kPlatformProcessorSensor = 11;
constexpr int32_t kProcessorChannel = 1;
constexpr int32_t kHighDuty = 100;  // the EC runs the fan at full duty from the high point on

int32_t cpu_temperature(BoardContext& c, double* celsius) {
  if (state().primary.platform_code == kPlatformProcessorSensor)
    return processor_sensor(kProcessorChannel, celsius);
  return ec_cpu_temperature(c, celsius);
}

// The EC's two-point smart fan in the family's layout.
int32_t smart_fan_get_points(BoardContext& c, uint32_t fan, int32_t* mode, int32_t* temperatures,
                             int32_t* duties, int32_t* extra) {
  EcSmartFan f;
  const int32_t status = ec_smart_fan_get(c, fan, &f);
  if (status != NOERROR) return status;
  *mode = f.enabled ? kSmartFanTwoPoint : kSmartFanOff;
  temperatures[0] = f.low_temperature;
  temperatures[1] = f.high_temperature;
  duties[0] = f.low_duty;
  *extra = f.extra;
  duties[1] = kHighDuty;
  return NOERROR;
}

// The mode argument does not matter to the EC: setting points always switches to automatic mode.
int32_t smart_fan_set_points(BoardContext& c, uint32_t fan, int32_t, const int32_t* temperatures,
                             const int32_t* duties, int32_t extra) {
  if (duties[1] != kHighDuty) return INVALID_PARAMETER;
  return ec_smart_fan_set(c, fan, temperatures[0], temperatures[1], extra, duties[0]);
}

constexpr MonitorOps kMonitor = {
    .cpu_temperature = cpu_temperature,
    .temperature = ec_temperature,
    .voltage = ec_voltage,
    .current = ec_current,
    .fan_speed = ec_fan_speed,
    .fan_duty = ec_fan_duty,
    .smart_fan_get = smart_fan_get_points,
    .smart_fan_set = smart_fan_set_points,
    .smart_fan_enable = ec_smart_fan_enable,
    .smart_fan_disable = ec_smart_fan_disable,
};

constexpr WdtOps kWatchdog = {.trigger = ec_wdt_trigger, .disable = ec_wdt_disable, .state = ec_wdt_state};

}  // namespace

extern const BackendDescriptor kEcBackend;
constexpr BackendDescriptor kEcBackend = {
    .type = kEc,
    .chip = ChipKind::kEc,
    .new_context_state = make_part_state<EcState>,
    .new_process_state = make_part_state<EcLibraryState>,
    .configure = ec_configure,
    .gpio = {.ops = &kGpio},
    .monitor = &kMonitor,
    .watchdog = &kWatchdog,
    .io_delay = {.adjustable = true, .initial_us = 20},
};

}  // namespace zeb
