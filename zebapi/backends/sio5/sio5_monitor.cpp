// SPDX-License-Identifier: MIT
// The type-5 hardware monitor: CPU temperature from the processor's thermal registers, system
// temperatures, voltages in bank 4 and two fan tachometers.
#include "access/primitives.h"
#include "backends/ec/ec_sensors.h"
#include "backends/sio5/sio5_access.h"
#include "backends/sio5/sio5_backend.h"

namespace zeb {
namespace {

constexpr int32_t kLastVoltageChannel = 17;
constexpr int32_t kLastFanKnown = 12;

Sio5Monitor monitor(const BoardContext& c) { return Sio5Monitor(c); }

}  // namespace

double sio5_volts_per_count(const Sio5Map& m, int32_t channel) {
  if (channel < 0 || channel >= kSio5VoltageChannels || m.volt_reg[channel] == 0) return 0;
  const Divider& d = m.volt_div[channel];
  switch (channel) {
    case 0: return m.volt_lsb;
    case 3: return m.volt_lsb * (d.top != 0 ? divider_gain(d) : kSio5Channel3Gain);
    case 4:
    case 5: return m.volt_lsb * divider_gain(d);
    default:  // 1, 2 and 6
      return m.volt_lsb * (d.top != 0 ? divider_gain(d) : 1.0);
  }
}

int32_t sio5_cpu_temperature(BoardContext& c, double* celsius) {
  if (sio5_map(c).cpu_temp_enable == 0) return NOT_SUPPORT;
  uint32_t target_low = 0, status_low = 0, high = 0;
  if (msr_read(kMsrTemperatureTarget, &target_low, &high) == 0 || msr_read(kMsrThermStatus, &status_low, &high) == 0)
    return READ_ERROR;  // no MSR access: nothing to make a temperature of
  *celsius = static_cast<double>((target_low >> 16) & 0xFF) - static_cast<double>((status_low >> 16) & 0x7F);
  return NOERROR;
}

int32_t sio5_temperature(BoardContext& c, int32_t channel, double* celsius) {
  const Sio5Map& m = sio5_map(c);
  if (channel < 0 || channel >= kSio5Temperatures || m.temp_reg[channel] == 0) {
    *celsius = 0;
    return NOT_SUPPORT;
  }
  Sio5Monitor hwm = monitor(c);
  hwm.bank(m.temp_bank);
  *celsius = hwm.read(m.temp_reg[channel]);
  return NOERROR;
}

int32_t sio5_voltage(BoardContext& c, int32_t channel, double* volts) {
  Sio5Monitor hwm = monitor(c);
  hwm.bank(kSio5VoltageBank);
  if (channel < 0 || channel > kLastVoltageChannel) return INVALID_PARAMETER;
  const double per_count = sio5_volts_per_count(sio5_map(c), channel);
  if (per_count == 0) return NOT_SUPPORT;
  *volts = hwm.read(sio5_map(c).volt_reg[channel]) * per_count;
  return NOERROR;
}

// The low byte is read twice: the second read shows the count as it stands. A fan that does not turn
// leaves it at full scale (both bytes 0xFF); any other count, whatever its low byte, is a speed.
int32_t sio5_fan_speed(BoardContext& c, int32_t fan, int32_t* rpm) {
  if (fan < 0 || fan > kLastFanKnown) return INVALID_PARAMETER;
  if (fan >= kSio5Fans || sio5_map(c).fan_present[fan] == 0) return NOT_SUPPORT;
  Sio5Monitor hwm = monitor(c);
  const uint8_t high = hwm.read(kSio5FanHigh[fan]);
  const uint8_t low = hwm.read(kSio5FanLow[fan]);
  const uint8_t again = hwm.read(kSio5FanLow[fan]);
  const bool stopped = high == kSio5FanStopped && again == kSio5FanStopped;
  const int32_t count = high * 256 + low;
  // A count of 0 is no measurement (the chip had nothing to count yet), not an infinite speed.
  *rpm = stopped || count == 0 ? 0 : kSio5TachClock / count;
  return NOERROR;
}

}  // namespace zeb
