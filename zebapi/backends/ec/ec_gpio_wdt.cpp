// SPDX-License-Identifier: MIT
// EC GPIO and watchdog operations on the current context's register map.
#include "backends/ec/ec_access.h"
#include "backends/ec/ec_backend.h"
#include "zebapi.h"

namespace zeb {
namespace {

// Carries out GPIO and watchdog requests at the register addresses held in the context's EcMap.
// Whole-set calls use one EC RAM byte or, with kSetOpsByPin, loop over the pin functions. Those
// edit one bit of the set's RAM byte or, with kIndirect, use registers of their own inside the EC.
// The watchdog takes its unit and time-out from the context, so both must be in place before
// ec_wdt_trigger.
constexpr int kPins = 8;
constexpr int32_t kMaxGpioVariant = 2;
constexpr uint8_t kModeMask = 0xC0;
constexpr uint8_t kModeDirection1 = 0x80;
constexpr uint8_t kModeDirection0 = 0x40;
constexpr int kWdtAttempts = 10;
constexpr uint8_t kWdtSecondsControl = 1;
constexpr uint8_t kWdtMinutesControl = 3;

bool bad_variant(const BoardContext& c) { return c.variant > kMaxGpioVariant; }
bool by_pin(const BoardContext& c) { return (ec_map(c).ec_access_bits & kSetOpsByPin) != 0; }
bool indirect(const BoardContext& c) { return (ec_map(c).ec_access_bits & kIndirect) != 0; }

// The set's direction or data register in EC RAM, or kAbsent.
int32_t set_register(const BoardContext& c, int32_t set, bool direction) {
  // Sets count from 1. One outside 1 to 8 looks like a register the board lacks, so callers answer
  // NOT_SUPPORT for both.
  if (set < 1 || set > 8) return kAbsent;
  return direction ? ec_map(c).ec_gpio_dir_reg[set - 1] : ec_map(c).ec_gpio_data_reg[set - 1];
}

// Indirect pin registers exist for pins 1 to 8 of set 1.
bool pin_in_range(uint32_t pin) { return pin >= 1 && pin <= kPins; }

int32_t write_set(BoardContext& c, int32_t set, uint8_t mask, bool direction) {
  if (bad_variant(c)) return INVALID_PARAMETER;
  if (by_pin(c)) {
    for (uint32_t p = 1; p <= kPins; ++p) {
      // Pin 1 is bit 0: a mask of 0x05 gives 1 to pins 1 and 3 and 0 to the other six.
      const uint8_t bit = (mask >> (p - 1)) & 1;
      direction ? ec_gpio_pin_direction(c, set, p, bit) : ec_gpio_write_pin(c, set, p, bit);
    }
    return NOERROR;
  }
  const int32_t reg = set_register(c, set, direction);
  if (reg == kAbsent) return NOT_SUPPORT;
  ec_ram_write(c, static_cast<uint8_t>(reg), mask);
  return NOERROR;
}

int32_t read_set(BoardContext& c, int32_t set, uint8_t* mask, bool direction) {
  if (bad_variant(c)) return INVALID_PARAMETER;
  if (by_pin(c)) {
    uint8_t out = 0;
    for (uint32_t p = 1; p <= kPins; ++p) {
      // Cleared on each pass, so a pin function that stores nothing contributes 0 and not the
      // previous pin's bit.
      uint8_t bit = 0;
      direction ? ec_gpio_read_pin_direction(c, set, p, &bit) : ec_gpio_read_pin(c, set, p, &bit);
      // Rebuilds the mask in the same order: pins 1 and 4 set give 0x09.
      out |= static_cast<uint8_t>((bit & 1) << (p - 1));
    }
    *mask = out;
    return NOERROR;
  }
  const int32_t reg = set_register(c, set, direction);
  if (reg == kAbsent) return NOT_SUPPORT;
  *mask = 0;
  *mask = ec_ram_read(c, static_cast<uint8_t>(reg));
  return NOERROR;
}

int32_t read_pin_bit(BoardContext& c, int32_t set, uint32_t pin, uint8_t* bit, bool direction) {
  const int32_t reg = set_register(c, set, direction);
  if (reg == kAbsent) return NOT_SUPPORT;
  *bit = (ec_ram_read(c, static_cast<uint8_t>(reg)) >> ((pin - 1) & 7)) & 1;
  return NOERROR;
}

int32_t write_pin_bit(BoardContext& c, int32_t set, uint32_t pin, uint8_t bit, bool direction) {
  const int32_t reg = set_register(c, set, direction);
  if (reg == kAbsent) return NOT_SUPPORT;
  const auto offset = static_cast<uint8_t>(reg);
  // Pin 3 gives 0x04. The & 7 keeps the shift within a byte for any pin number, so pin 9 wraps to
  // bit 0.
  const auto m = static_cast<uint8_t>(1u << ((pin - 1) & 7));
  const uint8_t v = ec_ram_read(c, offset);
  // The set shares one byte, so the other pins are written back as read: 0x10 with pin 3 set
  // becomes 0x14.
  ec_ram_write(c, offset, bit ? (v | m) : (v & ~m));
  return NOERROR;
}

}  // namespace

int32_t ec_gpio_set_direction(BoardContext& c, int32_t set, uint8_t mask) { return write_set(c, set, mask, true); }
int32_t ec_gpio_write(BoardContext& c, int32_t set, uint8_t mask) { return write_set(c, set, mask, false); }
int32_t ec_gpio_read_direction(BoardContext& c, int32_t set, uint8_t* mask) { return read_set(c, set, mask, true); }
int32_t ec_gpio_read(BoardContext& c, int32_t set, uint8_t* mask) { return read_set(c, set, mask, false); }

int32_t ec_gpio_pin_direction(BoardContext& c, int32_t set, uint32_t pin, uint8_t bit) {
  if (bad_variant(c)) return INVALID_PARAMETER;
  if (!indirect(c)) return write_pin_bit(c, set, pin, bit, true);
  // The indirect path looks only at the pin; set plays no part in choosing the register.
  if (!pin_in_range(pin)) return NOT_SUPPORT;
  const auto ctrl = static_cast<uint16_t>(ec_map(c).ec_gpio_pin_ctrl[pin - 1]);
  const uint8_t m = ec_reg_read(c, ctrl);
  // Exactly one of the two mode bits is set and the low six bits are kept: 0x43 with bit 1 becomes
  // 0x83.
  ec_reg_write(c, ctrl, static_cast<uint8_t>((m & ~kModeMask) | (bit ? kModeDirection1 : kModeDirection0)));
  return NOERROR;
}

int32_t ec_gpio_read_pin_direction(BoardContext& c, int32_t set, uint32_t pin, uint8_t* bit) {
  if (bad_variant(c)) return INVALID_PARAMETER;
  if (!indirect(c)) return read_pin_bit(c, set, pin, bit, true);
  if (!pin_in_range(pin)) return NOT_SUPPORT;
  const uint8_t m = ec_reg_read(c, static_cast<uint16_t>(ec_map(c).ec_gpio_pin_ctrl[pin - 1]));
  // Bit 7 is tested first, so a register with both mode bits set reads as 1. With neither set,
  // *bit keeps the caller's value, so callers should initialise it.
  if (m & kModeDirection1) *bit = 1;
  else if (m & kModeDirection0) *bit = 0;
  return NOERROR;
}

int32_t ec_gpio_read_pin(BoardContext& c, int32_t set, uint32_t pin, uint8_t* bit) {
  if (bad_variant(c)) return INVALID_PARAMETER;
  if (!indirect(c)) return read_pin_bit(c, set, pin, bit, false);
  if (!pin_in_range(pin)) return NOT_SUPPORT;
  const uint8_t d = ec_reg_read(c, static_cast<uint16_t>(ec_map(c).ec_gpio_pin_data[pin - 1]));
  *bit = (d & ec_map(c).ec_gpio_pin_mask[pin - 1]) != 0 ? 1 : 0;
  return NOERROR;
}

// The one GPIO operation without the variant check.
int32_t ec_gpio_write_pin(BoardContext& c, int32_t set, uint32_t pin, uint8_t bit) {
  if (!indirect(c)) return write_pin_bit(c, set, pin, bit, false);
  if (!pin_in_range(pin)) return NOT_SUPPORT;
  const auto data = static_cast<uint16_t>(ec_map(c).ec_gpio_pin_data[pin - 1]);
  const uint8_t mask = ec_map(c).ec_gpio_pin_mask[pin - 1];
  const uint8_t d = ec_reg_read(c, data);
  // Only the bits in the pin's mask change; the rest of the data register is written back as read.
  ec_reg_write(c, data, bit ? (d | mask) : (d & ~mask));
  return NOERROR;
}

int32_t ec_wdt_trigger(BoardContext& c) {
  // Unit 1 counts minutes and any other value seconds, which selects both the count register and
  // the control value.
  const bool minutes = c.wdt_unit == 1;
  const int32_t count_reg = minutes ? ec_map(c).ec_wdt_minutes_reg : ec_map(c).ec_wdt_seconds_reg;
  const uint8_t control = minutes ? kWdtMinutesControl : kWdtSecondsControl;
  for (int attempt = 0; attempt < kWdtAttempts; ++attempt) {
    // The count is written before the control value, so the EC is armed with the new time-out. In
    // minutes with a time-out of 5, that is 5 to the minutes register, then 3 to the control
    // register.
    ec_field_write(c, count_reg, c.wdt_timeout);
    ec_field_write(c, ec_map(c).ec_wdt_ctrl_reg, control);
    // The accessors report no failure, so reading the count back is the only proof that it
    // arrived. A mismatch repeats both writes, up to ten times.
    if (ec_field_read(c, count_reg) == c.wdt_timeout) return NOERROR;
  }
  return WRITE_ERROR;
}

// The control register says whether and in which unit the EC counts; its count registers keep the
// programmed time-out, not what is left of it.
int32_t ec_wdt_state(BoardContext& c, int32_t* armed, int32_t* unit, int32_t* left) {
  // A control value of 3 gives armed 1 and unit 1, a value of 1 gives armed 1 and unit 0. The time
  // left is reported as -1, meaning unknown.
  const uint8_t control = ec_field_read(c, ec_map(c).ec_wdt_ctrl_reg);
  *armed = control != 0 ? 1 : 0;
  *unit = control == kWdtMinutesControl ? 1 : 0;
  *left = -1;
  return NOERROR;
}

int32_t ec_wdt_disable(BoardContext& c) {
  // Control is cleared first, so the counts are not set to zero under a watchdog that is still
  // armed.
  ec_field_write(c, ec_map(c).ec_wdt_ctrl_reg, 0);
  ec_field_write(c, ec_map(c).ec_wdt_seconds_reg, 0);
  ec_field_write(c, ec_map(c).ec_wdt_minutes_reg, 0);
  return NOERROR;
}

}  // namespace zeb
