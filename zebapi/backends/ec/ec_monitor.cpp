// SPDX-License-Identifier: MIT
// EC hardware monitor: temperatures, voltages, currents and fan speeds of the current context's EC.
#include "access/primitives.h"
#include "backends/ec/ec_access.h"
#include "backends/ec/ec_backend.h"
#include "backends/ec/ec_sensors.h"
#include "cpu/processor.h"
#include "zebapi.h"

namespace zeb {
namespace {

constexpr int32_t kMaxMonitorVariant = 2;
constexpr int32_t kFanNotOnBoard = 10;  // fans 10 and above 11 are beyond the EC's numbering

uint8_t read_byte(const BoardContext& c, EcSpace space, int32_t reg) {
  if (space == EcSpace::kInternal) return ec_reg_read(c, static_cast<uint16_t>(reg));
  return ec_ram_read(c, static_cast<uint8_t>(reg & 0xFF));
}

// High byte first, as the EC latches the pair on it.
uint32_t read_pair(const BoardContext& c, const EcSensor& s) {
  const uint32_t high = read_byte(c, s.space, s.reg.high);
  const uint32_t low = read_byte(c, s.space, s.reg.low);
  return high * 256 + low;
}

// Starts a conversion, waits for either byte to turn nonzero, and releases the trigger. A conversion
// that never delivers ends with 0 after the last poll.
uint32_t read_triggered(const BoardContext& c, const EcSensor& s) {
  ec_ram_write(c, kTriggerOffset, kTriggerStart);
  uint32_t raw = 0;
  for (int poll = 0; poll < kTriggerPolls && raw == 0; ++poll) {
    io_wait(state().delays[kEc].load());
    raw = read_pair(c, s);
  }
  ec_ram_write(c, kTriggerOffset, 0);
  return raw;
}

// The fan checks shared by speed and duty: NOT_SUPPORT for numbers the EC leaves unused,
// INVALID_PARAMETER beyond its numbering.
int32_t check_fan_number(int32_t fan) {
  if (fan == kFanNotOnBoard || fan > 11 || fan < 0) return INVALID_PARAMETER;
  return fan_slot(fan) < 0 ? NOT_SUPPORT : NOERROR;
}

}  // namespace

int32_t ec_cpu_temperature(BoardContext& c, double* celsius) {
  const EcSensor s = ec_cpu_temperature_sensor(ec_map(c));
  if (s.space == EcSpace::kNone) return NOT_SUPPORT;
  *celsius = read_byte(c, s.space, s.reg.high);
  return NOERROR;
}

int32_t ec_temperature(BoardContext& c, int32_t channel, double* celsius) {
  const EcSensor s = ec_temperature_sensor(ec_map(c), channel);
  if (s.space == EcSpace::kNone) return NOT_SUPPORT;
  if (s.space == EcSpace::kInternal) return thermistor_celsius(read_pair(c, s), celsius);
  // The EC reports an unconnected sensor as 0; the 0 is handed out with the refusal.
  *celsius = read_byte(c, s.space, s.reg.high);
  return *celsius == 0 ? NOT_SUPPORT : NOERROR;
}

int32_t ec_voltage(BoardContext& c, int32_t channel, double* volts) {
  if (channel < 0 || channel >= kVoltageChannels) return INVALID_PARAMETER;
  const EcSensor s = ec_voltage_sensor(ec_map(c), channel);
  switch (s.space) {
    case EcSpace::kNone: return NOT_SUPPORT;
    case EcSpace::kMsr: *volts = core_voltage(); return NOERROR;
    default: *volts = (s.triggered ? read_triggered(c, s) : read_pair(c, s)) * s.per_count; return NOERROR;
  }
}

int32_t ec_current(BoardContext& c, int32_t channel, double* amperes) {
  if (channel < 0 || channel >= kCurrentChannels) return INVALID_PARAMETER;
  const EcSensor s = ec_current_sensor(ec_map(c), channel);
  if (s.space == EcSpace::kNone) return NOT_SUPPORT;
  const uint32_t raw = read_pair(c, s);
  *amperes = (raw >> 8) & kCurrentInvalidBit ? 0.0 : raw * s.per_count;
  return NOERROR;
}

int32_t ec_fan_speed(BoardContext& c, int32_t fan, int32_t* rpm) {
  if (const int32_t status = check_fan_number(fan); status != NOERROR) return status;
  if (c.variant > kMaxMonitorVariant || (ec_map(c).ec_access_bits & kIndirect)) return NOT_SUPPORT;
  const RegPair& reg = ec_map(c).ec_fan_speed_reg[fan_slot(fan)];
  if (reg.high == kAbsent || reg.low == kAbsent) return NOT_SUPPORT;
  *rpm = static_cast<int32_t>(read_pair(c, {EcSpace::kRam, reg, 1.0}));
  return NOERROR;
}

// The duty goes to the register as the percentage itself; the EC scales it.
int32_t ec_fan_duty(BoardContext& c, int32_t fan, uint32_t duty) {
  if (const int32_t status = check_fan_number(fan); status != NOERROR) return status;
  const int slot = fan_slot(fan);
  const int32_t mode = ec_map(c).ec_fan_mode_reg[slot];
  const int32_t duty_reg = ec_map(c).ec_fan_duty_reg[slot];
  if (mode == kAbsent || duty_reg == kAbsent) return NOT_SUPPORT;
  const uint8_t m = ec_ram_read(c, static_cast<uint8_t>(mode));
  ec_ram_write(c, static_cast<uint8_t>(mode), m | kEcFanModeManual);
  ec_ram_write(c, static_cast<uint8_t>(duty_reg), static_cast<uint8_t>(duty & 0xFF));
  return NOERROR;
}

}  // namespace zeb
