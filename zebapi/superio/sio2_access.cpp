// SPDX-License-Identifier: MIT
#include "superio/sio2_access.h"

#include "access/primitives.h"
#include "core/state.h"
#include "superio/sio2_chip.h"

namespace zeb {
namespace {

// Reaches chip registers by writing an index and then moving the data, with a delay from shared
// state after each port access. Sio2Config uses fixed ports, sending a key sequence when built and
// setting a lock bit when destroyed. Sio2Monitor works on its own port pair, placed at an offset
// from the base it is given.
void pause() { io_wait(state().delays.superio2.load(std::memory_order_relaxed)); }

void out(uint16_t port, uint8_t value) {
  io_write_byte(port, value);
  pause();
}

uint8_t in(uint16_t port) {
  uint8_t v = 0;
  io_read_byte(port, &v);
  pause();
  return v;
}

}  // namespace

Sio2Config::Sio2Config() {
  for (uint8_t k : kSio2Key) out(kSio2IndexPort, k);
  out(kSio2EnablePort, 0x00);
}

// The lock bit sits in a register reached through the same ports, so it has to be the last access.
Sio2Config::~Sio2Config() { set_bits(kSio2LockReg, kSio2LockBit); }

void Sio2Config::select(uint8_t ldn) { write(kSio2LdnSelect, ldn); }

uint8_t Sio2Config::read(uint8_t reg) {
  out(kSio2IndexPort, reg);
  return in(kSio2DataPort);
}

void Sio2Config::write(uint8_t reg, uint8_t value) {
  out(kSio2IndexPort, reg);
  out(kSio2DataPort, value);
}

Sio2Monitor::Sio2Monitor(uint16_t base) : address_(static_cast<uint16_t>(base + kSio2MonitorAddressOffset)) {}

uint8_t Sio2Monitor::read(uint8_t reg) {
  out(address_, reg);
  return in(static_cast<uint16_t>(address_ + 1));
}

void Sio2Monitor::write(uint8_t reg, uint8_t value) {
  out(address_, reg);
  out(static_cast<uint16_t>(address_ + 1), value);
}

// Gives direct port accesses the same delay; a failed read returns 0.
uint8_t sio2_port_read(uint16_t port) { return in(port); }
void sio2_port_write(uint16_t port, uint8_t value) { out(port, value); }

}  // namespace zeb
