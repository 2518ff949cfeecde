// SPDX-License-Identifier: MIT
// The type-1 boards' data, one row per board id, and the wiring the configuration step derives from
// the chip defaults, the variant and the row.
#include "backends/sio1/sio1_board_data.h"

#include <cstddef>
#include <initializer_list>
#include <iterator>

#include "backends/sio1/sio1_chip.h"

namespace zeb {
namespace {

// A row names only what the board changes.
class BoardBuilder {
 public:
  // Pins start at 0xF0 and most other fields at kSio1Keep, so a bare row leaves the chip and
  // variant settings standing.
  constexpr explicit BoardBuilder(int32_t id) { d_.board_id = id; }

  // Consecutive pin codes from `first` on pins 1..count of a set.
  constexpr BoardBuilder& set1(uint8_t first, int count = 8) { return run(0, first, count); }
  // Set 2 is entries 8 to 15. set2(0x40, 4) puts 0x40 to 0x43 in entries 8 to 11 and leaves 12 to
  // 15 at 0xF0.
  constexpr BoardBuilder& set2(uint8_t first, int count = 8) { return run(8, first, count); }
  // For pins whose codes do not run on. Entries fill from 0 in pin order, so a list longer than
  // eight would spill into set 2.
  constexpr BoardBuilder& pins(std::initializer_list<uint8_t> codes) {
    int e = 0;
    for (uint8_t c : codes) d_.pin_code[e++] = c;
    return *this;
  }
  constexpr BoardBuilder& port_4e() {
    d_.port_4e = 1;
    return *this;
  }
  // The full address port, used as it is, without adding kSio1MonitorPortOffset. A value other
  // than 0 makes bring-up skip asking the chip for its base.
  constexpr BoardBuilder& hwm_base(uint16_t base) {
    d_.hwm_base = base;
    return *this;
  }
  constexpr BoardBuilder& gpio(int16_t on) {
    d_.avail_gpio = on;
    return *this;
  }
  constexpr BoardBuilder& fans(int16_t on) {
    d_.avail_fan = on;
    return *this;
  }
  constexpr BoardBuilder& no_buses() {
    d_.avail_smbus = 0;
    d_.avail_ec_i2c = 0;
    return *this;
  }
  // Both fields are needed: the flag lets the configuration step activate the backlight device,
  // and the bool makes apply_board fill in the registers that step uses.
  constexpr BoardBuilder& backlight() {
    d_.avail_brightness = 1;
    d_.backlight = true;
    return *this;
  }
  constexpr BoardBuilder& volt_bank(int16_t bank) {
    d_.volt_bank = bank;
    return *this;
  }
  constexpr BoardBuilder& voltage(int ch, int16_t reg, double top = 0, double bottom = 0) {
    d_.volt[ch] = {reg, {top, bottom}};
    return *this;
  }
  constexpr BoardBuilder& battery(int16_t bank, int16_t reg) {
    d_.vbat_bank = bank;
    d_.vbat_reg = reg;
    return *this;
  }
  constexpr BoardBuilder& cpu_temp(int16_t bank, int16_t present) {
    d_.cpu_temp_bank = bank;
    d_.cpu_temp_present = present;
    return *this;
  }
  constexpr BoardBuilder& sys_temp(int16_t reg) {
    d_.sys_temp_reg = reg;
    return *this;
  }
  // Replaces the whole fan entry, so the last call wins. Board 33's fan(1, 0) after
  // modern_monitor() also drops the count pair 0x20/0x21, and fan 1 falls back to the chip default
  // registers.
  constexpr BoardBuilder& fan(int n, int16_t present, int16_t count = kSio1Keep, int16_t low = kSio1Keep) {
    d_.fan[n] = {present, count, low};
    return *this;
  }

  // The inputs most boards of the divisor-mode chips wire, in the voltage bank 0.
  constexpr BoardBuilder& classic_monitor() {
    // Channel 3 is left out because defaults() already gives it register 0x23.
    return voltage(0, 0x20)
        .voltage(1, 0x21)
        .voltage(2, 0x22)
        .voltage(4, 0x24, 30.0, 10.0)
        .battery(5, 0x51)
        .fan(1, 1);
  }
  // The 13-bit chips: voltages in bank 3, fans 0..2 with their count pairs, no fan 4.
  constexpr BoardBuilder& modern_monitor() {
    // Sets the battery to bank 0, register 0x05. Board 53 calls battery(3, 0x07) afterwards to
    // replace that, so such changes must follow this call in a row.
    return volt_bank(3)
        .voltage(0, 0x00)
        .voltage(1, 0x02)
        .voltage(2, 0x03, 10.0, 10.0)
        .voltage(3, 0x04, 39.2, 10.0)
        .voltage(4, 0x01, 110.0, 10.0)
        .battery(0, 0x05)
        .fan(0, 1, 0x22, 0x23)
        .fan(1, 1, 0x20, 0x21)
        .fan(2, 1, 0x24, 0x25)
        .fan(4, 0);
  }

  // Returns a copy, so the finished row does not depend on the temporary builder the chain refers
  // to.
  constexpr operator Sio1Board() const { return d_; }

 private:
  // The caller keeps entry + count within the pin table; a row that overruns it does not compile,
  // as kBoards is built in a constant expression.
  constexpr BoardBuilder& run(int entry, uint8_t first, int count) {
    for (int i = 0; i < count; ++i) d_.pin_code[entry + i] = static_cast<uint8_t>(first + i);
    return *this;
  }

  Sio1Board d_;
};

using B = BoardBuilder;

// The variant headings only group the rows. The variant comes from the caller, and it decides
// which registers a pin code means: 0x50 is a group of variant 2 but has none on variant 4.
constexpr Sio1Board kBoards[] = {
    // Variant 0.
    B(1).set1(0x10).set2(0x20).modern_monitor(),
    B(2).set1(0x10).modern_monitor(),
    B(25).set1(0x30).set2(0x40, 4).modern_monitor(),
    B(29).port_4e().set1(0x50).modern_monitor(),
    B(33).set1(0x10, 6).modern_monitor().fan(1, 0),
    // The battery sits behind the divider of channel 5, read without the enable toggle.
    B(53).set1(0x20).modern_monitor().voltage(5, 0x06, 20.0, 10.0).battery(3, 0x07),
    // Variant 1.
    B(3).pins({0x20, 0x21, 0x24, 0x25, 0x26, 0x27, 0x30, 0x31}).set2(0x60).classic_monitor(),
    B(4).set1(0x30).classic_monitor(),
    // Variant 2.
    B(14).set1(0x10).set2(0x20).classic_monitor(),
    B(15).set1(0x30).set2(0x40).classic_monitor(),
    B(16).set1(0x50).classic_monitor(),
    B(27).set1(0x60).classic_monitor().fan(0, 1),
    // Variant 3.
    B(17).set1(0x10).set2(0x20).classic_monitor(),
    B(18).set1(0x30).classic_monitor(),
    B(26).set1(0x40).classic_monitor(),
    B(41).set1(0x20, 6).classic_monitor(),
    // Variant 4.
    B(19).set1(0x10).classic_monitor(),
    B(20).set1(0x20).set2(0x30).classic_monitor(),
    B(23).pins({0x10, 0x11, 0x12, 0x13, 0x30, 0x31, 0x32, 0x33}).classic_monitor(),
    B(28).set1(0x30).classic_monitor().fans(0),
    // Variant 5.
    B(30).set1(0x00).set2(0x10).modern_monitor(),
    B(31).set1(0x30).modern_monitor(),
    B(32).set1(0x40).modern_monitor(),
    B(37).set1(0x50).modern_monitor(),
    // One set on group 2 (pin 1 is bit 4); the backlight pulse pins are bits 4 and 3 of group 6.
    B(38)
        .pins({0x24, 0x25, 0x26, 0x27, 0x20, 0x21, 0x22, 0x23})
        .hwm_base(0x0295)
        .no_buses()
        .backlight()
        .volt_bank(3)
        .voltage(0, 0x00)
        .voltage(2, 0x03, 10.0, 10.0)
        .voltage(3, 0x04, 39.2, 10.0)
        .voltage(4, 0x01, 110.0, 10.0)
        .battery(0, 0x05)
        .fan(0, 1, 0x22, 0x23)
        .fan(1, 1, 0x20, 0x21)
        .fan(2, 1, 0x24, 0x25),
    B(40).set1(0x60).modern_monitor(),
    B(42).set1(0x70).modern_monitor(),
    B(43).port_4e().set1(0x00).modern_monitor(),
    B(44).set1(0x10).set2(0x20, 4).modern_monitor().no_buses(),
    // GPIO of these comes from the SMBus expander.
    B(101).gpio(0).modern_monitor(),
    B(103).gpio(0).modern_monitor(),
    B(105).gpio(0).modern_monitor(),
};

// The lookup stops at the first match, so a second row with the same id would be silently ignored.
// Comparing each pair at compile time turns that into a build error.
constexpr bool ids_unique() {
  for (std::size_t i = 0; i < std::size(kBoards); ++i)
    for (std::size_t j = i + 1; j < std::size(kBoards); ++j)
      if (kBoards[i].board_id == kBoards[j].board_id) return false;
  return true;
}
static_assert(ids_unique(), "one row per board id");

// The chip's own settings, before the variant and the board change them.
Sio1Map defaults() {
  Sio1Map m = {};
  // Zero is a real code (group 0, bit 0, as on board 30), so unused entries need the explicit
  // no-pin mark.
  for (uint8_t& code : m.sio_pin_code) code = kSio1NoPin;
  m.wdt_ldn = kSio1LdnWatchdog;
  m.wdt_act_reg = kSio1Activation;
  m.wdt_act_mask = 0x01;
  m.wdt_mode_reg = 0xF5;
  m.wdt_count_reg = 0xF6;
  m.wdt_minute_mask = 0x08;
  m.volt_reg[3] = 0x23;
  m.vbat_bank = 5;
  m.vbat_enable_reg = 0x5D;
  m.vbat_enable_mask = 0x01;
  m.cpu_temp_bank = 1;
  m.cpu_temp_present = 1;
  m.cpu_temp_reg = 0x50;
  m.cpu_temp_half_reg = 0x51;
  m.sys_temp_reg = 0x27;
  m.fan[0] = {0, 0, 0x47, 6, 0x5D, 4, 0x29, 0, 0x29};
  m.fan[1] = {0, 0, 0x47, 4, 0x5D, 3, 0x28, 0, 0x19};
  m.fan[2] = {1, 0, 0x4B, 6, 0x5D, 5, 0x2A, 0, 0x39};
  m.fan[3] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  m.fan[4] = {1, 0, 0, 0, 0, 0, 0x24, 0x25, 0x99};
  return m;
}

bool newer_chip(int32_t variant) { return variant == 0 || variant == 5; }

void apply_variant(int32_t variant, Sio1Map& m) {
  m.volt_lsb = variant == 3 || variant == 4 ? 0.016 : 0.008;
  // Variants 1 to 4 keep the default watchdog, temperature and fan settings.
  if (!newer_chip(variant)) return;
  m.wdt_mode_reg = 0xF0;
  m.wdt_count_reg = 0xF1;
  m.cpu_temp_bank = 3;
  m.cpu_temp_reg = 0x0D;
  m.cpu_temp_whole_degrees = 1;
  m.sys_temp_bank = 3;
  m.sys_temp_reg = 0x0C;
  m.fan_count_13bit = 1;
  m.fan_control = 1;
}

template <class T>
void keep_or(T& field, int16_t value) {
  // The fields are int16_t in the row so that -1 differs from every register number. 0 is a real
  // value: fan(4, 0) clears the present flag.
  if (value != kSio1Keep) field = static_cast<T>(value);
}

void apply_board(const Sio1Board& b, Sio1Map& m) {
  // Pin codes, port and base have no keep mark and are copied as they stand. A base of 0 means the
  // chip is asked later.
  for (int e = 0; e < kSio1PinEntries; ++e) m.sio_pin_code[e] = b.pin_code[e];
  m.sio_port_4e = b.port_4e;
  m.hwm_base = b.hwm_base;
  if (b.backlight) {
    // These values match group 6 of variant 5 in kSio1GpioGroups: device 7, activation bit 0x40,
    // direction 0xF8, data 0xF9.
    m.blc_ldn = kSio1LdnGpioA;
    m.blc_act_reg = kSio1Activation;
    m.blc_act_mask = 0x40;
    m.blc_dir_reg = 0xF8;
    // Clears just the two pulse pins: 0x10 OR 0x08 is 0x18, and its complement is 0xE7.
    m.blc_dir_keep = 0xE7;
    m.blc_data_reg = 0xF9;
    m.blc_up_mask = 0x10;
    m.blc_down_mask = 0x08;
    m.blc_pulse_us = 100000;
  }
  keep_or(m.volt_bank, b.volt_bank);
  for (int ch = 0; ch < kSio1VoltageInputs; ++ch) {
    // Register and divider go together: a channel the row leaves out keeps both.
    if (b.volt[ch].reg == kSio1Keep) continue;
    m.volt_reg[ch] = static_cast<uint8_t>(b.volt[ch].reg);
    m.volt_div[ch] = b.volt[ch].div;
  }
  keep_or(m.vbat_bank, b.vbat_bank);
  keep_or(m.vbat_reg, b.vbat_reg);
  keep_or(m.cpu_temp_bank, b.cpu_temp_bank);
  keep_or(m.cpu_temp_present, b.cpu_temp_present);
  keep_or(m.sys_temp_reg, b.sys_temp_reg);
  for (int f = 0; f < kSio1Fans; ++f) {
    keep_or(m.fan[f].present, b.fan[f].present);
    keep_or(m.fan[f].count_reg, b.fan[f].count_reg);
    keep_or(m.fan[f].count_low_reg, b.fan[f].count_low_reg);
  }
}

void decode_pins(int32_t variant, Sio1Map& m) {
  for (int e = 0; e < kSio1PinEntries; ++e) {
    const uint8_t code = m.sio_pin_code[e];
    if (code >= kSio1NoPin) continue;
    // The upper half of the code is the group, the lower half the bit. On variant 5, code 0x24
    // gives mask 0x10, device 7, direction 0xE8 and data 0xE9. The bit must be 0 to 7, since a
    // higher one is cut off to mask 0.
    m.sio_pin_mask[e] = static_cast<uint8_t>(1u << (code & 0x0F));
    const Sio1GpioGroup* g = sio1_gpio_group(variant, code);
    // The mask is already set here, so only sio_pin_wired tells whether the pin has registers.
    if (g == nullptr) continue;
    m.sio_pin_wired[e] = 1;
    m.sio_pin_ldn[e] = g->ldn;
    m.sio_pin_dir_reg[e] = g->dir_reg;
    m.sio_pin_data_reg[e] = g->data_reg;
  }
}

}  // namespace

// The result points into the constant table and stays valid for the life of the program.
const Sio1Board* sio1_board(int32_t board_id) {
  for (const Sio1Board& b : kBoards)
    if (b.board_id == board_id) return &b;
  return nullptr;
}

// Each layer overwrites the one before, so the order is fixed: defaults, variant, board. The pins
// are decoded last because the codes come from the board.
Sio1Map sio1_wiring(int32_t variant, const Sio1Board* board) {
  Sio1Map m = defaults();
  // An unknown variant gets the bare defaults, and its board row is ignored.
  if (variant < 0 || variant >= kSio1Variants) return m;
  apply_variant(variant, m);
  // Without a row the codes all stay kSio1NoPin, and the decode below wires nothing.
  if (board != nullptr) apply_board(*board, m);
  decode_pins(variant, m);
  return m;
}

}  // namespace zeb
