// SPDX-License-Identifier: MIT
// The board's hardware-monitor channels, probed: what `sensors` lists and `metrics` exports.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zebtool {

enum class Kind { kCpuTemperature, kTemperature, kVoltage, kCurrent, kFan };

struct Family {
  Kind kind;
  const char* key;  // JSON member and listing column
  const char* unit;
  int32_t channels;  // probed 0 .. channels-1
  const char* const* names;
  int32_t name_count;
};

struct Reading {
  int32_t channel;
  std::string name;
  double value;
};

struct FamilyReadings {
  const Family* family;
  std::vector<Reading> readings;
};

// Every family with the channels the board has. Channels the board lacks answer NOT_SUPPORT or
// INVALID_PARAMETER and are left out; any other failure is reported on stderr and the first one
// kept in `worst`.
std::vector<FamilyReadings> read_all(int32_t& worst);

// The channel a name stands for in a family, as `sensors` and the server name it ("cpu", "system2",
// "fan9"); nothing for a name the family does not use.
std::optional<int32_t> channel_named(Kind kind, std::string_view name);

// Digits after the point that a family's values carry.
int decimals(Kind kind);

}  // namespace zebtool
