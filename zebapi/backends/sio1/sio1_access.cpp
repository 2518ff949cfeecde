// SPDX-License-Identifier: MIT
#include "backends/sio1/sio1_access.h"

#include "backends/sio1/sio1_chip.h"
#include "backends/sio1/sio1_state.h"
#include "backends/superio/paced_ports.h"
#include "core/state.h"

namespace zeb {
namespace {

// Built anew for each access from the type-1 delay as it stands then, so a changed delay counts
// from the next access on.
PacedPorts ports() { return PacedPorts(state().delays[kSuperIo1]); }
void out(uint16_t port, uint8_t value) { ports().out(port, value); }

}  // namespace

// The index port is read once and kept, so the leave key goes to the port that was unlocked.
// Objects must not overlap: the first one destroyed ends configuration mode for the other.
Sio1Config::Sio1Config() : index_(sio1_config_port()) {
  out(index_, kSio1EnterKey);
  out(index_, kSio1EnterKey);
}

Sio1Config::~Sio1Config() { out(index_, kSio1LeaveKey); }

void Sio1Config::select(uint8_t ldn) { write(kSio1LdnSelect, ldn); }

uint8_t Sio1Config::read(uint8_t reg) { return ports().read_indexed(index_, reg); }

void Sio1Config::write(uint8_t reg, uint8_t value) { ports().write_indexed(index_, reg, value); }

// The bank stays selected until the next call, so select it before banked reads and writes.
void Sio1Monitor::bank(uint8_t bank) { write(kSio1BankSelect, bank); }

Sio1Monitor::Sio1Monitor(const BoardContext& c)
    : address_(sio1_map(c).hwm_base), answers_(c.monitor_answers) {}

uint8_t Sio1Monitor::read(uint8_t reg) { return ports().read_device(address_, answers_, reg); }

void Sio1Monitor::write(uint8_t reg, uint8_t value) { ports().write_device(address_, answers_, reg, value); }

}  // namespace zeb
