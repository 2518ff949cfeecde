// SPDX-License-Identifier: MIT
// The system calls behind the Linux provider's port access, as a seam: the real ones, or a test's
// fake, so that the provider's privilege logic can be checked without touching the machine's ports.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace zeb {

class PortSystem {
 public:
  virtual ~PortSystem() = default;

  // iopl(2) for the calling thread: 0, or -1 with errno set.
  virtual int iopl(int level) = 0;
  // One in or out instruction of width 1, 2 or 4 bytes; the calling thread must hold port privilege.
  virtual uint32_t in(uint16_t port, int width) = 0;
  virtual void out(uint16_t port, int width, uint32_t value) = 0;

  // open(2), pread(2), pwrite(2) and close(2), for /dev/port: -1 with errno set on failure.
  virtual int open(const char* path, int flags) = 0;
  virtual ssize_t pread(int fd, void* buf, size_t count, off_t offset) = 0;
  virtual ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset) = 0;
  virtual int close(int fd) = 0;
};

// The machine's own: real privilege, real instructions, the real /dev/port.
PortSystem& real_port_system();

}  // namespace zeb
