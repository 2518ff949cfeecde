// SPDX-License-Identifier: MIT
// Type-1 GPIO pins, watchdog and backlight step. Each operation is one configuration-mode session.
#include "access/primitives.h"
#include "backends/sio1/sio1_access.h"
#include "backends/sio1/sio1_backend.h"

namespace zeb {
namespace {

struct Pin {
  bool wired;  // false: counted in the layout but without registers; reads 0, writes nothing
  uint8_t ldn, dir_reg, data_reg, mask;
};

// Set 1 holds entries 0..7, the other set 8..15; the family passes pins 1..8 only.
Pin pin_of(const BoardContext& c, int32_t set, uint32_t pin) {
  if (pin < 1 || pin > 8) return {};
  const int e = set == 1 ? static_cast<int>(pin) - 1 : static_cast<int>(pin) + 7;
  const Sio1Map& m = sio1_map(c);
  if (m.sio_pin_code[e] >= kSio1NoPin || m.sio_pin_wired[e] == 0) return {};
  return {true, m.sio_pin_ldn[e], m.sio_pin_dir_reg[e], m.sio_pin_data_reg[e], m.sio_pin_mask[e]};
}

int32_t read_bit(const Pin& p, uint8_t reg, uint8_t* out) {
  *out = 0;
  if (!p.wired) return NOERROR;
  Sio1Config cfg;
  cfg.select(p.ldn);
  *out = (cfg.read(reg) & p.mask) != 0 ? 1 : 0;
  return NOERROR;
}

int32_t write_bit(const Pin& p, uint8_t reg, bool on) {
  if (!p.wired) return NOERROR;
  Sio1Config cfg;
  cfg.select(p.ldn);
  on ? cfg.set_bits(reg, p.mask) : cfg.clear_bits(reg, p.mask);
  return NOERROR;
}

}  // namespace

int32_t sio1_gpio_pin_direction(BoardContext& c, int32_t set, uint32_t pin, uint8_t input) {
  const Pin p = pin_of(c, set, pin);
  return write_bit(p, p.dir_reg, input != 0);
}

int32_t sio1_gpio_read_pin_direction(BoardContext& c, int32_t set, uint32_t pin, uint8_t* input) {
  const Pin p = pin_of(c, set, pin);
  return read_bit(p, p.dir_reg, input);
}

int32_t sio1_gpio_read_pin(BoardContext& c, int32_t set, uint32_t pin, uint8_t* high) {
  const Pin p = pin_of(c, set, pin);
  return read_bit(p, p.data_reg, high);
}

int32_t sio1_gpio_write_pin(BoardContext& c, int32_t set, uint32_t pin, uint8_t high) {
  const Pin p = pin_of(c, set, pin);
  return write_bit(p, p.data_reg, high != 0);
}

int32_t sio1_wdt_trigger(BoardContext& c) {
  const Sio1Map& m = sio1_map(c);
  Sio1Config cfg;
  cfg.select(m.wdt_ldn);
  c.wdt_unit != 0 ? cfg.set_bits(m.wdt_mode_reg, m.wdt_minute_mask)
                  : cfg.clear_bits(m.wdt_mode_reg, m.wdt_minute_mask);
  cfg.write(m.wdt_count_reg, c.wdt_timeout);
  return NOERROR;
}

// The counter register counts down to 0, where the chip resets the board; 0 means disarmed.
int32_t sio1_wdt_state(BoardContext& c, int32_t* armed, int32_t* unit, int32_t* left) {
  const Sio1Map& m = sio1_map(c);
  Sio1Config cfg;
  cfg.select(m.wdt_ldn);
  const uint8_t count = cfg.read(m.wdt_count_reg);
  *unit = (cfg.read(m.wdt_mode_reg) & m.wdt_minute_mask) != 0 ? 1 : 0;
  *armed = count != 0 ? 1 : 0;
  *left = count;
  return NOERROR;
}

int32_t sio1_wdt_disable(BoardContext& c) {
  Sio1Config cfg;
  cfg.select(sio1_map(c).wdt_ldn);
  cfg.write(sio1_map(c).wdt_count_reg, 0);
  return NOERROR;
}

// Pulses the up or down line of the backlight controller; the controller steps once per pulse.
int32_t sio1_backlight_step(BoardContext& c, int32_t direction) {
  if (c.board_id != kSio1BacklightBoard) return NOT_SUPPORT;
  if (static_cast<uint32_t>(direction) > 1) return INVALID_PARAMETER;
  const Sio1Map& m = sio1_map(c);
  const auto both = static_cast<uint8_t>(m.blc_up_mask | m.blc_down_mask);
  Sio1Config cfg;
  cfg.select(m.blc_ldn);
  cfg.write(m.blc_dir_reg, cfg.read(m.blc_dir_reg) & m.blc_dir_keep);
  cfg.clear_bits(m.blc_data_reg, both);
  cfg.set_bits(m.blc_data_reg, direction == 1 ? m.blc_up_mask : m.blc_down_mask);
  io_wait(m.blc_pulse_us);
  cfg.clear_bits(m.blc_data_reg, both);
  cfg.write(m.blc_dir_reg, 0xFF);
  return NOERROR;
}

}  // namespace zeb
