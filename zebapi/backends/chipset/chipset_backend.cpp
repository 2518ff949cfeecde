// SPDX-License-Identifier: MIT
// The chipset back-end: configuration, watchdog and the two kinds of chipset GPIO.
#include "backends/chipset/chipset_backend.h"

#include <cstring>

#include "access/primitives.h"
#include "backends/chipset/chipset_chip.h"
#include "smbus/smbus_controller.h"

namespace zeb {
namespace {

// Drives the chipset watchdog through I/O ports and GPIO pins through physical memory.
// chipset_configure has to run first: by variant and board it fills the context's map with the
// addresses found and notes whether the watchdog and the port answer. The other operations build
// their addresses from that map and refuse when the device did not answer. On the port board they
// also share port_mode, a cached copy of the direction register. Whole-set GPIO calls on pads go
// through the single-pin ones.
constexpr int32_t kWatchdogVariant = 1;
constexpr int32_t kPadVariant = 11;
constexpr int32_t kEcI2cVariant = 17;
constexpr int32_t kEcI2cBoard = 74;

// The delay is loaded afresh for each pause, so a changed setting takes effect from the next
// access.
void pause() { io_wait(state().delays[kChipset4].load(std::memory_order_relaxed)); }

// No bus term, so the function is taken to be on bus 0: device 31, function 3 gives 31 * 8 + 3 =
// 251.
uint32_t pci_function(const SmbusController& smb) { return smb.smb_pci_dev * 8u + smb.smb_pci_fn; }

// --- Watchdog: every register write needs the unlock pair right before it ---

void unlock(uint16_t base) {
  io_write_byte(static_cast<uint16_t>(base + kChipsetWdtReload), kChipsetUnlock1);
  pause();
  io_write_byte(static_cast<uint16_t>(base + kChipsetWdtReload), kChipsetUnlock2);
  pause();
}

void write_byte(uint16_t base, uint16_t reg, uint8_t v) {
  unlock(base);
  io_write_byte(static_cast<uint16_t>(base + reg), v);
  pause();
}

void write_word(uint16_t base, uint16_t reg, uint16_t v) {
  unlock(base);
  io_write_word(static_cast<uint16_t>(base + reg), v);
  pause();
}

void write_dword(uint16_t base, uint16_t reg, uint32_t v) {
  unlock(base);
  io_write_dword(static_cast<uint16_t>(base + reg), v);
  pause();
}

// --- Memory ---

uint8_t mem_byte(uint64_t address, uint8_t start) {
  // A failed read returns `start`. refresh_mode passes the cached mode so that a later store_mode
  // does not overwrite the directions with zeros.
  uint8_t v = start;
  mem_read(address, 0, &v, 1);
  pause();
  return v;
}

void mem_put(uint64_t address, uint8_t v) {
  mem_write_byte(address, 0, &v);
  pause();
}

// --- Companion port (board 55) ---

bool port_board(const BoardContext& c) {
  return c.variant == kWatchdogVariant && c.board_id == kChipsetPortBoard;
}
uint64_t port_reg(const BoardContext& c, uint16_t reg) {
  // Widened to 64 bits before adding, so a base near the top of 32 bits cannot wrap.
  return uint64_t{chipset_map(c).port_mmio_base} + reg;
}
// Pin 1 gives 0x01 and pin 8 gives 0x80. Any other pin gives 0, with which the port reads as a low
// input and a level write does nothing.
uint8_t pin_mask(uint32_t pin) { return pin >= 1 && pin <= 8 ? static_cast<uint8_t>(1u << (pin - 1)) : 0; }

void refresh_mode(BoardContext& c) {
  chipset_map(c).port_mode = mem_byte(port_reg(c, kChipsetPortMode), chipset_map(c).port_mode);
}
void store_mode(BoardContext& c) { mem_put(port_reg(c, kChipsetPortMode), chipset_map(c).port_mode); }

// --- Pads (variant 11) ---

struct Pad {
  bool wired;
  uint64_t address;  // of the pad's configuration word
};

Pad pad_of(const BoardContext& c, int32_t set, uint32_t pin) {
  if (set < 1 || set > kChipsetSets || pin < 1 || pin > 8) return {};
  // Entry 0 stays unused because pins count from 1. Set 2, pin 5 is entry 13, offset 0x538, so its
  // word is at 0xD0C50538.
  const int e = (set - 1) * 8 + static_cast<int>(pin);
  // A zero base marks a pin the board does not wire, such as set 1, pin 5.
  if (chipset_map(c).pad_base[e] == 0) return {};
  return {true, uint64_t{chipset_map(c).pad_base[e]} + chipset_map(c).pad_offset[e]};
}

// A failed read gives code 0, which is neither input (1) nor output (2), so callers answer an
// error instead of taking a direction for granted.
uint8_t pad_code(const Pad& p) { return mem_byte(p.address + 1, 0) & kPadCodeMask; }

bool pad_board(const BoardContext& c) { return c.variant == kPadVariant; }

void configure_watchdog(BoardContext& c) {
  // Set whether or not a base is found; without one, trigger and disable answer READ_ERROR.
  c.avail_wdt = 1;
  uint16_t base = 0;
  const bool read = pci_read_config(pci_function(found_controller(c)), kChipsetWdtBaseReg, &base, 2) != 0;
  chipset_map(c).wdt_base = base;
  chipset_state(c).wdt_answers = read && base != 0 && base != 0xFFFF;
  const uint8_t range[4] = {1, 255, 1, 10};
  std::memcpy(c.wdt_range, range, sizeof range);
  if (c.board_id != kChipsetPortBoard) return;
  c.avail_gpio = 1;
  uint32_t bar = 0;
  const bool bar_read = pci_read_config(kChipsetPortFunction, kChipsetPortBarReg, &bar, 4) != 0;
  chipset_map(c).port_mmio_base = bar;
  // The low four bits of a memory BAR are flags, so they are left out of the zero test: 0x00000008
  // counts as no base.
  chipset_state(c).port_answers = bar_read && (bar & ~0xFu) != 0 && bar != 0xFFFFFFFFu;
  if (chipset_state(c).port_answers) refresh_mode(c);
  c.gpio_layout[0] = 1;
  c.gpio_layout[1] = 8;
}

void configure_pads(BoardContext& c) {
  if (c.board_id != kChipsetPadBoard) return;
  c.avail_gpio = 1;
  // Two sets, of four and five pins, matching kChipsetPads. each_pin takes its pin counts from
  // here.
  c.gpio_layout[0] = 2;
  c.gpio_layout[1] = 4;
  c.gpio_layout[2] = 5;
  for (const ChipsetPad& p : kChipsetPads) {
    const int e = (p.set - 1) * 8 + p.pin;
    chipset_map(c).pad_base[e] = kChipsetPadBase;
    chipset_map(c).pad_offset[e] = p.offset;
    mem_put(uint64_t{kChipsetPadBase} + p.offset + 3, kPadByte3Value);
  }
}

template <class PinOp>
int32_t each_pin(BoardContext& c, int32_t set, PinOp op) {
  // A set outside 1 to 9, or one without pins in the layout, gives a count of 0: nothing runs and
  // the answer is still NOERROR.
  const int32_t count = set >= 1 && set <= 9 ? c.gpio_layout[set] : 0;
  for (int32_t p = 1; p <= count; ++p) op(static_cast<uint32_t>(p));
  return NOERROR;
}

}  // namespace

void chipset_configure(BoardContext& c) {
  c.avail_gpio = c.avail_wdt = c.avail_fan = c.avail_voltage = c.avail_temperature = c.avail_cpu_temperature =
      0;
  std::memset(c.gpio_layout, 0, sizeof c.gpio_layout);
  // Copied before the map is cleared, since port_mode has to outlive the reset.
  const ChipsetMap kept = chipset_map(c);
  chipset_map(c) = {};
  chipset_map(c).port_mode = kept.port_mode;  // a failed read keeps the cached mode
  if (c.variant == kWatchdogVariant) configure_watchdog(c);
  if (c.variant == kPadVariant) configure_pads(c);
  if (c.variant == kEcI2cVariant && c.board_id == kEcI2cBoard) c.avail_ec_i2c = 1;
}

bool chipset_preload(int32_t unit, uint8_t timeout, uint32_t* preload) {
  // One tick less than the time-out is stored: 60 seconds and 1 minute both give 60420 ticks and a
  // preload of 60419. All 255 second values fit; minutes fit up to 17 (1027139), while 18 would
  // need 1087559.
  const uint64_t ticks = uint64_t{unit == 1 ? kChipsetTicksPerMinute : kChipsetTicksPerSecond} * timeout;
  // The zero test comes first because ticks - 1 would wrap around for a time-out of 0.
  if (ticks == 0 || ticks - 1 > kChipsetPreloadMax) return false;
  *preload = static_cast<uint32_t>(ticks - 1);
  return true;
}

// The preload goes to the hardware in one 32-bit write: the register holds 20 bits, and a 16-bit
// write would cut every time-out above about 65 seconds short.
int32_t chipset_wdt_trigger(BoardContext& c) {
  const uint16_t base = chipset_map(c).wdt_base;
  uint32_t preload = 0;
  // Checked before the hardware, so an unusable time-out is reported as such even when the
  // watchdog does not answer.
  if (!chipset_preload(c.wdt_unit, c.wdt_timeout, &preload)) return INVALID_PARAMETER;
  if (!chipset_state(c).wdt_answers) return READ_ERROR;
  write_word(base, kChipsetWdtConfig, kChipsetWdtConfigValue);
  write_word(base, kChipsetWdtPreload1, 0);
  write_dword(base, kChipsetWdtPreload2, preload);
  // Enabled last, so a stopped timer does not start before its new preload is in place.
  write_byte(base, kChipsetWdtLock, kChipsetWdtEnable);
  return NOERROR;
}

int32_t chipset_wdt_disable(BoardContext& c) {
  if (!chipset_state(c).wdt_answers) return READ_ERROR;
  write_byte(chipset_map(c).wdt_base, kChipsetWdtLock, 0);
  return NOERROR;
}

int32_t chipset_gpio_pin_direction(BoardContext& c, int32_t set, uint32_t pin, uint8_t input) {
  if (port_board(c)) {
    if (!chipset_state(c).port_answers) return READ_ERROR;
    const uint8_t m = pin_mask(pin);
    // Changes one bit of the cached mode, where set means output, and store_mode then writes all
    // eight. With mode 0x01, making pin 3 an output gives 0x05.
    chipset_map(c).port_mode = input != 0 ? (chipset_map(c).port_mode & ~m) : (chipset_map(c).port_mode | m);
    store_mode(c);
    return NOERROR;
  }
  if (!pad_board(c)) return NOERROR;
  const Pad p = pad_of(c, set, pin);
  if (!p.wired || input > 1) return INVALID_PARAMETER;
  const uint8_t g = mem_byte(p.address + 1, 0);
  // Also stops a failed read, which gives 0, from being written back over the upper six bits.
  if ((g & kPadCodeMask) != kPadInput && (g & kPadCodeMask) != kPadOutput) return READ_ERROR;
  // Only the two code bits change: 0x41 (input) becomes 0x42 (output).
  mem_put(p.address + 1, static_cast<uint8_t>((g & ~kPadCodeMask) | (input != 0 ? kPadInput : kPadOutput)));
  return NOERROR;
}

int32_t chipset_gpio_read_pin_direction(BoardContext& c, int32_t set, uint32_t pin, uint8_t* input) {
  if (port_board(c)) {
    if (!chipset_state(c).port_answers) return READ_ERROR;
    refresh_mode(c);
    *input = (chipset_map(c).port_mode & pin_mask(pin)) == 0 ? 1 : 0;
    return NOERROR;
  }
  if (!pad_board(c)) return NOERROR;
  const Pad p = pad_of(c, set, pin);
  if (!p.wired) return INVALID_PARAMETER;
  const uint8_t code = pad_code(p);
  if (code != kPadInput && code != kPadOutput) return READ_ERROR;
  *input = code == kPadInput ? 1 : 0;
  return NOERROR;
}

int32_t chipset_gpio_read_pin(BoardContext& c, int32_t set, uint32_t pin, uint8_t* high) {
  if (port_board(c)) {
    if (!chipset_state(c).port_answers) return READ_ERROR;
    const uint8_t m = pin_mask(pin);
    // An output pin is read back from the output register, an input pin from the input register.
    // The cached mode decides; it is not read again here.
    const uint16_t reg = (chipset_map(c).port_mode & m) != 0 ? kChipsetPortOutput : kChipsetPortInput;
    *high = (mem_byte(port_reg(c, reg), 0) & m) != 0 ? 1 : 0;
    return NOERROR;
  }
  if (!pad_board(c)) return NOERROR;
  const Pad p = pad_of(c, set, pin);
  if (!p.wired) return INVALID_PARAMETER;
  const uint8_t code = pad_code(p);
  const uint8_t state_byte = mem_byte(p.address, 0);
  if (code == kPadInput)
    *high = (state_byte & kPadInputState) != 0 ? 1 : 0;
  else if (code == kPadOutput)
    *high = state_byte & kPadOutputState;
  else
    return READ_ERROR;
  return NOERROR;
}

int32_t chipset_gpio_write_pin(BoardContext& c, int32_t set, uint32_t pin, uint8_t high) {
  if (port_board(c)) {
    if (!chipset_state(c).port_answers) return READ_ERROR;
    const uint8_t m = pin_mask(pin);
    if ((chipset_map(c).port_mode & m) == 0) return NOERROR;  // an input pin is left alone
    const uint8_t v = mem_byte(port_reg(c, kChipsetPortOutput), 0);
    mem_put(port_reg(c, kChipsetPortOutput), static_cast<uint8_t>(high != 0 ? v | m : v & ~m));
    return NOERROR;
  }
  if (!pad_board(c)) return NOERROR;
  const Pad p = pad_of(c, set, pin);
  if (!p.wired || high > 1) return INVALID_PARAMETER;
  const uint8_t code = pad_code(p);
  // An input pad gives NOT_READY, which a direction change can cure. An unknown code, or a failed
  // read of it, gives WRITE_ERROR.
  if (code == kPadInput) return NOT_READY;
  if (code != kPadOutput) return WRITE_ERROR;
  // Replaces the whole of byte 0 without reading it; the check on `high` above keeps the value to
  // bit 0.
  mem_put(p.address, high);
  return NOERROR;
}

int32_t chipset_gpio_set_direction(BoardContext& c, int32_t set, uint8_t mask) {
  if (port_board(c)) {
    if (!chipset_state(c).port_answers) return READ_ERROR;
    // The mask has 1 for input and the register 1 for output, hence the inversion: mask 0x0F
    // stores 0xF0. The port has one set, so `set` is not looked at.
    chipset_map(c).port_mode = static_cast<uint8_t>(~mask);
    store_mode(c);
    return NOERROR;
  }
  return each_pin(c, set, [&](uint32_t p) { chipset_gpio_pin_direction(c, set, p, (mask >> (p - 1)) & 1); });
}

int32_t chipset_gpio_read_direction(BoardContext& c, int32_t set, uint8_t* mask) {
  if (port_board(c)) {
    if (!chipset_state(c).port_answers) return READ_ERROR;
    refresh_mode(c);
    *mask = static_cast<uint8_t>(~chipset_map(c).port_mode);
    return NOERROR;
  }
  *mask = 0;
  return each_pin(c, set, [&](uint32_t p) {
    // Starts at 0, so a pin whose read fails shows as an output in the mask; its status is
    // dropped.
    uint8_t bit = 0;
    chipset_gpio_read_pin_direction(c, set, p, &bit);
    *mask |= static_cast<uint8_t>((bit & 1) << (p - 1));
  });
}

int32_t chipset_gpio_read(BoardContext& c, int32_t set, uint8_t* mask) {
  if (port_board(c)) {
    if (!chipset_state(c).port_answers) return READ_ERROR;
    *mask = 0;
    // Pin by pin, because inputs and outputs are read from different registers.
    for (uint32_t p = 1; p <= 8; ++p) {
      uint8_t bit = 0;
      chipset_gpio_read_pin(c, set, p, &bit);
      *mask |= static_cast<uint8_t>(bit << (p - 1));
    }
    return NOERROR;
  }
  *mask = 0;
  return each_pin(c, set, [&](uint32_t p) {
    uint8_t bit = 0;
    chipset_gpio_read_pin(c, set, p, &bit);
    *mask |= static_cast<uint8_t>((bit & 1) << (p - 1));
  });
}

}  // namespace zeb
