// SPDX-License-Identifier: MIT
#include "smbus/expander.h"

#include "smbus/smbus.h"

namespace zeb {
namespace {

constexpr int32_t kExpanderAddress = 0x40;
// A set bit makes the pin an input, a clear bit an output; the masks below all rely on this.
constexpr int32_t kDirection = 0x00;
constexpr int32_t kPort = 0x09;
constexpr int32_t kLatch = 0x0A;
constexpr uint8_t kAllInputs = 0xFF;

int32_t read_reg(int32_t reg, uint8_t& value) { return smbus_byte_data_read(kExpanderAddress, reg, &value); }
int32_t write_reg(int32_t reg, uint8_t value) { return smbus_byte_data_write(kExpanderAddress, reg, value); }

// Pin 1 gives 0x01 and pin 8 gives 0x80. Pin 0 would wrap the shift count, so callers run
// valid_pin first.
uint8_t pin_bit(uint32_t pin) { return static_cast<uint8_t>(1u << (pin - 1)); }

// Entry 0 of gpio_layout is the number of sets and entry n the pin count of set n; the limit of 9
// bounds the index whatever entry 0 says.
bool valid_set(const BoardContext& c, int32_t set) { return set >= 1 && set <= c.gpio_layout[0] && set <= 9; }
bool valid_pin(const BoardContext& c, int32_t set, uint32_t pin) {
  return valid_set(c, set) && pin >= 1 && pin <= static_cast<uint32_t>(c.gpio_layout[set]);
}

int32_t set_direction(BoardContext&, int32_t, uint8_t mask) { return write_reg(kDirection, mask); }

int32_t read_direction(BoardContext&, int32_t, uint8_t* mask) {
  *mask = 0;
  return read_reg(kDirection, *mask);
}

int32_t read_pin_direction(BoardContext& c, int32_t set, uint32_t pin, uint8_t* bit) {
  if (!valid_pin(c, set, pin)) return INVALID_PARAMETER;
  uint8_t d = 0;
  if (int32_t status = read_reg(kDirection, d); status != NOERROR) return status;
  *bit = (d & pin_bit(pin)) != 0 ? 1 : 0;
  return NOERROR;
}

// The closing read of the direction register is what the caller's status reports.
int32_t pin_direction(BoardContext& c, int32_t set, uint32_t pin, uint8_t direction) {
  if (!valid_pin(c, set, pin) || direction > 1) return INVALID_PARAMETER;
  uint8_t d = 0;
  if (int32_t status = read_reg(kDirection, d); status != NOERROR) return status;
  // Changes one bit and keeps the other pins' directions: with d = 0xF0, pin 3 as input gives
  // 0xF4, and as output again 0xF0.
  d = direction == 1 ? (d | pin_bit(pin)) : (d & ~pin_bit(pin));
  if (int32_t status = write_reg(kDirection, d); status != NOERROR) return status;
  return read_reg(kDirection, d);
}

// An input reports the level on it, an output its latched value.
int32_t read_pin(BoardContext& c, int32_t set, uint32_t pin, uint8_t* bit) {
  if (!valid_pin(c, set, pin)) return INVALID_PARAMETER;
  uint8_t d = 0;
  if (int32_t status = read_reg(kDirection, d); status != NOERROR) return status;
  uint8_t v = 0;
  if (int32_t status = read_reg((d & pin_bit(pin)) != 0 ? kPort : kLatch, v); status != NOERROR)
    return status;
  *bit = (v & pin_bit(pin)) != 0 ? 1 : 0;
  return NOERROR;
}

// Merges both sources by direction: d = 0x0F, in = 0x35 and out = 0xA2 give 0x05 | 0xA0 = 0xA5. If
// one of the three reads fails, the mask stays 0.
int32_t read_set(BoardContext& c, int32_t set, uint8_t* mask) {
  if (!valid_set(c, set)) return INVALID_PARAMETER;
  *mask = 0;
  uint8_t d = 0, in = 0, out = 0;
  if (int32_t status = read_reg(kDirection, d); status != NOERROR) return status;
  if (int32_t status = read_reg(kPort, in); status != NOERROR) return status;
  if (int32_t status = read_reg(kLatch, out); status != NOERROR) return status;
  *mask = static_cast<uint8_t>((in & d) | (out & ~d));
  return NOERROR;
}

int32_t write_pin(BoardContext& c, int32_t set, uint32_t pin, uint8_t value) {
  if (!valid_pin(c, set, pin)) return INVALID_PARAMETER;
  uint8_t d = 0;
  if (int32_t status = read_reg(kDirection, d); status != NOERROR) return status;
  if ((d & pin_bit(pin)) != 0) return NOT_READY;  // an input cannot be driven
  uint8_t o = 0;
  if (int32_t status = read_reg(kLatch, o); status != NOERROR) return status;
  // Tested after the direction, so an input pin answers NOT_READY whatever the value.
  if (value > 1) return INVALID_PARAMETER;
  // Starts from the latch, not the pin levels, so the other pins' latched values are written back
  // unchanged.
  o = value == 1 ? (o | pin_bit(pin)) : (o & ~pin_bit(pin));
  return write_reg(kLatch, o);
}

// Output pins take the mask; input pins keep their latch bits for when they turn into outputs.
int32_t write_set(BoardContext& c, int32_t set, uint8_t mask) {
  if (!valid_set(c, set)) return INVALID_PARAMETER;
  uint8_t d = 0;
  if (int32_t status = read_reg(kDirection, d); status != NOERROR) return status;
  // Refused only when no pin is an output; with mixed directions the write goes ahead and the mask
  // bits of input pins are dropped.
  if (d == kAllInputs) return NOT_READY;
  uint8_t o = 0;
  if (int32_t status = read_reg(kLatch, o); status != NOERROR) return status;
  // With d = 0x0F, o = 0x3C and mask = 0x5A this writes 0x0C | 0x50 = 0x5C.
  return write_reg(kLatch, static_cast<uint8_t>((o & d) | (mask & ~d)));
}

}  // namespace

// Filled by position: set_direction and write_set share a signature, as do other pairs here, so a
// swapped entry would still compile.
const GpioOps kExpanderGpioOps = {set_direction, read_direction,     read_set, write_set,
                                  pin_direction, read_pin_direction, read_pin, write_pin};

}  // namespace zeb
