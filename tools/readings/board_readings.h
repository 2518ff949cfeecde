// SPDX-License-Identifier: MIT
// The board's hardware-monitor channels, their names and their readings: what `zebtool sensors` lists,
// what the metrics export and rzeb's hwm routes call each channel.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zebreadings {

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

// A channel the board has whose reading failed: the library's status, or READ_ERROR for a value no
// sensor of its kind can give (a temperature of 255 °C is a register that reads all ones).
struct Failure {
  int32_t channel;
  std::string name;
  int32_t status;
};

struct FamilyReadings {
  const Family* family;
  std::vector<Reading> readings;
  std::vector<Failure> failures;
};

// Every family with the channels the board has. Channels the board lacks answer NOT_SUPPORT or
// INVALID_PARAMETER and are left out.
std::vector<FamilyReadings> read_families();

// Digits after the point that a family's values carry.
int decimals(Kind kind);

// The channel a name stands for in a family, as `sensors` and the server name it ("cpu", "system2",
// "fan9"); nothing for a name the family does not use.
std::optional<int32_t> channel_named(Kind kind, std::string_view name);

// A family's conventional channel names, by channel, as the server's routes take them; null for a
// channel without one (the listings call it by the family's key and its number, "voltage7").
std::span<const char* const> channel_names(Kind kind);

}  // namespace zebreadings
