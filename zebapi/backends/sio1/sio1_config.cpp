// SPDX-License-Identifier: MIT
// The type-1 configuration step: wiring from the board data, pins counted and decoded into the chip's
// GPIO groups, the watchdog device activated, and the monitor's base found.
#include <array>

#include "backends/sio1/sio1_access.h"
#include "backends/sio1/sio1_backend.h"
#include "backends/sio1/sio1_chip.h"
#include "backends/superio/base_check.h"
#include "backends/superio/chip_identity.h"
#include "backends/superio/start_record.h"
#include "core/chip_presence.h"

namespace zeb {
namespace {

// A multi-function selection a pin needs before it works as GPIO: reg = (reg AND keep) OR add, for
// the pins of a group whose bit lies in [bit_min, bit_max].
struct MultiFunction {
  int8_t variant, group, bit_min, bit_max;
  uint8_t reg, keep, add;
};

constexpr MultiFunction kMultiFunction[] = {
    {1, 2, 0, 1, 0x29, 0xFB, 0x02},  {1, 2, 4, 15, 0x2A, 0xFF, 0x01}, {1, 3, 2, 2, 0x2C, 0xDF, 0x00},
    {1, 3, 3, 3, 0x2C, 0xBF, 0x00},  {1, 3, 4, 4, 0x2C, 0x7F, 0x00},  {1, 4, 0, 15, 0x2C, 0xFE, 0x02},
    {2, 3, 0, 15, 0x29, 0xFF, 0x80}, {2, 4, 0, 15, 0x29, 0xFF, 0x10}, {2, 5, 0, 15, 0x29, 0xFF, 0x20},
    {2, 6, 0, 15, 0x29, 0xFF, 0x80}, {3, 1, 0, 15, 0x29, 0x3F, 0x40}, {3, 2, 0, 0, 0x29, 0xFD, 0x01},
    {3, 2, 1, 1, 0x2A, 0x3F, 0x40},  {3, 2, 2, 2, 0x2A, 0xDF, 0x00},  {3, 2, 3, 3, 0x2A, 0xEF, 0x00},
    {3, 2, 4, 4, 0x2A, 0xF7, 0x00},  {3, 2, 5, 5, 0x2A, 0xFB, 0x00},  {3, 2, 6, 6, 0x2A, 0xFD, 0x00},
    {3, 3, 0, 0, 0x2C, 0xCF, 0x00},  {3, 3, 1, 1, 0x2C, 0x3F, 0x00},  {3, 3, 2, 2, 0x2B, 0xFC, 0x00},
    {3, 3, 3, 3, 0x2B, 0xF3, 0x00},  {3, 3, 4, 4, 0x2B, 0xDF, 0x10},  {3, 3, 5, 5, 0x2B, 0xBF, 0x00},
    {3, 3, 7, 7, 0x2C, 0xF7, 0x04},  {3, 4, 0, 0, 0x2D, 0xFE, 0x00},  {3, 4, 1, 1, 0x2D, 0xFD, 0x00},
    {3, 4, 2, 2, 0x2D, 0xFB, 0x00},  {3, 4, 3, 3, 0x2D, 0xF7, 0x00},  {3, 4, 4, 4, 0x2D, 0xEF, 0x00},
    {3, 4, 5, 5, 0x2D, 0xDF, 0x00},  {3, 4, 6, 6, 0x2D, 0xBF, 0x00},  {3, 4, 7, 7, 0x2D, 0x7F, 0x00},
    {4, 1, 0, 15, 0x2A, 0xFF, 0xFC}, {4, 2, 0, 15, 0x2B, 0x00, 0xFF}, {4, 3, 0, 15, 0x29, 0xFF, 0xFC},
};

constexpr uint8_t kVariant1Unlock = 0x2D;  // variant 1: bit 0 cleared before the pins are set up
constexpr uint8_t kVariant3Select = 0x2B;  // variant 3: bit 3 cleared, bit 2 set before
constexpr uint8_t kVariant4Finish = 0x2B;  // variant 4: bit 3 cleared after

bool in_range(int32_t variant) { return variant >= 0 && variant < kSio1Variants; }
// The grouped pin table (variants 0 and 5) configures a pin by activating its group alone: the group's
// inversion register there is the board's polarity, which every ZEB_API_Init would otherwise reset.
bool clears_inversion(int32_t variant) { return variant != 0 && variant != 5; }
bool activates_watchdog(int32_t variant) {
  return variant == 0 || variant == 2 || variant == 3 || variant == 5;
}

void apply_board_flags(BoardContext& c, const Sio1Board& b) {
  auto set = [](int32_t& flag, int16_t v) {
    if (v != kSio1Keep) flag = v;
  };
  set(c.avail_gpio, b.avail_gpio);
  set(c.avail_fan, b.avail_fan);
  set(c.avail_smbus, b.avail_smbus);
  set(c.avail_ec_i2c, b.avail_ec_i2c);
  set(c.avail_brightness, b.avail_brightness);
}

void variant_preparation(int32_t variant) {
  if (variant == 1) {
    Sio1Config cfg;
    cfg.clear_bits(kVariant1Unlock, 0x01);
  } else if (variant == 3) {
    Sio1Config cfg;
    cfg.update(kVariant3Select, 0xF7, 0x04);
  }
}

// Multi-function selection, group activation and, where the variant's table says so, the inversion
// cleared for one pin.
void set_up_pin(Sio1Config& cfg, int32_t variant, uint8_t code) {
  const Sio1GpioGroup* g = sio1_gpio_group(variant, code);
  if (g == nullptr) return;  // no group the chip can drive: the pin stays without registers
  const int group = code >> 4;
  const int bit = code & 0x0F;
  for (const MultiFunction& m : kMultiFunction)
    if (m.variant == variant && m.group == group && bit >= m.bit_min && bit <= m.bit_max)
      cfg.update(m.reg, m.keep, m.add);
  cfg.select(g->ldn);
  cfg.set_bits(kSio1Activation, g->act_mask);
  if (clears_inversion(variant)) cfg.write(g->inv_reg, 0);
}

bool has_pins(const BoardContext& c) { return c.variant != 5 || c.avail_gpio != 0; }

// The board's pins by set, from its wiring alone: a chip that is not there still has the board's header.
void count_pins(BoardContext& c) {
  const Sio1Map& m = sio1_map(c);
  for (int e = 0; has_pins(c) && e < kSio1PinEntries; ++e)
    if (m.sio_pin_code[e] < kSio1NoPin) ++c.gpio_layout[e < 8 ? 1 : 2];
  c.gpio_layout[0] = c.gpio_layout[2] > 0 ? 2 : c.gpio_layout[1] > 0 ? 1 : 0;
}

void set_up_chip(BoardContext& c) {
  const Sio1Map& m = sio1_map(c);
  Sio1Config cfg;
  for (int e = 0; has_pins(c) && e < kSio1PinEntries; ++e)
    if (m.sio_pin_code[e] < kSio1NoPin) set_up_pin(cfg, c.variant, m.sio_pin_code[e]);
  if (c.variant == 4) cfg.clear_bits(kVariant4Finish, 0x08);
  if (c.variant == 5 && c.avail_brightness != 0) {
    cfg.select(m.blc_ldn);
    cfg.set_bits(m.blc_act_reg, m.blc_act_mask);
  }
  if (activates_watchdog(c.variant)) {
    cfg.select(m.wdt_ldn);
    cfg.set_bits(m.wdt_act_reg, m.wdt_act_mask);
  }
}

void read_monitor_port(BoardContext& c) {
  Sio1Config cfg;
  const ChipBase monitor = read_chip_base(cfg, kSio1LdnMonitor, kSio1BaseHigh, kSio1BaseLow);
  c.monitor_answers = monitor.answers;
  sio1_map(c).hwm_base = static_cast<uint16_t>(monitor.base + kSio1MonitorPortOffset);
}

int32_t judge_chip() {
  Sio1Config cfg;
  return judge_chip_identity(cfg);
}

}  // namespace

void sio1_configure(BoardContext& c) { sio1_configure_with(c, sio1_board(c.board_id)); }

void sio1_configure_with(BoardContext& c, const Sio1Board* board) {
  start_superio_record(c);
  sio1_map(c) = sio1_wiring(c.variant, board);
  sio1_state(c).board_hwm_base = sio1_map(c).hwm_base;
  if (in_range(c.variant)) {
    if (board != nullptr) apply_board_flags(c, *board);
    if (sio1_map(c).sio_port_4e == 1) sio1_config_port() = kSio1Port4E;
    count_pins(c);
  }
  bring_up_chip(c);
}

int32_t sio1_bring_up_chip(BoardContext& c) {
  if (const int32_t status = judge_chip(); status != NOERROR) {
    c.monitor_answers = false;
    return status;
  }
  if (in_range(c.variant)) {
    variant_preparation(c.variant);
    set_up_chip(c);
  }
  sio1_map(c).hwm_base = sio1_state(c).board_hwm_base;
  c.monitor_answers = true;
  if (sio1_map(c).hwm_base == 0) read_monitor_port(c);
  return NOERROR;
}

}  // namespace zeb
