// SPDX-License-Identifier: MIT
// The one seam between the library and the machine: the real Linux provider or the board simulator.
#pragma once

#include <time.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace zeb {

enum class IdentityField { ProductName, SerialNumber, BoardVersion, BiosVendor, BiosVersion };

class Platform {
 public:
  virtual ~Platform() = default;

  // Obtains hardware access: 0 or a status code (DRIVER_NOT_FOUND, CANNOT_SET_IO_PERMISSION ...).
  virtual int32_t open() = 0;
  // The kernel's I/O port claims (/proc/ioports), "" where no kernel shares the ports (the simulator).
  virtual std::string port_claims() const { return {}; }
  // The kernel driver bound to a PCI function (bus * 256 + device * 8 + function), "" when none is.
  virtual std::string pci_driver(uint32_t function) const {
    (void)function;
    return {};
  }
  virtual void close() = 0;
  virtual bool is_open() const = 0;
  // Nonzero while access is available.
  virtual uint32_t driver_version() = 0;

  virtual bool io_read(uint16_t port, int width, uint32_t& value) = 0;  // width 1, 2 or 4 bytes
  virtual bool io_write(uint16_t port, int width, uint32_t value) = 0;
  virtual bool pci_read(uint32_t function, uint32_t offset, void* buf, int size) = 0;
  virtual bool pci_write_byte(uint32_t function, uint32_t offset, uint8_t value) = 0;
  // Bytes actually read.
  virtual size_t mem_read(uint64_t phys, void* buf, size_t count) = 0;
  virtual bool mem_write_byte(uint64_t phys, uint8_t value) = 0;
  virtual bool msr_read(uint32_t index, uint64_t& value) = 0;
  virtual void cpuid(uint32_t leaf, uint32_t subleaf, uint32_t regs[4]) = 0;
  virtual void wait_us(int64_t us) = 0;
  // A clock that never goes back, in microseconds: what paces the library's own retries. The simulator
  // answers with the board's time, so that a test moves it on instead of waiting.
  virtual int64_t monotonic_us() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
  }

  // SMBIOS identity text: 0 or DMI_GETMISS.
  virtual int32_t identity(IdentityField field, std::string& out) = 0;
  // Backlight of the built-in panel on a 0..100 scale: 0 or a status code.
  virtual int32_t brightness_read(uint8_t& level) = 0;
  virtual int32_t brightness_write(uint8_t level) = 0;

  // The maker's dedicated EC driver, which reaches a power-supply controller: opening its device
  // (true, or false with the system's error number), and its three requests, each true on success.
  // Opening again closes the earlier handle first.
  virtual bool ec_driver_open(uint32_t& error) = 0;
  virtual void ec_driver_close() = 0;
  virtual bool ec_driver_acquire() = 0;
  virtual bool ec_driver_release() = 0;
  virtual bool ec_driver_read(uint8_t reg, uint8_t& value) = 0;
};

// The provider of this process: the simulator when ZEBAPI_SIM names a product, else Linux.
Platform& platform();

}  // namespace zeb
