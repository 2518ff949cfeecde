// SPDX-License-Identifier: MIT
// Port access for the Super I/O chips, each of which wants its own I/O delay after every access (the
// delays are library state, changeable at run time). Their configuration and monitor registers sit
// behind index/data pairs: the index port and the data port right after it.
#pragma once

#include <atomic>
#include <cstdint>

#include "access/primitives.h"

namespace zeb {

class PacedPorts {
 public:
  explicit PacedPorts(const std::atomic<uint32_t>& delay_us) : delay_us_(delay_us) {}

  void out(uint16_t port, uint8_t value) const {
    io_write_byte(port, value);
    pause();
  }
  uint8_t in(uint16_t port) const {
    uint8_t v = 0;
    io_read_byte(port, &v);
    pause();
    return v;
  }

  uint8_t read_indexed(uint16_t index_port, uint8_t reg) const {
    out(index_port, reg);
    return in(static_cast<uint16_t>(index_port + 1));
  }
  // A register read the operation does not answer with (io_read_byte_uncounted); a failure gives 0.
  uint8_t read_indexed_uncounted(uint16_t index_port, uint8_t reg) const {
    out(index_port, reg);
    uint8_t v = 0;
    io_read_byte_uncounted(static_cast<uint16_t>(index_port + 1), &v);
    pause();
    return v;
  }
  void write_indexed(uint16_t index_port, uint8_t reg, uint8_t value) const {
    out(index_port, reg);
    out(static_cast<uint16_t>(index_port + 1), value);
  }

  // The index/data pair of a device at a base the chip gave (its hardware monitor). One whose chip did
  // not answer with a base (backends/superio/base_check.h) is never touched: a read counts as a failed
  // port read, so what is made of it fails, and gives 0; a write goes nowhere.
  uint8_t read_device(uint16_t index_port, bool answers, uint8_t reg) const {
    return answers ? read_indexed(index_port, reg) : unmade_port_read();
  }
  void write_device(uint16_t index_port, bool answers, uint8_t reg, uint8_t value) const {
    if (answers) write_indexed(index_port, reg, value);
  }

 private:
  void pause() const { io_wait(delay_us_.load(std::memory_order_relaxed)); }
  const std::atomic<uint32_t>& delay_us_;
};

}  // namespace zeb
