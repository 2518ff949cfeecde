// SPDX-License-Identifier: MIT
#include "cpu/processor.h"

#include "access/primitives.h"
#include "zebapi.h"

namespace zeb {
namespace {

constexpr uint32_t kPerfStatus = 0x198;
constexpr uint32_t kThermStatus = 0x19C;
constexpr uint32_t kTemperatureTarget = 0x1A2;

// A failed read leaves 0: the figures built on it then fall back as the callers document.
uint64_t msr_or_zero(uint32_t index) {
  uint32_t low = 0, high = 0;
  msr_read(index, &low, &high);
  return (static_cast<uint64_t>(high) << 32) | low;
}

uint8_t display_model() {
  const uint32_t eax = cpuid(1).eax;
  return static_cast<uint8_t>((((eax >> 16) & 0xF) << 4) + ((eax >> 4) & 0xF));
}

}  // namespace

int32_t tj_max() {
  switch (display_model()) {
    case 0x0E: case 0x0F: case 0x16: case 0x1A: case 0x36:
      return 100;
    case 0x17: case 0x1C: case 0x26: case 0x27: case 0x35:
      return 90;
    default:
      return static_cast<int32_t>((msr_or_zero(kTemperatureTarget) >> 16) & 0xFF);
  }
}

int64_t processor_temperature() {
  int64_t t = tj_max();
  if (t == 0) t = 100;
  return t - static_cast<int64_t>((msr_or_zero(kThermStatus) >> 16) & 0x7F);
}

// The die temperature from the thermal status register, below TjMax: neither can be made up. Where the
// registers cannot be read (no MSR access: Linux without its msr module) a made-up TjMax of 100 less a
// readout of 0 would pass for a processor at 100 C, and every such board would alert on it.
bool measured_processor_temperature(double* celsius) {
  uint32_t status_low = 0, high = 0;
  if (msr_read(kThermStatus, &status_low, &high) == 0) return false;
  int32_t tj = tj_max();
  if (tj == 0) tj = 100;
  *celsius = static_cast<double>(tj - static_cast<int32_t>((status_low >> 16) & 0x7F));
  return true;
}

int32_t processor_sensor(int32_t channel, double* celsius) {
  if (channel == 1) return measured_processor_temperature(celsius) ? NOERROR : READ_ERROR;
  return channel >= 2 && channel <= 4 ? NOT_SUPPORT : INVALID_PARAMETER;
}

double core_voltage() { return static_cast<double>((msr_or_zero(kPerfStatus) >> 32) & 0xFFFF) / 8192.0; }

int64_t core_frequency() { return static_cast<int64_t>((msr_or_zero(kPerfStatus) >> 8) & 0xFF) * 100; }

}  // namespace zeb
