// SPDX-License-Identifier: MIT
#include "superio/sio5_access.h"

#include "access/primitives.h"
#include "core/state.h"
#include "superio/sio5_chip.h"

namespace zeb {
namespace {

// Reaches chip registers through index and data port pairs, with a delay from shared state after
// each access. Sio5Config keeps its own copy of the configuration port, sends the enter key on
// construction and the leave key on destruction. Sio5Monitor uses a separate address port.
void pause() { io_wait(state().delays.superio5.load(std::memory_order_relaxed)); }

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

Sio5Config::Sio5Config() : index_(state().sio5_config_port) { enter(); }

Sio5Config::~Sio5Config() { leave(); }

// A changed port in the shared state has no effect on this object until this call. No key is sent
// here, so leave() must come before it to close the old port, and enter() after it to open the new
// one.
void Sio5Config::follow_port() { index_ = state().sio5_config_port; }

void Sio5Config::enter() {
  out(index_, kSio5EnterKey);
  out(index_, kSio5EnterKey);
}

void Sio5Config::leave() { out(index_, kSio5LeaveKey); }

void Sio5Config::select(uint8_t ldn) { write(kSio5LdnSelect, ldn); }

uint8_t Sio5Config::read(uint8_t reg) {
  out(index_, reg);
  return in(static_cast<uint16_t>(index_ + 1));
}

void Sio5Config::write(uint8_t reg, uint8_t value) {
  out(index_, reg);
  out(static_cast<uint16_t>(index_ + 1), value);
}

// The bank register is the chip's own index 0x4E, whichever port the configuration answers at.
void Sio5Monitor::bank(uint8_t bank) { write(kSio5BankSelect, bank); }

uint8_t Sio5Monitor::read(uint8_t reg) {
  out(address_, reg);
  return in(static_cast<uint16_t>(address_ + 1));
}

void Sio5Monitor::write(uint8_t reg, uint8_t value) {
  out(address_, reg);
  out(static_cast<uint16_t>(address_ + 1), value);
}

}  // namespace zeb
