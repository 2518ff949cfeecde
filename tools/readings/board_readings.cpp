// SPDX-License-Identifier: MIT
#include "board_readings.h"

#include <cmath>

#include "zebapi.h"

namespace zebreadings {
namespace {

// The conventional channel names, which rzeb's routes and zebtool share; channels without one are called
// by number.
constexpr const char* kCpuNames[] = {"cpu", "processor"};
// The position is the channel number. The null at 3 keeps psu1 at channel 4; channel 3 itself is
// called temperature3.
constexpr const char* kTemperatureNames[] = {"system", "system2", "system3", nullptr, "psu1", "psu2"};
// 13 names for 19 channels: 7 has none, and 13 to 18 lie past the end, so these go by voltage7,
// voltage13 and so on.
constexpr const char* kVoltageNames[] = {"vcore", "vccddr", "3p3v", "vcc",  "12v",    "24v",    "vbat",
                                         nullptr, "ccm",    "3vsb", "avsb", "psuvin", "psuvout"};
constexpr const char* kFanNames[] = {"cpu",     "system", "aux",  "system2", "aux2",
                                     "system3", "aux3",   "psu1", "psu2"};

// N is deduced from the array, so the name count follows the table when a name is added.
template <size_t N>
constexpr Family family(Kind kind, const char* key, const char* unit, int32_t channels,
                        const char* const (&names)[N]) {
  return {kind, key, unit, channels, names, static_cast<int32_t>(N)};
}

// The order is that of read_families. The metrics export needs the two temperature families next
// to each other, because they share one metric.
constexpr Family kFamilies[] = {
    family(Kind::kCpuTemperature, "cpu_temperature", "C", 2, kCpuNames),
    family(Kind::kTemperature, "temperature", "C", 8, kTemperatureNames),
    family(Kind::kVoltage, "voltage", "V", 19, kVoltageNames),
    {Kind::kCurrent, "current", "A", 7, nullptr, 0},
    family(Kind::kFan, "fan", "RPM", 14, kFanNames),
};

// The count is tested before the array is touched, which also covers the current family with its
// null array. Voltage 15 becomes "voltage15".
std::string channel_name(const Family& f, int32_t channel) {
  if (channel < f.name_count && f.names[channel] != nullptr) return f.names[channel];
  return std::string(f.kind == Kind::kCpuTemperature ? "cpu" : f.key) + std::to_string(channel);
}

int32_t read_channel(Kind kind, int32_t channel, double* value) {
  switch (kind) {
    case Kind::kCpuTemperature: return ZEB_HWM_CPUTemperature(channel, value);
    case Kind::kTemperature: return ZEB_HWM_Temperature(channel, value);
    case Kind::kVoltage: return ZEB_HWM_Voltage(channel, value);
    case Kind::kCurrent: return ZEB_HWM_Current(channel, value);
    case Kind::kFan: {
      // The library gives fan speed as an integer, so it goes through a local. On failure value is
      // still written, and callers must go by the status.
      int32_t rpm = 0;
      const int32_t status = ZEB_HWM_GetFanSpeed(channel, &rpm);
      *value = rpm;
      return status;
    }
  }
  return NOT_SUPPORT;
}

// Beyond what any board sensor measures; the all-ones register (255) and the most negative byte
// (-128) both fall outside.
constexpr double kLowestCelsius = -60;
constexpr double kHighestCelsius = 150;

// Infinities and NaN are refused for every kind; voltage and current have no further limit.
bool plausible(Kind kind, double value) {
  if (!std::isfinite(value)) return false;
  switch (kind) {
    case Kind::kCpuTemperature:
    case Kind::kTemperature: return value >= kLowestCelsius && value <= kHighestCelsius;
    case Kind::kFan: return value >= 0;
    default: return true;
  }
}

FamilyReadings probe(const Family& f) {
  // Keeping the address is sound because read_families passes elements of the static table.
  FamilyReadings out{&f, {}, {}};
  for (int32_t ch = 0; ch < f.channels; ++ch) {
    double v = 0;
    int32_t status = read_channel(f.kind, ch, &v);
    // Turns a successful but impossible reading into a failure, so a temperature of 255 ends up in
    // failures with READ_ERROR.
    if (status == NOERROR && !plausible(f.kind, v)) status = READ_ERROR;
    if (status == NOERROR)
      out.readings.push_back({ch, channel_name(f, ch), v});
    else if (status != NOT_SUPPORT && status != INVALID_PARAMETER)
      out.failures.push_back({ch, channel_name(f, ch), status});
  }
  return out;
}

}  // namespace

std::vector<FamilyReadings> read_families() {
  std::vector<FamilyReadings> all;
  for (const Family& f : kFamilies) all.push_back(probe(f));
  return all;
}

int decimals(Kind kind) {
  switch (kind) {
    case Kind::kFan: return 0;
    case Kind::kVoltage:
    case Kind::kCurrent: return 3;
    default: return 2;
  }
}

// The span refers to static arrays and stays valid. It is empty for the current family.
std::span<const char* const> channel_names(Kind kind) {
  for (const Family& f : kFamilies)
    if (f.kind == kind) return {f.names, static_cast<size_t>(f.name_count)};
  return {};
}

// Compares with the one name channel_name gives, so "temperature3" is found but "temperature0" is
// not: that channel is "system".
std::optional<int32_t> channel_named(Kind kind, std::string_view name) {
  for (const Family& f : kFamilies) {
    if (f.kind != kind) continue;
    for (int32_t ch = 0; ch < f.channels; ++ch)
      if (channel_name(f, ch) == name) return ch;
  }
  return std::nullopt;
}

}  // namespace zebreadings
