// SPDX-License-Identifier: MIT
#include "superio/sio1_access.h"

#include "access/primitives.h"
#include "core/state.h"
#include "superio/sio1_chip.h"

namespace zeb {
namespace {

// Reaches chip registers through port pairs: the register number goes to one port, the value
// through the next one up. Each port access is followed by a delay read afresh from shared state.
// Sio1Config sends the enter key twice when built and the leave key when destroyed, so its
// register calls belong within its lifetime.
void pause() { io_wait(state().delays.superio1.load(std::memory_order_relaxed)); }

void out(uint16_t port, uint8_t value) {
  io_write_byte(port, value);
  pause();
}

uint8_t in(uint16_t port) {
  // Starts at 0 so that a failed read returns 0 rather than an undefined value.
  uint8_t v = 0;
  io_read_byte(port, &v);
  pause();
  return v;
}

}  // namespace

Sio1Config::Sio1Config() : index_(state().sio1_config_port) {
  out(index_, kSio1EnterKey);
  out(index_, kSio1EnterKey);
}

Sio1Config::~Sio1Config() { out(index_, kSio1LeaveKey); }

void Sio1Config::select(uint8_t ldn) { write(kSio1LdnSelect, ldn); }

uint8_t Sio1Config::read(uint8_t reg) {
  out(index_, reg);
  return in(static_cast<uint16_t>(index_ + 1));
}

void Sio1Config::write(uint8_t reg, uint8_t value) {
  out(index_, reg);
  out(static_cast<uint16_t>(index_ + 1), value);
}

void Sio1Monitor::bank(uint8_t bank) { write(kSio1BankSelect, bank); }

uint8_t Sio1Monitor::read(uint8_t reg) {
  out(address_, reg);
  return in(static_cast<uint16_t>(address_ + 1));
}

void Sio1Monitor::write(uint8_t reg, uint8_t value) {
  out(address_, reg);
  out(static_cast<uint16_t>(address_ + 1), value);
}

}  // namespace zeb
