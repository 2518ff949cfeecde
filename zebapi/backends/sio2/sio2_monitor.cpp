// SPDX-License-Identifier: MIT
// The type-2 environment controller: system and CPU temperatures, voltages, two fan tachometers and
// the duty output of fan 1. Values are unsigned bytes of the controller's registers.
#include "backends/ec/ec_sensors.h"
#include "backends/sio2/sio2_access.h"
#include "backends/sio2/sio2_backend.h"

namespace zeb {
namespace {

// Converts raw controller bytes into temperatures, volts and fan speeds, and drives the fan 1
// output. Each operation checks its channel against the wiring map before it touches the
// controller. Numbers outside the known range give INVALID_PARAMETER, while known channels that
// the board lacks give NOT_SUPPORT. The readers leave the caller's output unchanged in both cases.
constexpr int32_t kLastVoltageChannel = 17;
constexpr int32_t kLastTemperatureKnown = 5;  // channels 3..5 exist on other chips, not on this one
constexpr int32_t kLastFanKnown = 8;
constexpr double kAdcCounts = 255.0;

// The range test must come first: it guards the index, and only fans 0 and 1 have tachometer
// registers.
bool wired_fan(const Sio2Map& m, int32_t fan) { return (fan == 0 || fan == 1) && m.fan_present[fan] != 0; }

}  // namespace

// The result 0 doubles as the mark of an absent channel, which sio2_voltage turns into
// NOT_SUPPORT.
double sio2_volts_per_count(const Sio2Map& m, int32_t board_id, int32_t channel) {
  if (channel < 0 || channel >= kSio2VoltageChannels || m.volt_reg[channel] == 0) return 0;
  switch (channel) {
    case 0:
    case 1: return m.volt_lsb;
    case 2: {
      // Channel 2 takes its step from the ADC range itself: a 3.3 V range gives 3.3 / 255, about
      // 0.0129 V, before the divider. A wider range skips the divider except on the one board
      // named here.
      const bool divided = m.adc_full_scale <= 3.3 || board_id == kSio2Channel2DividerBoard;
      return m.adc_full_scale / kAdcCounts * (divided ? divider_gain(m.volt_div[2]) : 1.0);
    }
    case 6: return 2 * m.volt_lsb;
    default:  // 3, 4 and 5; an input without a bottom resistor has no divider
      return m.volt_lsb * divider_gain(m.volt_div[channel]);
  }
}

int32_t sio2_cpu_temperature(BoardContext& c, double* celsius) {
  if (sio2_map(c).cpu_temp_enable != 1) return NOT_SUPPORT;
  *celsius = Sio2Monitor(c).read(sio2_map(c).cpu_temp_reg);
  return NOERROR;
}

int32_t sio2_temperature(BoardContext& c, int32_t channel, double* celsius) {
  const Sio2Map& m = sio2_map(c);
  if (channel < 0 || channel > kLastTemperatureKnown) return INVALID_PARAMETER;
  // Channels 3 to 5 stop at the first test, before they could index past temp_reg.
  if (channel >= kSio2Temperatures || m.temp_enable != 1 || m.temp_reg[channel] == kSio2NoTemp)
    return NOT_SUPPORT;
  *celsius = Sio2Monitor(c).read(m.temp_reg[channel]);
  return NOERROR;
}

int32_t sio2_voltage(BoardContext& c, int32_t channel, double* volts) {
  if (channel < 0 || channel > kLastVoltageChannel) return INVALID_PARAMETER;
  const double per_count = sio2_volts_per_count(sio2_map(c), c.board_id, channel);
  // Channels 7 to 17 end here, since they have no scale.
  if (per_count == 0) return NOT_SUPPORT;
  *volts = Sio2Monitor(c).read(sio2_map(c).volt_reg[channel]) * per_count;
  return NOERROR;
}

int32_t sio2_fan_speed(BoardContext& c, int32_t fan, int32_t* rpm) {
  if (fan < 0 || fan > kLastFanKnown) return INVALID_PARAMETER;
  if (!wired_fan(sio2_map(c), fan)) return NOT_SUPPORT;
  Sio2Monitor hwm(c);
  // The high byte alone decides a stopped fan, so the low byte is not read then.
  const uint8_t msb = hwm.read(kSio2FanCountMsb[fan]);
  if (msb == kSio2FanStopped) {
    *rpm = 0;
    return NOERROR;
  }
  // Bytes 0x01 and 0xF4 make 500, which gives 1360000 / 1000 = 1360 rpm. A count of 0 yields -1
  // instead of a division by zero.
  const int32_t count = msb * 256 + hwm.read(kSio2FanCountLsb[fan]);
  *rpm = count == 0 ? -1 : kSio2TachClock / (count * 2);
  return NOERROR;
}

int32_t sio2_fan_duty(BoardContext& c, int32_t fan, uint32_t percent) {
  const Sio2Map& m = sio2_map(c);
  if (fan == 0) return m.fan0_duty_reg == 0xFF ? NOT_SUPPORT : NOERROR;
  if (fan >= 3 && fan <= kLastFanKnown) return NOT_SUPPORT;
  if (fan != 1) return INVALID_PARAMETER;
  Sio2Monitor hwm(c);
  // With fan1_ctl_keep at 1 the control register's other bits survive; otherwise they are written
  // as 0.
  const uint8_t control = m.fan1_ctl_keep == 1 ? hwm.read(kSio2FanControl) : 0;
  hwm.write(kSio2FanControl, control | kSio2Fan1Manual);
  hwm.write(kSio2FanAuto, hwm.read(kSio2FanAuto) & static_cast<uint8_t>(~kSio2FanAutoBit));
  hwm.write(kSio2FanStart, 0);
  // The duty follows once manual mode is set and the automatic bit cleared. The fraction is
  // dropped: 50 percent gives 127, 100 gives 255.
  hwm.write(kSio2Fan1Duty, static_cast<uint8_t>(percent / 100.0 * 255));
  return NOERROR;
}

}  // namespace zeb
