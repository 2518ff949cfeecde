// SPDX-License-Identifier: MIT
// The chipset back-end's hardware: the chipset watchdog behind an I/O base held by the SMBus
// controller's PCI function, the 8-bit GPIO port of a companion PCI device in memory space, and the
// per-pad configuration words of the chipset GPIO in physical memory. Shared by the back-end and
// the simulated chipset.
#pragma once

#include <cstdint>

namespace zeb {

// Watchdog: the base sits at this configuration offset of the SMBus controller's function.
inline constexpr uint32_t kChipsetWdtBaseReg = 0x84;
inline constexpr uint16_t kChipsetWdtPreload1 = 0x00;
inline constexpr uint16_t kChipsetWdtPreload2 = 0x04;
inline constexpr uint16_t kChipsetWdtReload = 0x0C;  // also takes the unlock pair
inline constexpr uint16_t kChipsetWdtConfig = 0x10;
inline constexpr uint16_t kChipsetWdtLock = 0x18;
inline constexpr uint16_t kChipsetWdtSpan = 0x1C;  // ports of the block
inline constexpr uint8_t kChipsetUnlock1 = 0x80, kChipsetUnlock2 = 0x86;
inline constexpr uint16_t kChipsetWdtConfigValue = 0x0012;
inline constexpr uint8_t kChipsetWdtEnable = 0x02;
// The preload registers count 20 bits of timer ticks.
inline constexpr uint32_t kChipsetPreloadMax = 0xFFFFF;
inline constexpr uint32_t kChipsetTicksPerSecond = 1007;
inline constexpr uint32_t kChipsetTicksPerMinute = 60420;

// The companion device's 8-bit port (board 55): BAR at offset 0x14 of bus 2, device 0, function 2.
inline constexpr uint32_t kChipsetPortFunction = 2 * 256 + 0 * 8 + 2;
inline constexpr uint32_t kChipsetPortBarReg = 0x14;
inline constexpr uint16_t kChipsetPortOutput = 0x18;
inline constexpr uint16_t kChipsetPortInput = 0x1C;
inline constexpr uint16_t kChipsetPortMode = 0x20;  // bit set = output

// Pad configuration word: byte 0 bit 0 output state, bit 1 input state; byte 1 bits 1..0 the
// direction code; byte 3 written once at configuration.
inline constexpr uint8_t kPadOutputState = 0x01;
inline constexpr uint8_t kPadInputState = 0x02;
inline constexpr uint8_t kPadCodeMask = 0x03;
inline constexpr uint8_t kPadInput = 0x01;
inline constexpr uint8_t kPadOutput = 0x02;
inline constexpr uint8_t kPadByte3Value = 0x44;

inline constexpr int kChipsetSets = 2;
inline constexpr int kChipsetPinEntries = 1 + kChipsetSets * 8;  // entry (set - 1) * 8 + pin

// The pad-configured board (variant 11): where each pin's word lives.
struct ChipsetPad {
  int32_t set, pin;
  uint16_t offset;
};
inline constexpr int32_t kChipsetPadBoard = 90;
inline constexpr uint32_t kChipsetPadBase = 0xD0C50000;
inline constexpr ChipsetPad kChipsetPads[] = {{1, 1, 0x6D0}, {1, 2, 0x6E8}, {1, 3, 0x6D8},
                                              {1, 4, 0x6E0}, {2, 1, 0x508}, {2, 2, 0x510},
                                              {2, 3, 0x528}, {2, 4, 0x530}, {2, 5, 0x538}};
inline constexpr int32_t kChipsetPortBoard = 55;

struct ChipsetMap {
  uint16_t wdt_base;
  uint32_t port_mmio_base;
  uint8_t port_mode;
  uint32_t pad_base[kChipsetPinEntries];
  uint16_t pad_offset[kChipsetPinEntries];
};

}  // namespace zeb
