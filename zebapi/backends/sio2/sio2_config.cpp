// SPDX-License-Identifier: MIT
// The type-2 configuration step and its GPIO pins and watchdog. Each operation is one
// configuration-mode session.
#include "backends/sio2/sio2_access.h"
#include "backends/sio2/sio2_backend.h"
#include "backends/superio/base_check.h"
#include "backends/superio/chip_identity.h"
#include "backends/superio/start_record.h"
#include "backends/superio/superio_flags.h"
#include "core/chip_presence.h"

namespace zeb {
namespace {

// Turns a board's wiring into a working chip and then serves its pins and watchdog. sio2_configure
// stores the wiring map and board row in the context, counts the pins, brings up the chip and
// derives the feature flags. Bring-up fills in the two base addresses and the flags telling
// whether the chip gave them. The pin operations resolve set and pin through pin_of: directions go
// through configuration registers, levels through data ports that are usable only once bring-up
// has found the GPIO base.
constexpr uint8_t kGroup7Enable = 0xE9, kGroup7Bit = 0x20;
constexpr uint8_t kGroup8Enable = 0x2C, kGroup8Bit = 0x80;

// Multi-function selection, simple-I/O enable and pull-up of one pin.
void set_up_pin(Sio2Config& cfg, uint8_t code) {
  // The high nibble is the group and the low nibble the bit: code 0x35 is group 3, mask 0x20, and
  // touches registers 0x27, 0xC2 and 0xBA. Group 6 has no step in the 0x25 to 0x29 range. Other
  // groups than 1 to 8 change nothing.
  const int group = code >> 4;
  const uint32_t bit = 1u << (code & 0x0F);
  if (group >= 1 && group <= 6) {
    if (group != 6) {
      cfg.select(kSio2LdnGpio);
      cfg.set_bits(static_cast<uint8_t>(0x24 + group), bit);
    }
    cfg.select(kSio2LdnGpio);
    cfg.set_bits(static_cast<uint8_t>(0xBF + group), bit);
    cfg.set_bits(static_cast<uint8_t>(0xB7 + group), bit);
  } else if (group == 7 || group == 8) {
    // Groups 7 and 8 are enabled as a whole, so the pin's own bit plays no part here, and
    // repeating this for further pins of the group sets the same bit again.
    cfg.select(kSio2LdnMultiFunction);
    cfg.write(kSio2Activation, 0);
    cfg.select(kSio2LdnGpio);
    group == 7 ? cfg.set_bits(kGroup7Enable, kGroup7Bit) : cfg.set_bits(kGroup8Enable, kGroup8Bit);
  }
}

// The board's pins by set, from its wiring alone: a chip that is not there still has the board's header.
void count_pins(BoardContext& c) {
  // The counters are incremented, not assigned, so they must be zero on entry. Entries 0 to 7
  // count for set 1, entries 8 to 15 for set 2.
  for (int e = 0; e < kSio2PinEntries; ++e)
    if (sio2_map(c).sio_pin_code[e] < kSio2NoPin) ++c.gpio_layout[e < 8 ? 1 : 2];
  // Element 0 is the highest set in use, so a board with pins only in set 2 still reports 2.
  c.gpio_layout[0] = c.gpio_layout[2] > 0 ? 2 : c.gpio_layout[1] > 0 ? 1 : 0;
}

void set_up_pins(const BoardContext& c, Sio2Config& cfg) {
  for (int e = 0; e < kSio2PinEntries; ++e)
    if (sio2_map(c).sio_pin_code[e] < kSio2NoPin) set_up_pin(cfg, sio2_map(c).sio_pin_code[e]);
}

// Reads gpio_layout[0], so count_pins must have run. One non-zero voltage register is enough to
// report voltages.
SuperIoFeatures features(const BoardContext& c) {
  const Sio2Map& m = sio2_map(c);
  bool voltage = false;
  for (uint8_t r : m.volt_reg) voltage = voltage || r != 0;
  return {c.gpio_layout[0] > 0, m.fan_present[0] != 0 || m.fan_present[1] != 0, voltage, m.temp_enable == 1,
          m.cpu_temp_enable == 1};
}

// Entry e of a pin: set 1 holds entries 0..7, any other set 8..15. Null for an entry without registers.
struct Pin {
  bool wired;
  uint8_t sel_reg;
  uint16_t data_port;
  uint32_t mask;
};

// Pins count from 1: set 2, pin 3 gives entry 10. The range check comes first because the pin
// forms the array index. The {} result has wired false, which callers must test before using the
// other fields.
Pin pin_of(const BoardContext& c, int32_t set, uint32_t pin) {
  if (pin < 1 || pin > 8) return {};
  const int e = set == 1 ? static_cast<int>(pin) - 1 : static_cast<int>(pin) + 7;
  const Sio2Map& m = sio2_map(c);
  if (m.sio_pin_code[e] >= kSio2NoPin || m.pin_sel_reg[e] == 0) return {};
  return {true, m.pin_sel_reg[e], static_cast<uint16_t>(m.gpio_base + m.pin_data_off[e]), m.sio_pin_mask[e]};
}

// The battery input (where the board measures it) and every ADC channel are switched on at start-up.
void enable_measurements(const BoardContext& c) {
  Sio2Monitor hwm(c);
  // The battery enable is read and written back so that the register's other bits survive.
  if (sio2_map(c).volt_reg[6] != 0)
    hwm.write(kSio2BatteryEnable, hwm.read(kSio2BatteryEnable) | kSio2BatteryEnableBit);
  hwm.write(kSio2AdcEnable, 0xFF);
}

}  // namespace

void sio2_configure(BoardContext& c) { sio2_configure_with(c, sio2_board(c.board_id)); }

void sio2_configure_with(BoardContext& c, const Sio2Board* board) {
  start_superio_record(c);
  // The whole map is replaced, bases included; bring-up has to supply those afterwards. The board
  // pointer must also be stored before bring-up, which takes the preparation step from it.
  sio2_map(c) = sio2_wiring(c.variant, board);
  sio2_state(c).board = board;
  if (board != nullptr && board->avail_smbus >= 0) c.avail_smbus = board->avail_smbus;
  count_pins(c);
  bring_up_chip(c);
  set_secondary_flags(c, features(c));
}

int32_t sio2_bring_up_chip(BoardContext& c) {
  // Both flags are cleared first, so an early return on a failed identity check leaves no earlier
  // answer in force.
  sio2_state(c).gpio_answers = false;
  c.monitor_answers = false;
  {
    Sio2Config cfg;
    if (const int32_t status = judge_chip_identity(cfg); status != NOERROR) return status;
  }
  const Sio2Board* board = sio2_state(c).board;
  // The preparation has to precede set_up_pins; a zero mask means the board has none.
  if (board != nullptr && board->preparation.set_mask != 0) {
    Sio2Config cfg;
    cfg.select(board->preparation.ldn);
    cfg.set_bits(board->preparation.reg, board->preparation.set_mask);
  }
  {
    Sio2Config cfg;
    set_up_pins(c, cfg);
    const ChipBase gpio = read_chip_base(cfg, kSio2LdnGpio, kSio2GpioBaseHigh, kSio2GpioBaseLow);
    sio2_map(c).gpio_base = gpio.base;
    sio2_state(c).gpio_answers = gpio.answers;
    const ChipBase monitor = read_chip_base(cfg, kSio2LdnMonitor, kSio2MonitorBaseHigh, kSio2MonitorBaseLow);
    sio2_map(c).hwm_base = monitor.base;
    c.monitor_answers = monitor.answers;
    if (c.variant != 4) {
      cfg.select(kSio2LdnGpio);
      cfg.clear_bits(kSio2PortSelect, 0x01);
    }
  }
  // Runs last because the monitor's base and answer flag are in the context only now.
  enable_measurements(c);
  return NOERROR;
}

// Direction lives in a configuration register, so this works without the GPIO base. An unwired pin
// is accepted and ignored.
int32_t sio2_gpio_pin_direction(BoardContext& c, int32_t set, uint32_t pin, uint8_t input) {
  const Pin p = pin_of(c, set, pin);
  if (!p.wired) return NOERROR;
  Sio2Config cfg;
  cfg.select(kSio2LdnGpio);
  // The chip's select bit means output.
  input != 0 ? cfg.clear_bits(p.sel_reg, p.mask) : cfg.set_bits(p.sel_reg, p.mask);
  return NOERROR;
}

int32_t sio2_gpio_read_pin_direction(BoardContext& c, int32_t set, uint32_t pin, uint8_t* input) {
  *input = 0;
  // An unwired pin keeps the preset 0, which reads as output, and still returns NOERROR.
  const Pin p = pin_of(c, set, pin);
  if (!p.wired) return NOERROR;
  Sio2Config cfg;
  cfg.select(kSio2LdnGpio);
  *input = (cfg.read(p.sel_reg) & p.mask) == 0 ? 1 : 0;
  return NOERROR;
}

int32_t sio2_gpio_read_direction(BoardContext& c, int32_t set, uint8_t* mask) {
  *mask = 0;
  // Pin p lands in bit p - 1: pins 1 and 3 as inputs give 0x05.
  for (uint32_t p = 1; p <= 8; ++p) {
    uint8_t bit = 0;
    sio2_gpio_read_pin_direction(c, set, p, &bit);
    *mask |= static_cast<uint8_t>(bit << (p - 1));
  }
  return NOERROR;
}

int32_t sio2_gpio_read_pin(BoardContext& c, int32_t set, uint32_t pin, uint8_t* high) {
  *high = 0;
  const Pin p = pin_of(c, set, pin);
  if (!p.wired) return NOERROR;
  // Tested after the wiring, so an unwired pin reads low without error even where the chip gave no
  // base.
  if (!sio2_state(c).gpio_answers) return READ_ERROR;
  Sio2Config cfg;
  cfg.select(kSio2LdnGpio);
  *high = (sio2_port_read(p.data_port) & p.mask) != 0 ? 1 : 0;
  return NOERROR;
}

int32_t sio2_gpio_read(BoardContext& c, int32_t set, uint8_t* mask) {
  *mask = 0;
  for (uint32_t p = 1; p <= 8; ++p) {
    uint8_t bit = 0;
    const int32_t status = sio2_gpio_read_pin(c, set, p, &bit);
    // Without a GPIO base the first wired pin ends the loop, and the mask is still 0 then.
    if (status != NOERROR) return status;
    *mask |= static_cast<uint8_t>(bit << (p - 1));
  }
  return NOERROR;
}

int32_t sio2_gpio_write_pin(BoardContext& c, int32_t set, uint32_t pin, uint8_t high) {
  const Pin p = pin_of(c, set, pin);
  if (!p.wired) return NOERROR;
  if (!sio2_state(c).gpio_answers) return READ_ERROR;
  Sio2Config cfg;
  cfg.select(kSio2LdnGpio);
  // The port holds the whole group, so the other pins' bits are read and written back unchanged.
  const uint8_t v = sio2_port_read(p.data_port);
  sio2_port_write(p.data_port, static_cast<uint8_t>(high != 0 ? v | p.mask : v & ~p.mask));
  return NOERROR;
}

int32_t sio2_wdt_trigger(BoardContext& c) {
  Sio2Config cfg;
  cfg.select(kSio2WdtLdn);
  // Unit 0 writes 0xC0, any other unit 0x40. The unit goes in before the count, so the count is
  // loaded with its unit already chosen. A time-out of 0 writes the same count as
  // sio2_wdt_disable.
  cfg.write(kSio2WdtControl,
            c.wdt_unit == 0 ? kSio2WdtBase : static_cast<uint8_t>(kSio2WdtBase & ~kSio2WdtSeconds));
  cfg.write(kSio2WdtCount, c.wdt_timeout);
  return NOERROR;
}

int32_t sio2_wdt_disable(BoardContext&) {
  Sio2Config cfg;
  cfg.select(kSio2WdtLdn);
  cfg.write(kSio2WdtCount, 0);
  return NOERROR;
}

}  // namespace zeb
