// SPDX-License-Identifier: MIT
#include "access/primitives.h"

#include "access/platform.h"
#include "core/state.h"

namespace zeb {
namespace {

// Every primitive fails at once, with no side effect, while hardware access is not open.
Platform* open_platform() {
  Platform& p = platform();
  return p.is_open() ? &p : nullptr;
}

// Per thread: a reading compares the count before and after, whichever thread reads beside it.
thread_local uint32_t t_port_read_failures = 0;

// The width comes from the type of `value`, so a uint16_t pointer makes one 2-byte access. On
// failure `*value` keeps its old content.
template <class T>
int read_port(uint16_t port, T* value, bool counted = true) {
  Platform* p = open_platform();
  uint32_t v = 0;
  // The null test precedes the access because reading a port can itself change device state.
  if (p == nullptr || value == nullptr || !p->io_read(port, sizeof(T), v)) {
    if (counted) ++t_port_read_failures;
    return 0;
  }
  *value = static_cast<T>(v);
  return 1;
}

int write_port(uint16_t port, int width, uint32_t value) {
  Platform* p = open_platform();
  return (p != nullptr && p->io_write(port, width, value)) ? 1 : 0;
}

// Bit 5 of EDX in CPUID leaf 1 tells whether the processor has the RDMSR and WRMSR instructions.
constexpr uint32_t kCpuidMsrBit = 1u << 5;

}  // namespace

uint32_t port_read_failures() { return t_port_read_failures; }

// Lets a caller that had to skip a read record it as failed: the count rises as for a real
// failure, and 0 serves as the value.
uint8_t unmade_port_read() {
  ++t_port_read_failures;
  return 0;
}

int io_read_byte(uint16_t port, uint8_t* value) { return read_port(port, value); }
// Leaves the failure count alone, so a failure here does not show in a before-and-after
// comparison.
int io_read_byte_uncounted(uint16_t port, uint8_t* value) { return read_port(port, value, false); }
int io_read_word(uint16_t port, uint16_t* value) { return read_port(port, value); }
int io_read_dword(uint16_t port, uint32_t* value) { return read_port(port, value); }
int io_write_byte(uint16_t port, uint8_t value) { return write_port(port, 1, value); }
int io_write_word(uint16_t port, uint16_t value) { return write_port(port, 2, value); }
int io_write_dword(uint16_t port, uint32_t value) { return write_port(port, 4, value); }

int pci_read_config(uint32_t function, uint32_t offset, void* buf, int size) {
  if (buf == nullptr || (size != 1 && size != 2 && size != 4)) return 0;
  // An access must be aligned to its size: offset 0x42 is accepted for 2 bytes but refused for 4.
  if ((size == 2 && (offset & 1) != 0) || (size == 4 && (offset & 3) != 0)) return 0;
  Platform* p = open_platform();
  return (p != nullptr && p->pci_read(function, offset, buf, size)) ? 1 : 0;
}

int pci_write_config_byte(uint32_t function, uint32_t offset, const uint8_t* value) {
  Platform* p = open_platform();
  return (p != nullptr && value != nullptr && p->pci_write_byte(function, offset, *value)) ? 1 : 0;
}

uint32_t mem_read(uint64_t base, uint16_t offset, void* buf, uint32_t count) {
  Platform* p = open_platform();
  if (p == nullptr || buf == nullptr) return 0;
  // All or nothing: if 3 of 4 bytes arrive the result is 0, though `buf` may already have been
  // written to.
  return p->mem_read(base + offset, buf, count) == count ? count : 0;
}

int mem_write_byte(uint64_t base, uint16_t offset, const uint8_t* value) {
  Platform* p = open_platform();
  return (p != nullptr && value != nullptr && p->mem_write_byte(base + offset, *value)) ? 1 : 0;
}

int msr_read(uint32_t index, uint32_t* low, uint32_t* high) {
  // `msr_capable` is set by driver_bring_up, so this fails until that has run.
  if (low == nullptr || high == nullptr || !driver_state().msr_capable) return 0;
  Platform* p = open_platform();
  uint64_t v = 0;
  if (p == nullptr || !p->msr_read(index, v)) return 0;
  *low = static_cast<uint32_t>(v);
  *high = static_cast<uint32_t>(v >> 32);
  return 1;
}

// Needs no open hardware access, unlike the port, PCI, memory and MSR primitives.
CpuidRegs cpuid(uint32_t leaf, uint32_t subleaf) {
  uint32_t regs[4] = {};
  platform().cpuid(leaf, subleaf, regs);
  return {regs[0], regs[1], regs[2], regs[3]};
}

uint32_t driver_version() {
  Platform* p = open_platform();
  return p == nullptr ? 0 : p->driver_version();
}

void io_wait(int64_t microseconds) { platform().wait_us(microseconds); }

int64_t monotonic_us() { return platform().monotonic_us(); }

DriverState& driver_state() {
  static DriverState s;
  return s;
}

// Runs again after a failed bring-up: only a successful one is kept until the driver is closed.
void driver_bring_up() {
  DriverState& d = driver_state();
  if (d.brought_up) return;
  Platform& p = platform();
  uint32_t regs[4] = {};
  p.cpuid(1, 0, regs);
  // Settled before the open and independent of its result, so the flag is valid even when access
  // is refused.
  d.msr_capable = (regs[3] & kCpuidMsrBit) != 0;
  d.platform_identified = true;
  // The status is stored on failure too, which leaves the reason for later callers while
  // `brought_up` stays false.
  state().driver_status = p.open();
  d.brought_up = state().driver_status == NOERROR;
}

void driver_close() {
  DriverState& d = driver_state();
  // Without a successful bring-up there is nothing to close, so repeated calls are harmless.
  // Closing makes open_platform return null for the primitives, and the next driver_bring_up opens
  // again.
  if (!d.brought_up) return;
  platform().close();
  d.brought_up = false;
}

}  // namespace zeb
