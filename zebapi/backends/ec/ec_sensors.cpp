// SPDX-License-Identifier: MIT
#include "backends/ec/ec_sensors.h"

#include "backends/ec/thermistor_table.h"
#include "zebapi.h"

namespace zeb {
namespace {

constexpr RegPair kNoPair{kAbsent, kAbsent};
constexpr double kAdcVoltsPerCount = kAdcReferenceVolts / kAdcMaxCount;
constexpr double kCounts13To15 = 0.00125;
constexpr double kCounts17 = 0.001476;

// The thermistor sits under a 10 kOhm resistor; the converter sees 0.6 of its reference at full scale.
constexpr double kThermistorScale = 0.6;
constexpr double kSeriesKiloOhm = 10.0;
// Between two table rows the reading moves at most this far from the row's whole degree.
constexpr double kThermistorSpan = 0.4;

bool indirect(const EcMap& m) { return (m.ec_access_bits & kIndirect) != 0; }
bool present(const RegPair& r) { return r.high != kAbsent && r.low != kAbsent; }

EcSensor none() { return {EcSpace::kNone, kNoPair, 0.0}; }
EcSensor byte_in(EcSpace space, int32_t reg, double per_count = 1.0) {
  return {space, {reg, kAbsent}, per_count};
}
EcSensor pair_in(EcSpace space, const RegPair& reg, double per_count) {
  return present(reg) ? EcSensor{space, reg, per_count} : none();
}
double adc(const EcMap& m, int32_t channel, bool with_divider) {
  return kAdcVoltsPerCount * (with_divider ? divider_gain(m.ec_voltage_divider[channel]) : 1.0);
}

}  // namespace

double divider_gain(const Divider& d) { return d.bottom == 0 ? 1.0 : (d.top + d.bottom) / d.bottom; }

// An indirect board without the sensor has address 0; an EC RAM board marks it absent.
EcSensor ec_cpu_temperature_sensor(const EcMap& m) {
  if (indirect(m)) return m.ec_cpu_temp_reg == 0 ? none() : byte_in(EcSpace::kInternal, m.ec_cpu_temp_reg);
  return m.ec_cpu_temp_reg == kAbsent ? none() : byte_in(EcSpace::kRam, m.ec_cpu_temp_reg);
}

EcSensor ec_temperature_sensor(const EcMap& m, int32_t channel) {
  switch (channel) {
    case 0:
      if (indirect(m)) return pair_in(EcSpace::kInternal, m.ec_temp0_reg, 0.0);
      return m.ec_temp0_reg.high == kAbsent ? none() : byte_in(EcSpace::kRam, m.ec_temp0_reg.high);
    case 1: return m.ec_temp1_reg == kAbsent ? none() : byte_in(EcSpace::kRam, m.ec_temp1_reg);
    case 6: return m.ec_temp6_reg == kAbsent ? none() : byte_in(EcSpace::kRam, m.ec_temp6_reg);
    default: return none();
  }
}

EcSensor ec_voltage_sensor(const EcMap& m, int32_t channel) {
  if (channel < 0 || channel >= kVoltageChannels) return none();
  const RegPair& reg = m.ec_voltage_reg[channel];
  const EcSpace ram_or_internal = indirect(m) ? EcSpace::kInternal : EcSpace::kRam;
  switch (channel) {
    case 0:
      if (m.ec_access_bits & kVoltage0FromMsr) return {EcSpace::kMsr, kNoPair, kMsrVoltsPerCount};
      return pair_in(EcSpace::kRam, reg, adc(m, channel, false));
    case 1:
      // Only the internal register of an indirect board is scaled by the divider; the EC RAM
      // reading of this channel is taken as it stands.
      return pair_in(ram_or_internal, reg, adc(m, channel, indirect(m)));
    case 2: return indirect(m) ? none() : pair_in(EcSpace::kRam, reg, adc(m, channel, true));
    case 3:
    case 4: return pair_in(ram_or_internal, reg, adc(m, channel, true));
    case 6: {
      EcSensor s = pair_in(EcSpace::kRam, reg, adc(m, channel, true));
      s.triggered = s.space != EcSpace::kNone;
      return s;
    }
    case 13:
    case 14:
    case 15: return pair_in(EcSpace::kRam, reg, kCounts13To15);
    case 17: return pair_in(EcSpace::kRam, reg, kCounts17);
    case 7:
    case 8:
    case 11:
    case 12: return none();
    default:  // 5, 9, 10, 16
      return pair_in(EcSpace::kRam, reg, adc(m, channel, true));
  }
}

EcSensor ec_current_sensor(const EcMap& m, int32_t channel) {
  if (channel < 0 || channel >= kCurrentChannels) return none();
  double per_count = 0.001;  // channels 2 to 4 count milliamperes
  if (channel <= 1)
    per_count = 0.00323486328125;
  else if (channel == 5)
    per_count = 0.001983;
  return pair_in(EcSpace::kRam, m.ec_current_reg[channel], per_count);
}

int32_t fan_slot(int32_t fan) {
  switch (fan) {
    case 0: return 0;
    case 1: return 1;
    case 3: return 2;
    default: return -1;
  }
}

// The first row whose lower limit lies below R brackets the reading. A resistance at or below the
// last row's lower limit is hotter than the table reaches; it reads as the table's top, 94 degrees,
// saturated, rather than as an extrapolation the part's data does not support.
double thermistor_celsius_at(double kilohm) {
  for (int i = 0; i < kThermistorRows; ++i) {
    const ThermistorRow& row = kThermistorTable[i];
    if (!(kilohm > row.lower)) continue;
    const double whole = kThermistorFirstCelsius + i;
    if (kilohm > row.nominal)
      return whole + kThermistorSpan * (row.upper - kilohm) / (row.upper - row.nominal);
    return whole - kThermistorSpan * (row.nominal - kilohm) / (row.nominal - row.lower);
  }
  return kThermistorFirstCelsius + kThermistorRows - 1;
}

int32_t thermistor_celsius(uint32_t raw, double* celsius) {
  if (raw > kAdcCountLimit) return READ_ERROR;
  const double x = raw / kAdcMaxCount * kThermistorScale;
  *celsius = thermistor_celsius_at(x * kSeriesKiloOhm / (1.0 - x));
  return NOERROR;
}

}  // namespace zeb
