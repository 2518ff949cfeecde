// SPDX-License-Identifier: MIT
// Register access of the type-1 Super I/O chip: the configuration index/data pair and the hardware
// monitor's address/data pair. Every port access is followed by the type-1 I/O delay.
#pragma once

#include <cstdint>

namespace zeb {

struct BoardContext;

// Configuration mode for the life of the object: the two-byte key on construction, 0xAA on
// destruction, so that no path leaves the chip unlocked.
class Sio1Config {
 public:
  Sio1Config();
  ~Sio1Config();
  Sio1Config(const Sio1Config&) = delete;
  Sio1Config& operator=(const Sio1Config&) = delete;

  void select(uint8_t ldn);
  // A failed port read gives 0.
  uint8_t read(uint8_t reg);
  void write(uint8_t reg, uint8_t value);
  void set_bits(uint8_t reg, uint8_t mask) { write(reg, read(reg) | mask); }
  void clear_bits(uint8_t reg, uint8_t mask) { write(reg, read(reg) & static_cast<uint8_t>(~mask)); }
  // reg = (reg AND keep) OR add
  void update(uint8_t reg, uint8_t keep, uint8_t add) {
    write(reg, static_cast<uint8_t>((read(reg) & keep) | add));
  }

 private:
  uint16_t index_;
};

// The monitor's register space at an address port; the data port is the next one.
// A monitor whose base the chip did not give is never touched (PacedPorts::read_device).
class Sio1Monitor {
 public:
  explicit Sio1Monitor(const BoardContext& c);
  void bank(uint8_t bank);
  uint8_t read(uint8_t reg);  // a failed port read gives 0
  void write(uint8_t reg, uint8_t value);

 private:
  uint16_t address_;
  bool answers_;
};

}  // namespace zeb
