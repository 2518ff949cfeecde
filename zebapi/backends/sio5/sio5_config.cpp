// SPDX-License-Identifier: MIT
// The type-5 configuration step, GPIO ports and watchdog. Each operation is one configuration-mode
// session at the port the board's step chose.
#include "backends/sio5/sio5_access.h"
#include "backends/sio5/sio5_backend.h"
#include "backends/superio/base_check.h"
#include "backends/superio/chip_identity.h"
#include "backends/superio/start_record.h"
#include "backends/superio/superio_flags.h"
#include "core/chip_presence.h"

namespace zeb {
namespace {

// Runs the type-5 chip's configuration, GPIO and watchdog through Sio5Config sessions. Configuring
// copies the board's wiring into the context; bringing the chip up then chooses the port, judges
// the chip's identity, writes the board's preparation and, without a fixed base, asks the chip for
// its monitor base. A GPIO call turns set and pin into a register and mask through pin_of and
// reads or changes that one bit. The port is process-wide state shared by all contexts, so
// find_port has to run before the sessions that rely on it.
uint8_t& port() { return sio5_config_port(); }

void read_monitor_port(BoardContext& c, Sio5Config& cfg) {
  // hwm_base is written even when the base is unusable: a base of 0 gives 5, so monitor_answers
  // decides whether the port may be used. A base of 0x290 gives 0x295.
  const ChipBase monitor = read_chip_base(cfg, kSio5LdnMonitor, kSio5BaseHigh, kSio5BaseLow);
  c.monitor_answers = monitor.answers;
  sio5_map(c).hwm_base = static_cast<uint16_t>(monitor.base + kSio5MonitorPortOffset);
}

void detect_port() {
  port() = kSio5Port4E;
  Sio5Config cfg;
  // Anything but the exact answer 0x02 selects 0x2E, which is not probed here; the identity check
  // in the bring-up judges it.
  if (cfg.read(kSio5BaseHigh) != kSio5ChipAnswer) port() = kSio5Port2E;
}

// Board data that knows the chip may answer at either port: 0x4E unless the monitor device reads
// absent there; when it does, the chip is at 0x2E and its monitor base is read there.
void detect_port_and_base(BoardContext& c) {
  port() = kSio5Port4E;
  Sio5Config cfg;
  cfg.select(kSio5LdnMonitor);
  // Returning here leaves hwm_base as it was, so a board without a fixed base has it read at the
  // end of the bring-up.
  if (cfg.read(kSio5BaseHigh) != kSio5Absent) return;
  port() = kSio5Port2E;
  // The session was opened for 0x4E. It has to follow the new port and enter configuration mode
  // again before the monitor base can be read at 0x2E.
  cfg.follow_port();
  cfg.leave();
  cfg.enter();
  read_monitor_port(c, cfg);
}

// What the board data says without asking the chip: a fixed monitor base, the GPIO sets.
void apply_board_data(BoardContext& c, const Sio5Board& b) {
  if (b.hwm_base != 0) sio5_map(c).hwm_base = b.hwm_base;
  if (b.avail_gpio >= 0) c.avail_gpio = b.avail_gpio;
  // Entry 0 holds the number of sets and entries 1 to 9 their pins, hence the bound of 10. Two
  // sets give 2, 8, 8 and zeros after them.
  for (int s = 1; s <= b.sets && s < 10; ++s) c.gpio_layout[s] = 8;
  c.gpio_layout[0] = b.sets;
}

void find_port(BoardContext& c, const Sio5Board& b) {
  switch (b.port) {
    case Sio5Port::kFixed4E: port() = kSio5Port4E; break;
    case Sio5Port::kDetect: detect_port(); break;
    case Sio5Port::kDetectBase: detect_port_and_base(c); break;
    // The port stays as the last configuration in this process left it, or 0x2E if none has set
    // it.
    case Sio5Port::kKeep: break;
  }
}

void prepare_chip(const Sio5Board& b) {
  if (!b.watchdog_preparation && b.gpio_write_count == 0) return;
  Sio5Config cfg;
  if (b.watchdog_preparation) {
    cfg.select(kSio5WdtLdn);
    cfg.write(kSio5Activation, kSio5WdtActMask);
    // 0x11 has neither the enable bit 0x20 nor the minutes bit 0x08, so this step does not start
    // the watchdog.
    cfg.write(kSio5WdtMode, kSio5WdtPrepValue);
    cfg.write(kSio5WdtPrepReg, kSio5WdtPrepValue);
  }
  if (b.gpio_write_count > 0) {
    cfg.select(kSio5LdnGpio);
    for (int i = 0; i < b.gpio_write_count; ++i) cfg.write(b.gpio_writes[i].reg, b.gpio_writes[i].value);
  }
}

// A register number of 0 means the channel is not wired; one wired channel is enough to offer the
// feature.
SuperIoFeatures features(const BoardContext& c) {
  const Sio5Map& m = sio5_map(c);
  bool voltage = false, temperature = false;
  for (uint8_t r : m.volt_reg) voltage = voltage || r != 0;
  for (uint8_t r : m.temp_reg) temperature = temperature || r != 0;
  return {c.gpio_layout[0] > 0, m.fan_present[0] != 0 || m.fan_present[1] != 0, voltage, temperature,
          m.cpu_temp_enable != 0};
}

struct Pin {
  bool wired;  // false: no registers; reads give 0, writes do nothing
  uint8_t reg, mask;
};

// Set 2, pin 3 is entry 10; a code of 34 there means port 3, bit 4, so register 0xC0 and mask
// 0x10. kSio5NoPin gives port 25 and so falls out as unwired, like a set or pin out of range.
Pin pin_of(const BoardContext& c, int32_t set, uint32_t pin) {
  if (set < 1 || set > kSio5Sets || pin < 1 || pin > 8) return {};
  const uint8_t code = sio5_map(c).gpio_pin[(set - 1) * 8 + (pin - 1)];
  const int p = sio5_port_of(code);
  if (p >= kSio5Ports) return {};
  return {true, kSio5PortReg[p], static_cast<uint8_t>(1u << sio5_bit_of(code))};
}

// clear_means_one turns the output-enable bit into the caller's "input" flag: a set bit is an
// output and gives 0, a clear one gives 1.
int32_t read_bit(const Pin& p, uint8_t reg, bool clear_means_one, uint8_t* out) {
  *out = 0;
  if (!p.wired) return NOERROR;
  Sio5Config cfg;
  cfg.select(kSio5LdnGpio);
  const bool set = (cfg.read(reg) & p.mask) != 0;
  *out = set != clear_means_one ? 1 : 0;
  return NOERROR;
}

int32_t write_bit(const Pin& p, uint8_t reg, bool on) {
  if (!p.wired) return NOERROR;
  Sio5Config cfg;
  cfg.select(kSio5LdnGpio);
  // One register holds the bits of a whole port, so the change is confined to this pin's mask.
  on ? cfg.set_bits(reg, p.mask) : cfg.clear_bits(reg, p.mask);
  return NOERROR;
}

// A set outside 1 to 9 counts no pins, so the whole-set functions below do nothing for it and
// return NOERROR.
uint32_t pins_in(const BoardContext& c, int32_t set) {
  return set >= 1 && set <= 9 ? static_cast<uint32_t>(c.gpio_layout[set]) : 0;
}

}  // namespace

void sio5_configure(BoardContext& c) { sio5_configure_with(c, sio5_board(c.board_id)); }

// The order matters: the start record zeroes gpio_layout before the board data fills it, the board
// must be in the state before the bring-up looks for it there, and the flags are derived last from
// the finished map and layout.
void sio5_configure_with(BoardContext& c, const Sio5Board* board) {
  start_superio_record(c);
  sio5_map(c) = sio5_wiring(board);
  sio5_state(c).board = board;
  if (board != nullptr) apply_board_data(c, *board);
  bring_up_chip(c);
  set_secondary_flags(c, features(c));
}

int32_t sio5_bring_up_chip(BoardContext& c) {
  const Sio5Board* board = sio5_state(c).board;
  // Starting again from the wiring drops a base read from the chip in an earlier bring-up, so that
  // it is asked anew.
  sio5_map(c).hwm_base = sio5_wiring(board).hwm_base;  // the board's fixed base, or 0: the chip's
  c.monitor_answers = true;
  if (board != nullptr) find_port(c, *board);
  {
    Sio5Config cfg;
    // Judged before prepare_chip, so no preparation value is written to a chip that gave no
    // identity.
    if (const int32_t status = judge_chip_identity(cfg); status != NOERROR) {
      c.monitor_answers = false;
      return status;
    }
  }
  if (board != nullptr) prepare_chip(*board);
  if (sio5_map(c).hwm_base == 0) {
    Sio5Config cfg;
    read_monitor_port(c, cfg);
  }
  return NOERROR;
}

// The output-enable bit is set for an output.
int32_t sio5_gpio_pin_direction(BoardContext& c, int32_t set, uint32_t pin, uint8_t input) {
  const Pin p = pin_of(c, set, pin);
  return write_bit(p, p.reg, input == 0);
}

int32_t sio5_gpio_read_pin_direction(BoardContext& c, int32_t set, uint32_t pin, uint8_t* input) {
  const Pin p = pin_of(c, set, pin);
  return read_bit(p, p.reg, true, input);
}

int32_t sio5_gpio_read_pin(BoardContext& c, int32_t set, uint32_t pin, uint8_t* high) {
  const Pin p = pin_of(c, set, pin);
  // Reads the pin status register, so an output pin reports its level there and not the output
  // data bit.
  return read_bit(p, static_cast<uint8_t>(p.reg + 2), false, high);
}

int32_t sio5_gpio_write_pin(BoardContext& c, int32_t set, uint32_t pin, uint8_t high) {
  const Pin p = pin_of(c, set, pin);
  return write_bit(p, static_cast<uint8_t>(p.reg + 1), high != 0);
}

// Bit 0 of the mask is pin 1, and a set bit makes an input: 0x05 makes pins 1 and 3 inputs and the
// set's other pins outputs. A failure stops the loop with the earlier pins already changed.
int32_t sio5_gpio_set_direction(BoardContext& c, int32_t set, uint8_t mask) {
  for (uint32_t p = 1; p <= pins_in(c, set); ++p)
    if (int32_t s = sio5_gpio_pin_direction(c, set, p, (mask >> (p - 1)) & 1); s != NOERROR) return s;
  return NOERROR;
}

// Pins change one after another, each in a session of its own, so the set does not switch as a
// whole.
int32_t sio5_gpio_write(BoardContext& c, int32_t set, uint8_t mask) {
  for (uint32_t p = 1; p <= pins_in(c, set); ++p)
    if (int32_t s = sio5_gpio_write_pin(c, set, p, (mask >> (p - 1)) & 1); s != NOERROR) return s;
  return NOERROR;
}

int32_t sio5_gpio_read(BoardContext& c, int32_t set, uint8_t* mask) {
  *mask = 0;
  for (uint32_t p = 1; p <= pins_in(c, set); ++p) {
    uint8_t bit = 0;
    if (int32_t s = sio5_gpio_read_pin(c, set, p, &bit); s != NOERROR) return s;
    *mask |= static_cast<uint8_t>(bit << (p - 1));
  }
  return NOERROR;
}

int32_t sio5_wdt_trigger(BoardContext& c) {
  Sio5Config cfg;
  cfg.select(kSio5WdtLdn);
  cfg.write(kSio5WdtCount, c.wdt_timeout);
  // The mode register is read back to keep its other bits. From 0x11, minutes give 0x19 and the
  // write 0x39; seconds give 0x31. The count is already loaded when the enable bit goes in.
  uint8_t mode = cfg.read(kSio5WdtMode);
  mode = c.wdt_unit == 1 ? (mode | kSio5WdtMinutes) : (mode & static_cast<uint8_t>(~kSio5WdtMinutes));
  cfg.write(kSio5WdtMode, mode | kSio5WdtEnable);
  return NOERROR;
}

int32_t sio5_wdt_disable(BoardContext&) {
  Sio5Config cfg;
  cfg.select(kSio5WdtLdn);
  // Clears the enable bit alone; count and unit stay in the chip.
  cfg.clear_bits(kSio5WdtMode, kSio5WdtEnable);
  return NOERROR;
}

}  // namespace zeb
