// SPDX-License-Identifier: MIT
// Hardware access primitives. Every back-end reaches the hardware through these and nothing else.
#pragma once

#include <cstdint>

namespace zeb {

// Port reads that failed on this thread so far. Many register paths take a failed read as a byte and
// go on; a caller that turns bytes into a measurement compares the count before and after.
uint32_t port_read_failures();
// A read its caller could not make (no port the chip answered with) counts as a failed one and gives 0.
uint8_t unmade_port_read();

// 1 on success, 0 on failure; a failed read leaves its output unchanged.
int io_read_byte(uint16_t port, uint8_t* value);
// The same for a read whose byte the operation does not answer with: a status poll that reads again
// until it sees what it waits for, the configuration lock set on leaving. Its failure does not count
// among port_read_failures(), so it cannot turn the operation's success into READ_ERROR.
int io_read_byte_uncounted(uint16_t port, uint8_t* value);
int io_read_word(uint16_t port, uint16_t* value);
int io_read_dword(uint16_t port, uint32_t* value);
int io_write_byte(uint16_t port, uint8_t value);
int io_write_word(uint16_t port, uint16_t value);
int io_write_dword(uint16_t port, uint32_t value);

// PCI function address: bus * 256 + device * 8 + function. Size 1, 2 or 4, naturally aligned.
int pci_read_config(uint32_t function, uint32_t offset, void* buf, int size);
int pci_write_config_byte(uint32_t function, uint32_t offset, const uint8_t* value);

// The byte count when exactly that many bytes were read, else 0.
uint32_t mem_read(uint64_t base, uint16_t offset, void* buf, uint32_t count);
int mem_write_byte(uint64_t base, uint16_t offset, const uint8_t* value);

int msr_read(uint32_t index, uint32_t* low, uint32_t* high);

// CPUID of the processor the library runs on. The instruction needs no driver, so it works whether
// or not hardware access is open.
struct CpuidRegs {
  uint32_t eax, ebx, ecx, edx;
};
CpuidRegs cpuid(uint32_t leaf, uint32_t subleaf = 0);

// 0 when no hardware access is available.
uint32_t driver_version();

// Busy-waits the given microseconds; the simulator skips the time instead.
void io_wait(int64_t microseconds);
// The platform's clock in microseconds (the simulated board's time on the simulator).
int64_t monotonic_us();

// Driver bring-up and close, run by ZEB_API_Init / ZEB_API_Uninit under the library lock.
struct DriverState {
  bool brought_up = false;
  bool platform_identified = false;
  bool msr_capable = true;  // CPUID leaf 1 EDX bit 5, read at bring-up
};
DriverState& driver_state();
void driver_bring_up();  // sets state().driver_status
void driver_close();

}  // namespace zeb
