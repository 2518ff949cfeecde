// SPDX-License-Identifier: MIT
// The type-5 Super I/O chip: configuration key, GPIO ports of logical device 6, the watchdog of
// logical device 7 and the hardware monitor's banks. Shared by the back-end and the simulated chip; the
// wiring a board gives it is the library's own (sio5_map.h).
#pragma once

#include <cstdint>

namespace zeb {

inline constexpr uint8_t kSio5Port2E = 0x2E;
inline constexpr uint8_t kSio5Port4E = 0x4E;
inline constexpr uint8_t kSio5EnterKey = 0x87;  // written twice
inline constexpr uint8_t kSio5LeaveKey = 0xAA;
inline constexpr uint8_t kSio5LdnSelect = 0x07;
inline constexpr uint8_t kSio5Activation = 0x30;
inline constexpr uint8_t kSio5LdnMonitor = 0x04;
inline constexpr uint8_t kSio5LdnGpio = 0x06;
inline constexpr uint8_t kSio5BaseHigh = 0x60, kSio5BaseLow = 0x61;
inline constexpr uint16_t kSio5MonitorPortOffset = 5;
inline constexpr uint8_t kSio5ChipAnswer = 0x02;  // what register 0x60 reads where the chip answers
inline constexpr uint8_t kSio5Absent = 0xFF;      // ... and where nothing does

// GPIO: up to nine ports; output enable at the port's register, output data at +1, pin status at +2.
inline constexpr int kSio5Ports = 9;
inline constexpr uint8_t kSio5PortReg[kSio5Ports] = {0xF0, 0xE0, 0xD0, 0xC0, 0xB0, 0xA0, 0x90, 0x80, 0x88};
inline constexpr int kSio5Sets = 9;
inline constexpr int kSio5PinEntries = kSio5Sets * 8;
inline constexpr uint8_t kSio5NoPin = 0xFF;  // any entry whose port is above 8
constexpr int sio5_port_of(uint8_t pin) { return pin / 10; }
constexpr int sio5_bit_of(uint8_t pin) { return pin % 10; }

// Watchdog.
inline constexpr uint8_t kSio5WdtLdn = 0x07;
inline constexpr uint8_t kSio5WdtActMask = 0x01;
inline constexpr uint8_t kSio5WdtMode = 0xF5;
inline constexpr uint8_t kSio5WdtCount = 0xF6;
inline constexpr uint8_t kSio5WdtEnable = 0x20;
inline constexpr uint8_t kSio5WdtMinutes = 0x08;
inline constexpr uint8_t kSio5WdtPrepValue = 0x11;
inline constexpr uint8_t kSio5WdtPrepReg = 0xFA;

// Hardware monitor. The bank register sits at the chip's fixed index 0x4E in every bank.
inline constexpr uint8_t kSio5BankSelect = 0x4E;
inline constexpr uint8_t kSio5VoltageBank = 4;
inline constexpr uint8_t kSio5FanHigh[2] = {0xA0, 0xB0};
inline constexpr uint8_t kSio5FanLow[2] = {0xA1, 0xB1};
inline constexpr uint8_t kSio5FanStopped = 0xFF;
inline constexpr int32_t kSio5TachClock = 1500000;  // rpm = clock / count
inline constexpr double kSio5Channel3Gain = 4.28;   // channel 3 without a divider on the board
inline constexpr uint32_t kMsrTemperatureTarget = 0x1A2;
inline constexpr uint32_t kMsrThermStatus = 0x19C;

inline constexpr int kSio5VoltageChannels = 7;
inline constexpr int kSio5Temperatures = 3;
inline constexpr int kSio5Fans = 2;

}  // namespace zeb
