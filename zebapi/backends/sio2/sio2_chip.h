// SPDX-License-Identifier: MIT
// The type-2 Super I/O chip: its configuration key and lock bit, the simple-I/O GPIO groups, the
// watchdog and the environment controller's registers. The back-end programs the chip through this, and
// the simulated chip answers through it, so both sides agree on every register; the wiring a board gives
// it is the library's own (sio2_map.h).
#pragma once

#include <cstdint>

namespace zeb {

// Configuration access: a four-byte key at the index port, then a write to the enable port; the
// chip locks again when bit 1 of its register 0x02 is set.
inline constexpr uint16_t kSio2IndexPort = 0x2E;
inline constexpr uint16_t kSio2DataPort = 0x2F;
inline constexpr uint16_t kSio2EnablePort = 0x22;
inline constexpr uint8_t kSio2Key[4] = {0x87, 0x01, 0x55, 0x55};
inline constexpr uint8_t kSio2LockReg = 0x02;
inline constexpr uint8_t kSio2LockBit = 0x02;
inline constexpr uint8_t kSio2LdnSelect = 0x07;

inline constexpr uint8_t kSio2LdnGpio = 0x07;
inline constexpr uint8_t kSio2LdnMonitor = 0x04;
inline constexpr uint8_t kSio2LdnMultiFunction = 0x03;  // its activation is cleared for groups 7 and 8
inline constexpr uint8_t kSio2Activation = 0x30;
inline constexpr uint8_t kSio2GpioBaseHigh = 0x62, kSio2GpioBaseLow = 0x63;
inline constexpr uint8_t kSio2MonitorBaseHigh = 0x60, kSio2MonitorBaseLow = 0x61;
inline constexpr uint16_t kSio2MonitorAddressOffset = 5;  // address port = base + 5, data port = base + 6
inline constexpr uint8_t kSio2PortSelect = 0x2C;          // bit 0 cleared on variants other than 4

// GPIO: pin code = group << 4 | bit; groups 1 to 8 have a simple-I/O data port each.
inline constexpr int kSio2PinEntries = 16;
inline constexpr uint8_t kSio2NoPin = 0xF0;
inline constexpr int kSio2Ports = 8;
constexpr bool sio2_group_wired(int group) { return group >= 1 && group <= 8; }
constexpr uint8_t sio2_select_reg(int group) { return group <= 6 ? 0xC7 + group : group == 7 ? 0xCE : 0xCF; }
constexpr uint8_t sio2_data_offset(int group) { return static_cast<uint8_t>(group - 1); }

// Watchdog in the GPIO device: control register (0x80 = seconds) and time-out register.
inline constexpr uint8_t kSio2WdtLdn = 0x07;
inline constexpr uint8_t kSio2WdtControl = 0x72;
inline constexpr uint8_t kSio2WdtCount = 0x73;
inline constexpr uint8_t kSio2WdtBase = 0xC0;
inline constexpr uint8_t kSio2WdtSeconds = 0x80;

// Environment controller.
inline constexpr uint8_t kSio2SysTempReg = 0x29;
inline constexpr uint8_t kSio2CpuTempReg = 0x2A;
inline constexpr uint8_t kSio2NoTemp = 0xFF;
inline constexpr uint8_t kSio2FanCountMsb[2] = {0x18, 0x19};
inline constexpr uint8_t kSio2FanCountLsb[2] = {0x0D, 0x0E};
inline constexpr uint8_t kSio2FanStopped = 0xFF;
inline constexpr int32_t kSio2TachClock = 1360000;  // rpm = clock / (count * 2)
inline constexpr uint8_t kSio2FanControl = 0x13, kSio2Fan1Manual = 0x02;
inline constexpr uint8_t kSio2FanAuto = 0x6C, kSio2FanAutoBit = 0x80;
inline constexpr uint8_t kSio2FanStart = 0x16;
inline constexpr uint8_t kSio2Fan1Duty = 0x6B;
inline constexpr uint8_t kSio2BatteryEnable = 0x5C, kSio2BatteryEnableBit = 0x80;
inline constexpr uint8_t kSio2AdcEnable = 0x50;

inline constexpr int kSio2VoltageChannels = 7;  // 0..6; 6 is the battery
inline constexpr int kSio2Temperatures = 3;
inline constexpr int kSio2Fans = 3;

}  // namespace zeb
