// SPDX-License-Identifier: MIT
// The type-1 Super I/O chip's register layout by variant: configuration keys, GPIO groups, watchdog,
// monitor banks and the automatic fan control. The back-end programs the chip through this, and the
// simulated chip answers through it, so both sides agree on every register.
#pragma once

#include <cstdint>

namespace zeb {

inline constexpr int kSio1Variants = 6;

// The configuration index port the chip answers at (strapped by the board).
inline constexpr uint8_t kSio1Port2E = 0x2E;
inline constexpr uint8_t kSio1Port4E = 0x4E;
inline constexpr int kSio1VoltageInputs = 11;  // voltage channels 0..10; 6 is the battery, 7 unused
inline constexpr int kSio1Fans = 5;

// Configuration access.
inline constexpr uint8_t kSio1EnterKey = 0x87;  // written twice to the index port
inline constexpr uint8_t kSio1LeaveKey = 0xAA;
inline constexpr uint8_t kSio1LdnSelect = 0x07;
inline constexpr uint8_t kSio1Activation = 0x30;
inline constexpr uint8_t kSio1LdnGpioA = 0x07;
inline constexpr uint8_t kSio1LdnWatchdog = 0x08;
inline constexpr uint8_t kSio1LdnGpioB = 0x09;
inline constexpr uint8_t kSio1LdnMonitor = 0x0B;
inline constexpr uint8_t kSio1BaseHigh = 0x60;
inline constexpr uint8_t kSio1BaseLow = 0x61;
inline constexpr uint16_t kSio1MonitorPortOffset = 5;  // address port = the device's base + 5

// Monitor.
inline constexpr uint8_t kSio1BankSelect = 0x4E;
inline constexpr uint8_t kSio1ControlBank = 1;  // duty registers and the fan-control tables
inline constexpr uint8_t kSio1NoControl = 0xFF;

// A GPIO group of a variant: where its registers live. ldn 0 = the variant has no such group.
struct Sio1GpioGroup {
  uint8_t ldn;
  uint8_t act_mask;  // its bit in the device's activation register
  uint8_t inv_reg, dir_reg, data_reg;
};

inline constexpr int kSio1Groups = 8;

// Groups 5 of variants 1 and 3 are not described well enough to drive: they are absent here.
inline constexpr Sio1GpioGroup kSio1GpioGroups[kSio1Variants][kSio1Groups] = {
    // 0: the grouped layout, every group on the first GPIO device, four registers apart.
    {{7, 0x01, 0xE2, 0xE0, 0xE1},
     {7, 0x02, 0xE6, 0xE4, 0xE5},
     {7, 0x04, 0xEA, 0xE8, 0xE9},
     {7, 0x08, 0xEE, 0xEC, 0xED},
     {7, 0x10, 0xF2, 0xF0, 0xF1},
     {7, 0x20, 0xF6, 0xF4, 0xF5},
     {7, 0x40, 0xFA, 0xF8, 0xF9},
     {7, 0x80, 0xFE, 0xFC, 0xFD}},
    // 1
    {{},
     {},
     {9, 0x01, 0xE5, 0xE3, 0xE4},
     {9, 0x02, 0xF2, 0xF0, 0xF1},
     {9, 0x04, 0xF6, 0xF4, 0xF5},
     {},
     {7, 0x08, 0xF6, 0xF4, 0xF5},
     {}},
    // 2
    {{},
     {9, 0x01, 0xE2, 0xE0, 0xE1},
     {9, 0x02, 0xE6, 0xE4, 0xE5},
     {7, 0x01, 0xE2, 0xE0, 0xE1},
     {7, 0x02, 0xE6, 0xE4, 0xE5},
     {8, 0x02, 0xE2, 0xE0, 0xE1},
     {8, 0x04, 0xE6, 0xE4, 0xE5},
     {}},
    // 3
    {{},
     {7, 0x01, 0xF2, 0xF0, 0xF1},
     {8, 0x01, 0xF2, 0xF0, 0xF1},
     {9, 0x01, 0xF2, 0xF0, 0xF1},
     {9, 0x02, 0xF6, 0xF4, 0xF5},
     {},
     {},
     {}},
    // 4: every group has the same three registers on its own device.
    {{},
     {7, 0x01, 0xF2, 0xF0, 0xF1},
     {8, 0x01, 0xF2, 0xF0, 0xF1},
     {9, 0x01, 0xF2, 0xF0, 0xF1},
     {},
     {},
     {},
     {}},
    // 5: as variant 0.
    {{7, 0x01, 0xE2, 0xE0, 0xE1},
     {7, 0x02, 0xE6, 0xE4, 0xE5},
     {7, 0x04, 0xEA, 0xE8, 0xE9},
     {7, 0x08, 0xEE, 0xEC, 0xED},
     {7, 0x10, 0xF2, 0xF0, 0xF1},
     {7, 0x20, 0xF6, 0xF4, 0xF5},
     {7, 0x40, 0xFA, 0xF8, 0xF9},
     {7, 0x80, 0xFE, 0xFC, 0xFD}},
};

// The group of a pin code, or null when the code names no group the variant can drive (codes 0x80
// and above have no decode on any variant).
constexpr const Sio1GpioGroup* sio1_gpio_group(int32_t variant, uint8_t code) {
  if (variant < 0 || variant >= kSio1Variants || code >= 0x80) return nullptr;
  const Sio1GpioGroup& g = kSio1GpioGroups[variant][code >> 4];
  return g.ldn != 0 ? &g : nullptr;
}

// The chip's automatic fan control of one fan: mode register (upper nibble), then four temperature
// points and four duty points in consecutive registers, all in the control bank.
struct Sio1FanControl {
  uint8_t mode_reg, temp_reg, duty_reg;  // kSio1NoControl: absent
};
inline constexpr Sio1FanControl kSio1FanControl[kSio1Fans] = {
    {0x23, 0x70, 0x74}, {0x13, 0x60, 0x64}, {0x33, 0x80, 0x84}, {0x93, 0xD0, 0xD4}, {0xA3, 0xE0, 0xE4}};
inline constexpr int kSio1FansControlledBefore5 = 3;  // fans 3 and 4 have control on variant 5 only

inline constexpr int kSio1CurvePoints = 4;
// Mode nibbles in the upper half of the mode register and the modes they report.
inline constexpr int32_t kSio1ModeOfNibble[] = {0, 1, 3, 5, 7};
inline constexpr uint8_t kSio1NibbleManual = 0;
inline constexpr uint8_t kSio1NibbleCurve = 4;

// Fan tachometer: 1350000 counts per minute of a one-pulse period.
inline constexpr int32_t kSio1TachClock = 1350000;
inline constexpr uint8_t kSio1CountStopped = 0xFF;
inline constexpr int32_t kSio1Count13Max = 0x1FFF;

}  // namespace zeb
