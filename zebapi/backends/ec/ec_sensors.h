// SPDX-License-Identifier: MIT
// Where an EC keeps each sensor reading and what one count of it is worth. The back-end reads through
// this, and the simulated EC writes through it, so both sides agree on registers and scaling.
#pragma once

#include <cstdint>

#include "backends/ec/ec_map.h"

namespace zeb {

// The converter behind the voltage inputs: 10 bits over a 3 V reference.
inline constexpr double kAdcMaxCount = 1023.0;
inline constexpr double kAdcReferenceVolts = 3.0;
inline constexpr double kMsrVoltsPerCount = 1.0 / 8192.0;  // processor core voltage, bits 47..32 of MSR 0x198
inline constexpr uint32_t kAdcCountLimit = 1023;

// The EC's trigger for voltage channel 6: write 8 to start a conversion, 0 to release it.
inline constexpr uint8_t kTriggerOffset = 0x35;
inline constexpr uint8_t kTriggerStart = 8;
inline constexpr int kTriggerPolls = 32768;

inline constexpr int kVoltageChannels = 18;
inline constexpr int kCurrentChannels = 6;
inline constexpr int kFanSlots = 3;
// The low 3 bits of a fan slot's mode register; the EC owns the upper 5.
inline constexpr uint8_t kEcFanModeMask = 0x07;
inline constexpr uint8_t kEcFanModeManual = 7;
inline constexpr uint8_t kEcFanModeAuto = 1;
inline constexpr uint8_t kEcFanModeOff = 0;

// A current whose high byte has this bit set reads as no current.
inline constexpr uint8_t kCurrentInvalidBit = 0x80;

enum class EcSpace : uint8_t {
  kNone,      // the board has no such input
  kRam,       // EC RAM, through the board's RAM method
  kInternal,  // EC-internal registers through the index pair
  kMsr,       // not the EC: the processor's MSR 0x198
};

struct EcSensor {
  EcSpace space;
  RegPair reg;             // high and low byte; low is kAbsent for one-byte readings
  double per_count;        // engineering units per count of the (high * 256 + low) value
  bool triggered = false;  // the EC converts only on request (voltage channel 6)
};

// A divider whose bottom resistor is 0 is no divider at all.
double divider_gain(const Divider& d);

EcSensor ec_cpu_temperature_sensor(const EcMap& m);
// Channels 0, 1 and 6. Channel 0 with indirect access is the thermistor: per_count is 0 and the
// value converts through thermistor_celsius().
EcSensor ec_temperature_sensor(const EcMap& m, int32_t channel);
EcSensor ec_voltage_sensor(const EcMap& m, int32_t channel);
EcSensor ec_current_sensor(const EcMap& m, int32_t channel);

// Fans 0, 1 and 3 have slots 0 to 2; -1 for any other fan.
int32_t fan_slot(int32_t fan);

// The thermistor of temperature channel 0: degrees Celsius from the 10-bit converter value. A value
// above 1023 cannot come from the converter and is READ_ERROR.
int32_t thermistor_celsius(uint32_t raw, double* celsius);
// The same for a resistance in kilohms.
double thermistor_celsius_at(double kilohm);

}  // namespace zeb
