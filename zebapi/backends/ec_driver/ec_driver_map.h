// SPDX-License-Identifier: MIT
// Register map of the power-supply controller behind the dedicated EC driver (back-end type 6).
#pragma once

#include <cstdint>

namespace zeb {

// A register number the controller does not have on the board.
inline constexpr uint8_t kEcDriverAbsent = 0xFF;

struct EcDriverPair {
  uint8_t low;
  uint8_t high;
};

struct EcDriverMap {
  EcDriverPair voltage11;
  EcDriverPair voltage12;
  uint8_t voltage12_exponent;
  EcDriverPair fan_a;
  EcDriverPair fan_b;
  EcDriverPair temperature_a;
  EcDriverPair temperature_b;
};

inline constexpr EcDriverMap kEcDriverAbsentMap = {
    {kEcDriverAbsent, kEcDriverAbsent},
    {kEcDriverAbsent, kEcDriverAbsent},
    kEcDriverAbsent,
    {kEcDriverAbsent, kEcDriverAbsent},
    {kEcDriverAbsent, kEcDriverAbsent},
    {kEcDriverAbsent, kEcDriverAbsent},
    {kEcDriverAbsent, kEcDriverAbsent},
};

// The only board whose controller the library knows: its power-supply values in the power-bus
// linear formats.
inline constexpr int32_t kEcDriverBoard = 65;
inline constexpr int32_t kEcDriverVariant = 1;
inline constexpr EcDriverMap kEcDriverMap65 = {
    {0x94, 0x95}, {0x96, 0x97}, 0x98, {0x90, 0x91}, {0xA0, 0xA1}, {0x92, 0x93}, {0xA2, 0xA3},
};

}  // namespace zeb
