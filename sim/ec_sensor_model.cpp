// SPDX-License-Identifier: MIT
// The simulated EC's sensors. Readings are kept as the raw register bytes; a value set in engineering
// units goes through the board's own inputs (dividers, the converter, the firmware's scaling) into the
// registers its firmware keeps them in, so reading it back through the library checks the library's map
// and conversions against the board's. Only the thermistor's reading comes from the library: its tolerance
// band is defined by the part's table alone.
#include "sim/ec_sensor_model.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "backends/ec/ec_sensors.h"
#include "sim/ec_boards.h"
#include "sim/sim_control.h"
#include "zebapi.h"

namespace zeb::sim {
namespace {

constexpr int kVoltageChannels = 18;
constexpr int kCurrentChannels = 6;
constexpr uint32_t kConverterLimit = 1023;  // the 10-bit converter behind the thermistor
constexpr double kProcessorVoltsPerCount = 1.0 / 8192;  // the core voltage in MSR 0x198

// The firmware's conversion trigger: 8 at this RAM byte starts a conversion, 0 releases it.
constexpr uint8_t kTriggerByte = 0x35;
constexpr uint8_t kTriggerStart = 8;
// A current whose high byte has this bit set is no reading.
constexpr uint8_t kCurrentInvalid = 0x80;

// The fan loop's mode: the low 3 bits of its control byte; the firmware keeps the upper 5.
constexpr uint8_t kFanModeMask = 0x07;
constexpr uint8_t kFanModeManual = 7;
constexpr uint8_t kFanModeAuto = 1;
constexpr uint8_t kFanModeOff = 0;

constexpr double kFanTimeConstantS = 1.5;
constexpr uint16_t kCpuFanMaxRpm = 4800;
constexpr uint16_t kSystemFanMaxRpm = 3600;
constexpr double kUncontrolledDuty = 60;  // a fan without control registers runs at the EC's fixed duty
constexpr double kFullDuty = 100;
constexpr int64_t kConversionNs = 2'000'000;
constexpr uint32_t kDefaultAdcCeiling = 1000;  // default readings stay within the 10-bit converter

// Factory smart-fan setting: automatic from 40 to 75 degrees starting at 30 %. The upper mode bits
// belong to the EC; bit 7 is set so that a host that disturbs them shows.
constexpr uint8_t kDefaultMode = 0x80 | kFanModeAuto;
constexpr uint8_t kDefaultLowPoint = 40;
constexpr uint8_t kDefaultHighPoint = 75;
constexpr uint8_t kDefaultExtra = 3;
constexpr uint8_t kDefaultLowDuty = 30;
constexpr double kCurveFallbackCelsius = 40;

constexpr double kDefaultCpuCelsius = 45;
constexpr double kDefaultCelsius[7] = {38, 36, 0, 0, 0, 0, 41};  // temperature channels 0, 1 and 6
constexpr double kDefaultVolts[kVoltageChannels] = {1.05, 1.2, 3.3, 5.0, 12.0, 24.0, 3.0, 0,    0,
                                                    3.3,  3.3, 0,   0,   1.0,  1.8,  1.2, 12.0, 5.0};
constexpr double kDefaultAmperes[kCurrentChannels] = {1.5, 1.2, 2.0, 1.6, 0.9, 0.8};
constexpr int32_t kTemperatureChannels[] = {0, 1, 6};

EcFirmware firmware(const EcSim& ec) { return ec_firmware(ec.sensors.board_id, ec.sensors.index); }

// Where a reading lives.
enum class Where : uint8_t { kNone, kRam, kInternal, kProcessor };

struct Input {
  Where where = Where::kNone;
  EcPlace at;
  double per_count = 0;  // units per count of the (high * 256 + low) value
  bool triggered = false;
};

Input input_at(const EcPlace& at, double per_count, bool triggered = false) {
  if (!at.exists()) return {};
  return {at.internal ? Where::kInternal : Where::kRam, at, per_count, triggered};
}

uint8_t& reg_byte(EcSim& ec, Where where, uint16_t reg) {
  return where == Where::kInternal ? ec.internal[reg] : ec.ram[reg & 0xFF];
}

uint32_t read_raw(EcSim& ec, const Input& s) {
  const uint32_t high = reg_byte(ec, s.where, s.at.high);
  return s.at.low == kEcNowhere ? high : high * 256 + reg_byte(ec, s.where, s.at.low);
}

void write_raw(EcSim& ec, const Input& s, uint32_t raw) {
  if (s.at.low == kEcNowhere) {
    reg_byte(ec, s.where, s.at.high) = static_cast<uint8_t>(raw);
    return;
  }
  reg_byte(ec, s.where, s.at.high) = static_cast<uint8_t>(raw >> 8);
  reg_byte(ec, s.where, s.at.low) = static_cast<uint8_t>(raw);
}

bool stored(const Input& s) { return s.where == Where::kRam || s.where == Where::kInternal; }

Input cpu_input(const EcFirmware& fw) { return input_at(fw.cpu_temperature, 1.0); }

// Temperatures 0, 1 and 6; the thermistor converts through its table (per_count 0).
Input temperature_input(const EcFirmware& fw, int32_t channel) {
  switch (channel) {
    case 0: return input_at(fw.board_temperature, is_thermistor(fw.board_temperature) ? 0.0 : 1.0);
    case 1: return input_at(fw.temperature1, 1.0);
    case 6: return input_at(fw.temperature6, 1.0);
    default: return {};
  }
}

Input voltage_input(const EcFirmware& fw, int32_t channel) {
  if (channel == 0 && fw.core_from_processor) return {Where::kProcessor, {}, kProcessorVoltsPerCount};
  const EcRail* rail = ec_rail(fw, channel);
  return rail == nullptr ? Input{} : input_at(rail->at, rail->volts_per_count, rail->on_request);
}

Input current_input(const EcFirmware& fw, int32_t channel) {
  const EcCurrentInput* in = ec_current_input(fw, channel);
  return in == nullptr ? Input{} : input_at(in->at, in->amps_per_count);
}

// The EC numbers its fans 0, 1 and 3; they are its fan slots 0 to 2.
int fan_slot(int32_t fan) { return fan == 0 ? 0 : fan == 1 ? 1 : fan == 3 ? 2 : -1; }

// The converter value whose reading comes closest to the temperature; the table is not monotonic
// between rows, so the whole range is searched.
uint32_t thermistor_raw(double celsius, double* reads_as) {
  uint32_t best = 0;
  double best_error = INFINITY;
  for (uint32_t raw = 0; raw <= kConverterLimit; ++raw) {
    double t = 0;
    thermistor_celsius(raw, &t);
    if (std::fabs(t - celsius) < best_error) {
      best_error = std::fabs(t - celsius);
      best = raw;
      *reads_as = t;
    }
  }
  return best;
}

// The number of counts that reads as `value`, or -1 when the register cannot hold it.
int64_t counts_for(double value, const Input& s, uint32_t limit) {
  if (!(s.per_count > 0) || !(value >= 0)) return -1;
  const double counts = std::round(value / s.per_count);
  return counts <= limit ? static_cast<int64_t>(counts) : -1;
}

// Every profile keeps its sensors off the registers its GPIO uses, so a default reading never lands on a
// GPIO set.
void write_default(EcSim& ec, const Input& s, uint32_t raw) {
  if (stored(s)) write_raw(ec, s, raw);
}

void claim(EcSim& ec, const Input& s) {
  if (s.where != Where::kInternal) return;
  for (uint16_t reg : {s.at.high, s.at.low}) {
    if (reg == kEcNowhere || ec.sensors.claimed_count >= kEcMaxClaimed) continue;
    ec.sensors.claimed[ec.sensors.claimed_count++] = reg;
  }
}

double curve_celsius(EcSim& ec) {
  const EcSensorSim& s = ec.sensors;
  if (s.curve_space == static_cast<uint8_t>(Where::kNone)) return kCurveFallbackCelsius;
  return reg_byte(ec, static_cast<Where>(s.curve_space), s.curve_register);
}

// Two-point control: the low duty up to the low point, full duty from the high point, a straight
// line between.
double curve_duty(double celsius, double low, double high, double low_duty) {
  if (celsius <= low) return low_duty;
  if (celsius >= high) return kFullDuty;
  return low_duty + (kFullDuty - low_duty) * (celsius - low) / (high - low);
}

double target_rpm(EcSim& ec, const EcFanSim& f) {
  double duty = kUncontrolledDuty;
  if (f.mode != kEcNoRegister) {
    switch (ec.ram[f.mode] & kFanModeMask) {
      case kFanModeManual: duty = f.duty == kEcNoRegister ? 0 : std::fmin(ec.ram[f.duty], kFullDuty); break;
      case kFanModeAuto:
        duty = curve_duty(
            curve_celsius(ec), f.duty == kEcNoRegister ? 0 : ec.ram[f.duty],
            f.high_temperature == kEcNoRegister ? kFullDuty : ec.ram[f.high_temperature],
            f.low_duty == kEcNoRegister ? kDefaultLowDuty : std::fmin(ec.ram[f.low_duty], kFullDuty));
        break;
      case kFanModeOff: duty = 0; break;
      default:  // a mode the firmware does not know: it fails safe
        duty = kFullDuty;
        break;
    }
  }
  return f.max_rpm * duty / kFullDuty;
}

uint16_t control_byte(uint8_t reg) { return reg == 0xFF ? kEcNoRegister : reg; }

void init_fans(EcSim& ec, const EcFirmware& fw) {
  for (int slot = 0; slot < 3; ++slot) {
    EcFanSim& f = ec.sensors.fans[slot];
    const EcFanSlot& wired = fw.fans[slot];
    const bool has_speed = wired.speed.exists() && !wired.speed.internal;
    f.speed_high = has_speed ? wired.speed.high : kEcNoRegister;
    f.speed_low = has_speed ? wired.speed.low : kEcNoRegister;
    f.mode = control_byte(wired.mode);
    f.duty = control_byte(wired.duty);
    f.high_temperature = control_byte(wired.high_temperature);
    f.low_duty = control_byte(wired.low_duty);
    f.max_rpm = slot == 0 ? kCpuFanMaxRpm : kSystemFanMaxRpm;
    if (f.mode != kEcNoRegister) ec.ram[f.mode] = kDefaultMode;
    if (f.duty != kEcNoRegister) ec.ram[f.duty] = kDefaultLowPoint;
    if (f.high_temperature != kEcNoRegister) ec.ram[f.high_temperature] = kDefaultHighPoint;
    if (wired.extra != 0xFF) ec.ram[wired.extra] = kDefaultExtra;
    if (f.low_duty != kEcNoRegister) ec.ram[f.low_duty] = kDefaultLowDuty;
  }
  for (EcFanSim& f : ec.sensors.fans) {
    f.rpm = target_rpm(ec, f);
    f.updated_ns = now_ns();
  }
}

template <class T>
bool parse(std::string_view text, T& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

bool refuse(std::string* why, const char* text) {
  if (why != nullptr) *why = text;
  return false;
}

std::string format(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  return buf;
}

// "<prefix><channel>" -> channel.
bool channel_of(std::string_view rest, std::string_view prefix, int32_t& channel) {
  return rest.substr(0, prefix.size()) == prefix && parse(rest.substr(prefix.size()), channel);
}

// "fan.<fan>.<what>" -> slot and what.
bool fan_of(std::string_view rest, int& slot, std::string_view& what) {
  if (rest.substr(0, 4) != "fan.") return false;
  rest.remove_prefix(4);
  const size_t dot = rest.find('.');
  int32_t fan = -1;
  if (dot == std::string_view::npos || !parse(rest.substr(0, dot), fan)) return false;
  slot = fan_slot(fan);
  what = rest.substr(dot + 1);
  return slot >= 0;
}

Input temperature_sensor(const EcFirmware& fw, std::string_view rest, bool& ok) {
  ok = true;
  if (rest == "temp.cpu") return cpu_input(fw);
  int32_t channel = -1;
  if (channel_of(rest, "temp.", channel) && (channel == 0 || channel == 1 || channel == 6))
    return temperature_input(fw, channel);
  ok = false;
  return {};
}

bool is_thermistor(const Input& s) { return s.where == Where::kInternal && is_thermistor(s.at); }

bool set_temperature(EcSim& ec, const Input& s, double celsius, std::string* why) {
  if (!stored(s)) return refuse(why, "the board has no such sensor");
  if (is_thermistor(s)) {
    double reads_as = 0;
    const uint32_t raw = thermistor_raw(celsius, &reads_as);
    if (std::fabs(reads_as - celsius) > 0.5) return refuse(why, "outside the thermistor's range (15 to 94)");
    write_raw(ec, s, raw);
    return true;
  }
  if (!(celsius >= 0 && celsius <= 255)) return refuse(why, "a temperature register holds 0 to 255 degrees");
  write_raw(ec, s, static_cast<uint32_t>(std::lround(celsius)));
  return true;
}

std::optional<std::string> get_temperature(EcSim& ec, const Input& s) {
  if (!stored(s)) return std::nullopt;
  const uint32_t raw = read_raw(ec, s);
  if (is_thermistor(s)) {
    double t = 0;
    if (thermistor_celsius(raw, &t) != NOERROR) return std::nullopt;
    return format(t);
  }
  return format(raw);
}

}  // namespace

void sensors_init(EcSim& ec, int32_t board_id, int index) {
  EcSensorSim& s = ec.sensors;
  s = {};
  s.board_id = board_id;
  s.index = static_cast<uint8_t>(index);
  s.trigger_high = s.trigger_low = kEcNoRegister;
  const EcFirmware fw = firmware(ec);

  const Input cpu = cpu_input(fw);
  write_default(ec, cpu, static_cast<uint32_t>(kDefaultCpuCelsius));
  claim(ec, cpu);
  const Input temp0 = temperature_input(fw, 0);
  s.curve_space = static_cast<uint8_t>(stored(cpu)     ? cpu.where
                                       : stored(temp0) ? temp0.where
                                                       : Where::kNone);
  s.curve_register = stored(cpu) ? cpu.at.high : temp0.at.high;

  for (int32_t channel : kTemperatureChannels) {
    const Input t = temperature_input(fw, channel);
    if (!stored(t)) continue;
    if (is_thermistor(t)) {
      double reads_as = 0;
      write_default(ec, t, thermistor_raw(kDefaultCelsius[channel], &reads_as));
    } else {
      write_default(ec, t, static_cast<uint32_t>(kDefaultCelsius[channel]));
    }
    claim(ec, t);
  }
  for (int32_t channel = 0; channel < kVoltageChannels; ++channel) {
    const Input v = voltage_input(fw, channel);
    if (!stored(v)) continue;
    const int64_t raw = counts_for(kDefaultVolts[channel], v, 0xFFFF);
    const uint32_t counts = static_cast<uint32_t>(raw < 0 ? 0 : raw);
    const bool adc = channel < 13 || channel == 16;
    const uint32_t fitted = adc && counts > kDefaultAdcCeiling ? kDefaultAdcCeiling : counts;
    if (v.triggered) {
      s.trigger_high = v.at.high;
      s.trigger_low = v.at.low;
      s.triggered_raw = static_cast<uint16_t>(fitted);
      continue;
    }
    write_default(ec, v, fitted);
    claim(ec, v);
  }
  for (int32_t channel = 0; channel < kCurrentChannels; ++channel) {
    const Input a = current_input(fw, channel);
    const int64_t raw = counts_for(kDefaultAmperes[channel], a, 0x7FFF);
    if (stored(a) && raw >= 0) write_default(ec, a, static_cast<uint32_t>(raw));
  }
  init_fans(ec, fw);
}

bool sensors_claim_internal(const EcSim& ec, uint16_t address) {
  for (int i = 0; i < ec.sensors.claimed_count; ++i)
    if (ec.sensors.claimed[i] == address) return true;
  return false;
}

void sensors_advance(EcSim& ec) {
  const int64_t now = now_ns();
  for (EcFanSim& f : ec.sensors.fans) {
    const double dt = static_cast<double>(now - f.updated_ns) / 1e9;
    if (dt <= 0) continue;
    const double target = target_rpm(ec, f);
    f.rpm = target + (f.rpm - target) * std::exp(-dt / kFanTimeConstantS);
    f.updated_ns = now;
  }
}

void sensors_before_ram_read(EcSim& ec, uint8_t offset) {
  for (EcFanSim& f : ec.sensors.fans) {
    if (f.speed_high != offset) continue;
    sensors_advance(ec);
    const auto rpm = static_cast<uint32_t>(std::lround(std::fmax(0.0, std::fmin(f.rpm, 65535.0))));
    ec.ram[f.speed_high] = static_cast<uint8_t>(rpm >> 8);
    ec.ram[f.speed_low] = static_cast<uint8_t>(rpm);
  }
  // The pair is latched on its high byte, which the library reads first: a conversion completing
  // between the two reads shows in the next read of the pair, whole.
  EcSensorSim& s = ec.sensors;
  if (s.trigger_pending && offset == s.trigger_high && now_ns() >= s.trigger_ready_ns) {
    ec.ram[s.trigger_high] = static_cast<uint8_t>(s.triggered_raw >> 8);
    ec.ram[s.trigger_low] = static_cast<uint8_t>(s.triggered_raw);
    s.trigger_pending = 0;
  }
}

void sensors_after_ram_write(EcSim& ec, uint8_t offset, uint8_t value) {
  EcSensorSim& s = ec.sensors;
  if (offset != kTriggerByte || s.trigger_high == kEcNoRegister) return;
  if (value == kTriggerStart) {
    ec.ram[s.trigger_high] = ec.ram[s.trigger_low] = 0;
    s.trigger_pending = 1;
    s.trigger_ready_ns = now_ns() + kConversionNs;
  } else if (value == 0) {
    s.trigger_pending = 0;
  }
}

bool sensors_owns(std::string_view rest) {
  for (std::string_view prefix : {"temp.", "voltage.", "current.", "fan."})
    if (rest.substr(0, prefix.size()) == prefix) return true;
  return false;
}

bool sensors_set(EcSim& ec, std::string_view rest, std::string_view value, std::string* why) {
  double v = 0;
  if (!parse(value, v)) return refuse(why, "bad value");
  sensors_advance(ec);
  const EcFirmware fw = firmware(ec);
  bool is_temperature = false;
  const Input t = temperature_sensor(fw, rest, is_temperature);
  if (is_temperature) return set_temperature(ec, t, v, why);

  int32_t channel = -1;
  if (channel_of(rest, "voltage.", channel)) {
    const Input s = voltage_input(fw, channel);
    if (s.where == Where::kProcessor) return refuse(why, "this voltage is the processor's: set msr.0x198");
    if (!stored(s)) return refuse(why, "the board has no such input");
    const int64_t raw = counts_for(v, s, 0xFFFF);
    if (raw < 0) return refuse(why, "out of the register's range");
    if (s.triggered)
      ec.sensors.triggered_raw = static_cast<uint16_t>(raw);
    else
      write_raw(ec, s, static_cast<uint32_t>(raw));
    return true;
  }
  if (channel_of(rest, "current.", channel)) {
    const Input s = current_input(fw, channel);
    if (!stored(s)) return refuse(why, "the board has no such input");
    const int64_t raw = counts_for(v, s, 0x7FFF);
    if (raw < 0) return refuse(why, "out of the register's range");
    write_raw(ec, s, static_cast<uint32_t>(raw));
    return true;
  }
  int slot = -1;
  std::string_view what;
  if (fan_of(rest, slot, what)) {
    EcFanSim& f = ec.sensors.fans[slot];
    if (!(v >= 0 && v <= 65535)) return refuse(why, "a fan turns at 0 to 65535 rpm");
    if (what == "rpm")
      f.rpm = v;
    else if (what == "max_rpm")
      f.max_rpm = static_cast<uint16_t>(std::lround(v));
    else
      return refuse(why, "unknown property");
    return true;
  }
  return refuse(why, "unknown property");
}

std::optional<std::string> sensors_get(EcSim& ec, std::string_view rest) {
  sensors_advance(ec);
  const EcFirmware fw = firmware(ec);
  bool is_temperature = false;
  const Input t = temperature_sensor(fw, rest, is_temperature);
  if (is_temperature) return get_temperature(ec, t);

  int32_t channel = -1;
  if (channel_of(rest, "voltage.", channel)) {
    const Input s = voltage_input(fw, channel);
    if (!stored(s)) return std::nullopt;
    return format((s.triggered ? ec.sensors.triggered_raw : read_raw(ec, s)) * s.per_count);
  }
  if (channel_of(rest, "current.", channel)) {
    const Input s = current_input(fw, channel);
    if (!stored(s)) return std::nullopt;
    const uint32_t raw = read_raw(ec, s);
    return format((raw >> 8) & kCurrentInvalid ? 0.0 : raw * s.per_count);
  }
  int slot = -1;
  std::string_view what;
  if (fan_of(rest, slot, what)) {
    const EcFanSim& f = ec.sensors.fans[slot];
    if (what == "rpm") return std::to_string(std::lround(f.rpm));
    if (what == "max_rpm") return std::to_string(f.max_rpm);
  }
  return std::nullopt;
}

}  // namespace zeb::sim
