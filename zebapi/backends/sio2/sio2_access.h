// SPDX-License-Identifier: MIT
// Register access of the type-2 Super I/O chip: the configuration index/data pair and the
// environment controller's address/data pair. Every port access is followed by the type-2 I/O delay.
#pragma once

#include <cstdint>

namespace zeb {

struct BoardContext;

// Configuration mode for the life of the object: the four-byte key on construction, the lock bit
// on destruction, so that no path leaves the chip unlocked.
class Sio2Config {
 public:
  Sio2Config();
  ~Sio2Config();
  Sio2Config(const Sio2Config&) = delete;
  Sio2Config& operator=(const Sio2Config&) = delete;

  void select(uint8_t ldn);
  uint8_t read(uint8_t reg);  // a failed port read gives 0
  void write(uint8_t reg, uint8_t value);
  void set_bits(uint8_t reg, uint32_t mask) { write(reg, static_cast<uint8_t>(read(reg) | mask)); }
  void clear_bits(uint8_t reg, uint32_t mask) { write(reg, static_cast<uint8_t>(read(reg) & ~mask)); }
};

// The environment controller at its base: address port base + 5, data port base + 6.
// A monitor whose base the chip did not give is never touched (PacedPorts::read_device).
class Sio2Monitor {
 public:
  explicit Sio2Monitor(const BoardContext& c);
  uint8_t read(uint8_t reg);  // a failed port read gives 0
  void write(uint8_t reg, uint8_t value);

 private:
  uint16_t address_;
  bool answers_;
};

// A simple-I/O data port.
uint8_t sio2_port_read(uint16_t port);
void sio2_port_write(uint16_t port, uint8_t value);

}  // namespace zeb
