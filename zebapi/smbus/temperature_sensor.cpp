// SPDX-License-Identifier: MIT
#include "smbus/temperature_sensor.h"

#include "smbus/smbus.h"

namespace zeb {
namespace {

// Builds one temperature from two separate byte reads of the same device, stopping at the first
// that fails.
constexpr int32_t kSensorAddress = 0x98;
constexpr int32_t kWholeDegrees = 0x00;
constexpr int32_t kFraction = 0x29;  // bits 7..6: quarter degrees

}  // namespace

int32_t smbus_cpu_temperature(double* celsius) {
  if (celsius == nullptr) return INVALID_PARAMETER;
  uint8_t whole = 0;
  uint8_t fraction = 0;
  if (int32_t status = smbus_byte_data_read(kSensorAddress, kWholeDegrees, &whole); status != NOERROR)
    return status;
  // A whole byte of 45 and a fraction byte of 0x80 give 45 + 2 * 0.25 = 45.5.
  if (int32_t status = smbus_byte_data_read(kSensorAddress, kFraction, &fraction); status != NOERROR)
    return status;
  *celsius = whole + (fraction >> 6) * 0.25;
  return NOERROR;
}

}  // namespace zeb
