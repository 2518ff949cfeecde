// SPDX-License-Identifier: MIT
#include "backends/sio2/sio2_access.h"

#include "backends/sio2/sio2_chip.h"
#include "backends/sio2/sio2_state.h"
#include "backends/superio/paced_ports.h"
#include "core/state.h"

namespace zeb {
namespace {

// The configuration registers sit behind the pair at 0x2E/0x2F.
static_assert(kSio2DataPort == kSio2IndexPort + 1);

PacedPorts ports() { return PacedPorts(state().delays[kSuperIo2]); }
void out(uint16_t port, uint8_t value) { ports().out(port, value); }

}  // namespace

Sio2Config::Sio2Config() {
  for (uint8_t k : kSio2Key) out(kSio2IndexPort, k);
  out(kSio2EnablePort, 0x00);
}

// Locking on the way out is not what any operation answers with: a failed read of the lock register
// fails nothing the operation did (the bit is set all the same).
Sio2Config::~Sio2Config() {
  write(kSio2LockReg, static_cast<uint8_t>(ports().read_indexed_uncounted(kSio2IndexPort, kSio2LockReg) | kSio2LockBit));
}

void Sio2Config::select(uint8_t ldn) { write(kSio2LdnSelect, ldn); }

uint8_t Sio2Config::read(uint8_t reg) { return ports().read_indexed(kSio2IndexPort, reg); }

void Sio2Config::write(uint8_t reg, uint8_t value) { ports().write_indexed(kSio2IndexPort, reg, value); }

Sio2Monitor::Sio2Monitor(const BoardContext& c)
    : address_(static_cast<uint16_t>(sio2_map(c).hwm_base + kSio2MonitorAddressOffset)),
      answers_(c.monitor_answers) {}

uint8_t Sio2Monitor::read(uint8_t reg) { return ports().read_device(address_, answers_, reg); }

void Sio2Monitor::write(uint8_t reg, uint8_t value) { ports().write_device(address_, answers_, reg, value); }

uint8_t sio2_port_read(uint16_t port) { return ports().in(port); }
void sio2_port_write(uint16_t port, uint8_t value) { out(port, value); }

}  // namespace zeb
