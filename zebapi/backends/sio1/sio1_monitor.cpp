// SPDX-License-Identifier: MIT
// The type-1 chip's hardware monitor: temperatures, voltages, fan speeds, fan duty and the chip's
// automatic fan control, through the monitor's address/data pair.
#include <iterator>

#include "access/primitives.h"
#include "backends/ec/ec_sensors.h"
#include "backends/sio1/sio1_access.h"
#include "backends/sio1/sio1_backend.h"
#include "backends/sio1/sio1_chip.h"

namespace zeb {
namespace {

constexpr int32_t kLastVoltageChannel = 17;
constexpr int32_t kBatteryChannel = 6;
constexpr int32_t kLastFanChannel = 12;
constexpr double kBatteryVoltsPerCount = 0.008;
constexpr double kBatteryHalving = 2.0;
constexpr double kBatteryGainVariant2 = 4.25;
constexpr int64_t kBatterySettleUs = 1000;
constexpr double kInternalDivider = 4.28;  // channels 3 and 8 without a divider of the board
constexpr uint8_t kVariant3Vcore = 0x18;   // variant 3: bit 0 selects the core voltage's own scale
constexpr double kVariant3VcorePerCount = 0.00488;
constexpr double kVariant3VcoreOffset = 0.69;
constexpr int32_t kStalledRpm = 164;  // what the largest 13-bit count works out to: a stopped fan
constexpr uint8_t kHalfDegreeBit = 0x80;
constexpr uint8_t kWholeDegreeLimit = 100;

Sio1Monitor monitor(const BoardContext& c) { return Sio1Monitor(c); }

bool newer_chip(const BoardContext& c) { return c.variant == 0 || c.variant == 5; }

double scaled(const Divider& d) { return divider_gain(d); }

// Fans 0..4 exist in the monitor; 5..12 are fan channels of other back-ends; the rest is out of range.
int32_t check_fan(const BoardContext& c, int32_t fan) {
  if (fan < 0 || fan > kLastFanChannel) return INVALID_PARAMETER;
  if (fan >= kSio1Fans || sio1_map(c).fan[fan].present == 0) return NOT_SUPPORT;
  return NOERROR;
}

// The fan's automatic-control registers, or null when the chip has none for it.
const Sio1FanControl* control_of(const BoardContext& c, int32_t fan) {
  if (!newer_chip(c)) return nullptr;
  if (c.variant != 5 && fan >= kSio1FansControlledBefore5) return nullptr;
  const Sio1FanControl& t = kSio1FanControl[fan];
  return t.mode_reg == kSio1NoControl ? nullptr : &t;
}

int32_t read_count_13bit(Sio1Monitor& mon, const Sio1Fan& f, int32_t* rpm) {
  mon.bank(f.bank);
  const int32_t high = mon.read(f.count_reg);
  const int32_t low = mon.read(f.count_low_reg);
  const int32_t count = (high * 32) | (low & 0x1F);
  // A stopped fan reads as the full count (164 rpm). A count of 0 cannot come from a turning fan either;
  // it reads as stopped rather than dividing by it. 0xFF is a speed here: the stopped value of the
  // 8-bit divisor mode.
  const int32_t value = count == 0 ? 0 : kSio1TachClock / count;
  *rpm = value == kStalledRpm ? 0 : value;
  return NOERROR;
}

int32_t read_count_divisor(Sio1Monitor& mon, const Sio1Fan& f, int32_t* rpm) {
  mon.bank(f.bank);
  const int32_t bit2 = (mon.read(f.div2_reg) >> f.div2_shift) & 4;
  const int32_t low_bits = (mon.read(f.div_reg) >> f.div_shift) & 3;
  const int32_t exponent = bit2 | low_bits;
  const int32_t count = mon.read(f.count_reg);
  *rpm = count == kSio1CountStopped || count == 0 ? 0 : kSio1TachClock / (count << exponent);
  return NOERROR;
}

double battery_volts(BoardContext& c, Sio1Monitor& mon) {
  const Sio1Map& m = sio1_map(c);
  if (c.board_id == kSio1BatteryOnDividerBoard) {
    mon.bank(m.vbat_bank);
    return mon.read(m.vbat_reg) * kBatteryVoltsPerCount * scaled(m.volt_div[5]);
  }
  // The battery is measured only while its enable bit goes from clear to set.
  mon.bank(m.vbat_enable_bank);
  const uint8_t enable = mon.read(m.vbat_enable_reg);
  mon.write(m.vbat_enable_reg, enable & static_cast<uint8_t>(~m.vbat_enable_mask));
  io_wait(kBatterySettleUs);
  const uint8_t again = mon.read(m.vbat_enable_reg);
  mon.write(m.vbat_enable_reg, again | m.vbat_enable_mask);
  io_wait(kBatterySettleUs);
  mon.bank(m.vbat_bank);
  const uint8_t raw = mon.read(m.vbat_reg);
  return raw * kBatteryVoltsPerCount * (c.variant == 2 ? kBatteryGainVariant2 : kBatteryHalving);
}

bool channel_absent(const BoardContext& c, int32_t channel) {
  if (channel == 0 && newer_chip(c)) return false;  // these read register 0x00
  return sio1_map(c).volt_reg[channel] == 0;
}

double input_volts(BoardContext& c, Sio1Monitor& mon, int32_t channel) {
  const Sio1Map& m = sio1_map(c);
  mon.bank(m.volt_bank);
  const double raw = mon.read(m.volt_reg[channel]);
  const Divider& d = m.volt_div[channel];
  switch (channel) {
    case 0:
      if (c.variant == 3) {
        mon.bank(0);
        if ((mon.read(kVariant3Vcore) & 1) != 0) return raw * kVariant3VcorePerCount + kVariant3VcoreOffset;
      }
      return raw * m.volt_lsb;
    case 3:
    case 8: return raw * m.volt_lsb * (d.top != 0 ? scaled(d) : kInternalDivider);
    case 4:
    case 5: return raw * m.volt_lsb * scaled(d);
    default: return raw * m.volt_lsb * (d.top != 0 ? scaled(d) : 1.0);
  }
}

}  // namespace

uint8_t sio1_duty_byte(int32_t percent) { return static_cast<uint8_t>(percent * 255.0 / 100.0 + 0.5); }
int32_t sio1_duty_percent(uint8_t value) { return static_cast<int32_t>(value * 100.0 / 255.0 + 0.5); }

int32_t sio1_cpu_temperature(BoardContext& c, double* celsius) {
  const Sio1Map& m = sio1_map(c);
  if (m.cpu_temp_present != 1) {
    *celsius = 0;
    return NOT_SUPPORT;
  }
  Sio1Monitor mon = monitor(c);
  mon.bank(m.cpu_temp_bank);
  if (m.cpu_temp_whole_degrees != 0) {
    const uint8_t v = mon.read(m.cpu_temp_reg);
    *celsius = v;
    return v > kWholeDegreeLimit ? NOT_SUPPORT : NOERROR;  // the sensor's way of saying it has no reading
  }
  const uint8_t half = mon.read(m.cpu_temp_half_reg);
  *celsius = mon.read(m.cpu_temp_reg) + ((half & kHalfDegreeBit) != 0 ? 0.5 : 0.0);
  return NOERROR;
}

int32_t sio1_temperature(BoardContext& c, int32_t channel, double* celsius) {
  if (channel != 0) return NOT_SUPPORT;
  const Sio1Map& m = sio1_map(c);
  if (m.sys_temp_reg == 0) {
    *celsius = 0;
    return NOT_SUPPORT;
  }
  Sio1Monitor mon = monitor(c);
  mon.bank(m.sys_temp_bank);
  *celsius = mon.read(m.sys_temp_reg);
  return NOERROR;
}

int32_t sio1_voltage(BoardContext& c, int32_t channel, double* volts) {
  if (channel < 0 || channel > kLastVoltageChannel) return INVALID_PARAMETER;
  if (channel == 7 || channel >= kSio1VoltageInputs) return NOT_SUPPORT;
  Sio1Monitor mon = monitor(c);
  if (channel == kBatteryChannel) {
    if (sio1_map(c).vbat_reg == 0) return NOT_SUPPORT;
    *volts = battery_volts(c, mon);
    return NOERROR;
  }
  if (channel_absent(c, channel)) return NOT_SUPPORT;
  *volts = input_volts(c, mon, channel);
  return NOERROR;
}

int32_t sio1_fan_speed(BoardContext& c, int32_t fan, int32_t* rpm) {
  if (const int32_t status = check_fan(c, fan); status != NOERROR) return status;
  if (fan >= kSio1FansControlledBefore5 && c.variant != 5) return NOT_SUPPORT;
  Sio1Monitor mon = monitor(c);
  const Sio1Fan& f = sio1_map(c).fan[fan];
  if (sio1_map(c).fan_count_13bit != 0 || fan >= kSio1FansControlledBefore5)
    return read_count_13bit(mon, f, rpm);
  return read_count_divisor(mon, f, rpm);
}

int32_t sio1_fan_mode_read(BoardContext& c, int32_t fan, int32_t* mode) {
  if (const int32_t status = check_fan(c, fan); status != NOERROR) return status;
  const Sio1FanControl* t = control_of(c, fan);
  if (t == nullptr) return NOT_SUPPORT;
  Sio1Monitor mon = monitor(c);
  mon.bank(kSio1ControlBank);
  const uint8_t nibble = mon.read(t->mode_reg) >> 4;
  if (nibble >= std::size(kSio1ModeOfNibble)) return READ_ERROR;
  *mode = kSio1ModeOfNibble[nibble];
  return NOERROR;
}

int32_t sio1_fan_mode_write(BoardContext& c, int32_t fan, int32_t mode) {
  if (const int32_t status = check_fan(c, fan); status != NOERROR) return status;
  if (mode != 0 && mode != 7) return INVALID_PARAMETER;
  const Sio1FanControl* t = control_of(c, fan);
  if (t == nullptr) return NOT_SUPPORT;
  const uint8_t nibble = mode == 7 ? kSio1NibbleCurve : kSio1NibbleManual;
  Sio1Monitor mon = monitor(c);
  mon.bank(kSio1ControlBank);
  mon.write(t->mode_reg, static_cast<uint8_t>((mon.read(t->mode_reg) & 0x0F) | (nibble << 4)));
  return NOERROR;
}

// Manual duty: the fan leaves automatic control first, so that the chip does not overwrite the duty.
int32_t sio1_fan_duty(BoardContext& c, int32_t fan, uint32_t percent) {
  if (!newer_chip(c)) return NOT_SUPPORT;
  if (const int32_t status = check_fan(c, fan); status != NOERROR) return status;
  int32_t mode = 0;
  int32_t status = sio1_fan_mode_read(c, fan, &mode);
  if (status != NOERROR && status != NOT_SUPPORT) return status;
  if (status == NOERROR && mode != 0) {
    status = sio1_fan_mode_write(c, fan, 0);
    if (status != NOERROR && status != NOT_SUPPORT) return status;
  }
  Sio1Monitor mon = monitor(c);
  mon.bank(kSio1ControlBank);
  mon.write(sio1_map(c).fan[fan].duty_reg, sio1_duty_byte(static_cast<int32_t>(percent)));
  return NOERROR;
}

int32_t sio1_curve_read(BoardContext& c, int32_t fan, int32_t* mode, int32_t* temperatures, int32_t* duties) {
  if (const int32_t status = sio1_fan_mode_read(c, fan, mode); status != NOERROR) return status;
  if (*mode != 7) return NOT_READY;
  const Sio1FanControl& t = *control_of(c, fan);
  Sio1Monitor mon = monitor(c);
  mon.bank(kSio1ControlBank);
  for (int i = 0; i < kSio1CurvePoints; ++i) temperatures[i] = mon.read(static_cast<uint8_t>(t.temp_reg + i));
  mon.bank(kSio1ControlBank);  // the duty points' bank, the same one on every variant so far
  for (int i = 0; i < kSio1CurvePoints; ++i)
    duties[i] = sio1_duty_percent(mon.read(static_cast<uint8_t>(t.duty_reg + i)));
  return NOERROR;
}

// Points that do not fit the registers are refused rather than cut down to a byte.
int32_t sio1_curve_write(BoardContext& c, int32_t fan, int32_t mode, const int32_t* temperatures,
                         const int32_t* duties) {
  if (mode != 7) return NOT_SUPPORT;
  int32_t current = 0;
  if (const int32_t status = sio1_fan_mode_read(c, fan, &current); status != NOERROR) return status;
  if (current != 7) return NOT_READY;
  for (int i = 0; i < kSio1CurvePoints; ++i)
    if (temperatures[i] < 0 || temperatures[i] > 255 || duties[i] < 0 || duties[i] > 100)
      return INVALID_PARAMETER;
  const Sio1FanControl& t = *control_of(c, fan);
  Sio1Monitor mon = monitor(c);
  mon.bank(kSio1ControlBank);
  for (int i = 0; i < kSio1CurvePoints; ++i)
    mon.write(static_cast<uint8_t>(t.temp_reg + i), static_cast<uint8_t>(temperatures[i]));
  mon.bank(kSio1ControlBank);
  for (int i = 0; i < kSio1CurvePoints; ++i)
    mon.write(static_cast<uint8_t>(t.duty_reg + i), sio1_duty_byte(duties[i]));
  return NOERROR;
}

}  // namespace zeb

namespace zeb {

// The smart-fan operations in the hardware-monitor family's layout: the four-point curve, no extra.
int32_t sio1_smart_fan_get(BoardContext& c, uint32_t fan, int32_t* mode, int32_t* temperatures,
                           int32_t* duties, int32_t*) {
  return sio1_curve_read(c, static_cast<int32_t>(fan), mode, temperatures, duties);
}

int32_t sio1_smart_fan_set(BoardContext& c, uint32_t fan, int32_t mode, const int32_t* temperatures,
                           const int32_t* duties, int32_t) {
  return sio1_curve_write(c, static_cast<int32_t>(fan), mode, temperatures, duties);
}

namespace {
int32_t switch_mode(BoardContext& c, uint32_t fan, int32_t wanted) {
  int32_t mode = 0;
  const int32_t status = sio1_fan_mode_read(c, static_cast<int32_t>(fan), &mode);
  if (status != NOERROR) return status;
  return mode == wanted ? NOERROR : sio1_fan_mode_write(c, static_cast<int32_t>(fan), wanted);
}
}  // namespace

int32_t sio1_smart_fan_enable(BoardContext& c, uint32_t fan) { return switch_mode(c, fan, 7); }
int32_t sio1_smart_fan_disable(BoardContext& c, uint32_t fan) { return switch_mode(c, fan, 0); }

}  // namespace zeb
