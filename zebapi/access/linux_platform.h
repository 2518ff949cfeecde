// SPDX-License-Identifier: MIT
// The real provider: port, PCI, memory and MSR access through Linux, identity and backlight through sysfs.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "access/platform.h"
#include "access/port_system.h"

namespace zeb {

class LinuxPlatform final : public Platform {
 public:
  // sysfs_root: where class/dmi/id, class/backlight and bus/pci live ("/sys" unless overridden).
  // sys: the system calls of port access (tests pass a fake).
  explicit LinuxPlatform(std::string sysfs_root, std::string dev_root = "/dev",
                         PortSystem& sys = real_port_system());
  ~LinuxPlatform() override;

  int32_t open() override;
  // Read below ZEBAPI_PROC_ROOT when set, /proc otherwise.
  std::string port_claims() const override;
  // The name the sysfs link bus/pci/devices/0000:BB:DD.F/driver points to.
  std::string pci_driver(uint32_t function) const override;
  void close() override;
  bool is_open() const override { return open_; }
  uint32_t driver_version() override;
  bool io_read(uint16_t port, int width, uint32_t& value) override;
  bool io_write(uint16_t port, int width, uint32_t value) override;
  bool pci_read(uint32_t function, uint32_t offset, void* buf, int size) override;
  bool pci_write_byte(uint32_t function, uint32_t offset, uint8_t value) override;
  size_t mem_read(uint64_t phys, void* buf, size_t count) override;
  bool mem_write_byte(uint64_t phys, uint8_t value) override;
  bool msr_read(uint32_t index, uint64_t& value) override;
  void cpuid(uint32_t leaf, uint32_t subleaf, uint32_t regs[4]) override;
  void wait_us(int64_t us) override;
  int32_t identity(IdentityField field, std::string& out) override;
  int32_t brightness_read(uint8_t& level) override;
  int32_t brightness_write(uint8_t level) override;
  bool ec_driver_open(uint32_t& error) override;
  void ec_driver_close() override;
  bool ec_driver_acquire() override;
  bool ec_driver_release() override;
  bool ec_driver_read(uint8_t reg, uint8_t& value) override;

 private:
  std::string pci_device_path(uint32_t function) const;
  std::string pci_config_path(uint32_t function) const;
  std::string backlight_dir() const;
  int device_fd(int& fd, const char* name, int flags);
  // Port privilege for the calling thread under the current open, asked for on its first access.
  bool thread_privileged();

  enum class PortMode : uint8_t { kNone, kPrivilege, kDevPort };

  PortSystem& sys_;
  std::string sysfs_root_;
  std::string dev_root_;
  bool open_ = false;
  std::atomic<PortMode> mode_{PortMode::kNone};  // in/out instructions, or /dev/port
  std::atomic<uint64_t> generation_{0};          // of the current open with privilege; 0 when none
  int port_fd_ = -1;                             // /dev/port fallback
  int mem_fd_ = -1;
  int msr_fd_ = -1;
  int ec_driver_fd_ = -1;  // the dedicated EC driver's device
};

}  // namespace zeb
