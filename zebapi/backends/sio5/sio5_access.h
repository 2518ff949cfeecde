// SPDX-License-Identifier: MIT
// Register access of the type-5 Super I/O chip at the library's configuration port, and of its
// hardware monitor. Every port access is followed by the type-5 I/O delay.
#pragma once

#include <cstdint>

namespace zeb {

struct BoardContext;

// Configuration mode for the life of the object: the two-byte key on construction, 0xAA on
// destruction. The port is taken when the object is made.
class Sio5Config {
 public:
  Sio5Config();
  ~Sio5Config();
  Sio5Config(const Sio5Config&) = delete;
  Sio5Config& operator=(const Sio5Config&) = delete;

  // Moves to the library's port now (after a detection changed it); the object stays in
  // configuration mode only if the caller enters again.
  void follow_port();
  void enter();
  void leave();

  void select(uint8_t ldn);
  uint8_t read(uint8_t reg);  // a failed port read gives 0
  void write(uint8_t reg, uint8_t value);
  void set_bits(uint8_t reg, uint8_t mask) { write(reg, read(reg) | mask); }
  void clear_bits(uint8_t reg, uint8_t mask) { write(reg, read(reg) & static_cast<uint8_t>(~mask)); }

 private:
  uint16_t index_;
};

// A monitor whose base the chip did not give is never touched (PacedPorts::read_device).
class Sio5Monitor {
 public:
  explicit Sio5Monitor(const BoardContext& c);
  void bank(uint8_t bank);
  uint8_t read(uint8_t reg);  // a failed port read gives 0
  void write(uint8_t reg, uint8_t value);

 private:
  uint16_t address_;
  bool answers_;
};

}  // namespace zeb
