// SPDX-License-Identifier: MIT
#include "backends/sio5/sio5_access.h"

#include "backends/sio5/sio5_chip.h"
#include "backends/sio5/sio5_state.h"
#include "backends/superio/paced_ports.h"
#include "core/state.h"

namespace zeb {
namespace {

// Carries the type-5 chip's register traffic over PacedPorts, built afresh for each access from
// the delay in the library state. Sio5Config brackets its life with the enter and leave keys and
// sends register accesses to the port it remembers. Sio5Monitor works on the base address and
// answer flag taken from a context.
PacedPorts ports() { return PacedPorts(state().delays[kSuperIo5]); }
void out(uint16_t port, uint8_t value) { ports().out(port, value); }

}  // namespace

Sio5Config::Sio5Config() : index_(sio5_config_port()) { enter(); }

Sio5Config::~Sio5Config() { leave(); }

// Only the remembered port changes and no key is sent, so leave() must come first if the old port
// is to be closed.
void Sio5Config::follow_port() { index_ = sio5_config_port(); }

void Sio5Config::enter() {
  out(index_, kSio5EnterKey);
  out(index_, kSio5EnterKey);
}

void Sio5Config::leave() { out(index_, kSio5LeaveKey); }

void Sio5Config::select(uint8_t ldn) { write(kSio5LdnSelect, ldn); }

uint8_t Sio5Config::read(uint8_t reg) { return ports().read_indexed(index_, reg); }

void Sio5Config::write(uint8_t reg, uint8_t value) { ports().write_indexed(index_, reg, value); }

// The bank register is the chip's own index 0x4E, whichever port the configuration answers at.
void Sio5Monitor::bank(uint8_t bank) { write(kSio5BankSelect, bank); }

// Base and flag are copied here; a monitor made before bring-up sets them keeps the old values.
Sio5Monitor::Sio5Monitor(const BoardContext& c)
    : address_(sio5_map(c).hwm_base), answers_(c.monitor_answers) {}

uint8_t Sio5Monitor::read(uint8_t reg) { return ports().read_device(address_, answers_, reg); }

void Sio5Monitor::write(uint8_t reg, uint8_t value) { ports().write_device(address_, answers_, reg, value); }

}  // namespace zeb
