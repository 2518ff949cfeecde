// SPDX-License-Identifier: MIT
// The EC's I2C mailbox as its firmware lays it out: an index/data pair of ports, the mailbox registers
// behind it and the transfer commands. The library's bridge and the simulated EC both speak from this one
// map, so the two cannot drift apart.
#pragma once

#include <cstdint>

namespace zeb::eciic {

inline constexpr uint16_t kIndexPort = 0x200;
inline constexpr uint16_t kDataPort = 0x201;

// Mailbox registers.
inline constexpr uint8_t kData = 0x10;  // 0x10 to 0x2F
inline constexpr uint8_t kStatus = 0x30;
inline constexpr uint8_t kSlave = 0x32;
inline constexpr uint8_t kCount = 0x37;
inline constexpr uint8_t kAddressHigh = 0x38;
inline constexpr uint8_t kAddressLow = 0x39;
inline constexpr uint8_t kAddress = 0x3A;  // register address of byte-addressed transfers, or the byte sent
inline constexpr uint8_t kClock = 0x3F;

// Status bits.
inline constexpr uint8_t kRunning = 0x01;
inline constexpr uint8_t kCompleted = 0x02;
inline constexpr uint8_t kNoAcknowledge = 0x04;
inline constexpr uint8_t kBadCount = 0x40;
inline constexpr uint8_t kFailureBits = 0x7C;

inline constexpr int kMaxCount = 32;

enum Command : uint8_t {
  kByteRead = 0xA0,
  kByteWrite = 0xA1,
  kWordRead = 0xA2,
  kWordWrite = 0xA3,
  kBlockRead = 0xA4,
  kBlockWrite = 0xA5,
  kQuickRead = 0xA6,
  kQuickWrite = 0xA7,
  kReceive = 0xA8,
  kSend = 0xA9,
};

}  // namespace zeb::eciic
