// SPDX-License-Identifier: MIT
#include "access/linux_platform.h"

#include <sstream>
#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <vector>

#include "zebapi.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <sys/io.h>
#define ZEB_HAVE_PORT_IO 1
#else
#define ZEB_HAVE_PORT_IO 0
#endif

namespace zeb {
namespace {

constexpr uint32_t kProviderVersion = 0x00040715;

bool read_line(const std::string& path, std::string& out) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  if (!std::getline(in, line) && !in.eof()) return false;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
  out = line;
  return true;
}

bool read_number(const std::string& path, long& out) {
  std::string text;
  if (!read_line(path, text)) return false;
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || end == text.c_str()) return false;
  out = v;
  return true;
}

const char* dmi_file(IdentityField field) {
  switch (field) {
    case IdentityField::ProductName: return "board_name";
    case IdentityField::SerialNumber: return "board_serial";
    case IdentityField::BoardVersion: return "board_version";
    case IdentityField::BiosVendor: return "bios_vendor";
    case IdentityField::BiosVersion: return "bios_version";
  }
  return "";
}

bool pread_all(int fd, void* buf, size_t n, off_t at) {
  return fd >= 0 && pread(fd, buf, n, at) == static_cast<ssize_t>(n);
}

bool pwrite_all(int fd, const void* buf, size_t n, off_t at) {
  return fd >= 0 && pwrite(fd, buf, n, at) == static_cast<ssize_t>(n);
}

class RealPortSystem final : public PortSystem {
 public:
  int iopl(int level) override {
#if ZEB_HAVE_PORT_IO
    return ::iopl(level);
#else
    (void)level;
    errno = ENOSYS;
    return -1;
#endif
  }
  uint32_t in(uint16_t port, int width) override {
#if ZEB_HAVE_PORT_IO
    return width == 1 ? inb(port) : width == 2 ? inw(port) : inl(port);
#else
    (void)port;
    (void)width;
    return 0xFFFFFFFFu;
#endif
  }
  void out(uint16_t port, int width, uint32_t value) override {
#if ZEB_HAVE_PORT_IO
    if (width == 1) outb(static_cast<uint8_t>(value), port);
    else if (width == 2) outw(static_cast<uint16_t>(value), port);
    else outl(value, port);
#else
    (void)port;
    (void)width;
    (void)value;
#endif
  }
  int open(const char* path, int flags) override { return ::open(path, flags); }
  ssize_t pread(int fd, void* buf, size_t count, off_t offset) override { return ::pread(fd, buf, count, offset); }
  ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset) override {
    return ::pwrite(fd, buf, count, offset);
  }
  int close(int fd) override { return ::close(fd); }
};

}  // namespace

PortSystem& real_port_system() {
  static RealPortSystem real;
  return real;
}

LinuxPlatform::LinuxPlatform(std::string sysfs_root, std::string dev_root, PortSystem& sys)
    : sys_(sys), sysfs_root_(std::move(sysfs_root)), dev_root_(std::move(dev_root)) {}

LinuxPlatform::~LinuxPlatform() {
  close();
  ec_driver_close();
}

// Port privilege belongs to a thread: iopl grants the calling thread (and threads it creates later)
// only, so a thread that existed before open(), or the main thread when open() ran in a worker, would
// fault on its first in or out. Each thread therefore asks for privilege on its first port access
// under an open, and a thread whose grant fails gets a failed access. Each open draws a generation
// number unique in the process; a thread remembers the generation it was granted for, so after a
// close and a new open (of this provider or another) every thread asks again.
//
// Without privilege, /dev/port serves single bytes only. The kernel carries out a 2- or 4-byte
// transfer on it as that many byte accesses to consecutive ports, a different access for a register
// that needs the full width (a PCI configuration address, a 16-bit index pair): such an access fails
// instead, without touching any port. ioperm would not help where iopl is refused: both need the
// same capability.
namespace {

std::atomic<uint64_t> g_next_generation{1};
thread_local uint64_t t_privileged_generation = 0;  // the open this thread holds privilege for

}  // namespace

std::string LinuxPlatform::port_claims() const {
  const char* root = std::getenv("ZEBAPI_PROC_ROOT");
  std::ifstream in(std::string(root != nullptr && *root != '\0' ? root : "/proc") + "/ioports");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Port access is what every back-end needs, so it decides the outcome; memory and MSR devices are
// opened on first use, and their absence fails only the primitives that need them.
int32_t LinuxPlatform::open() {
  if (open_) return NOERROR;
  const uint64_t generation = g_next_generation.fetch_add(1);
  if (sys_.iopl(3) == 0) {
    t_privileged_generation = generation;
    generation_.store(generation);
    mode_.store(PortMode::kPrivilege);
    open_ = true;
    return NOERROR;
  }
  const int privilege_errno = errno;
  port_fd_ = sys_.open((dev_root_ + "/port").c_str(), O_RDWR | O_CLOEXEC);
  if (port_fd_ >= 0) {
    mode_.store(PortMode::kDevPort);
    open_ = true;
    return NOERROR;
  }
  if (errno == ENOENT && privilege_errno == ENOSYS) return DRIVER_NOT_FOUND;
  return CANNOT_SET_IO_PERMISSION;
}

// Gives up the calling thread's privilege; other threads keep theirs until they end (no thread can
// drop another's), but none uses it again: their generation is out of date.
void LinuxPlatform::close() {
  if (mode_.exchange(PortMode::kNone) == PortMode::kPrivilege) sys_.iopl(0);
  generation_.store(0);
  t_privileged_generation = 0;
  if (port_fd_ >= 0) sys_.close(port_fd_);
  port_fd_ = -1;
  for (int* fd : {&mem_fd_, &msr_fd_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
  open_ = false;
}

uint32_t LinuxPlatform::driver_version() { return open_ ? kProviderVersion : 0; }

bool LinuxPlatform::thread_privileged() {
  const uint64_t generation = generation_.load();
  if (generation == 0) return false;
  if (t_privileged_generation == generation) return true;
  if (sys_.iopl(3) != 0) return false;
  t_privileged_generation = generation;
  return true;
}

bool LinuxPlatform::io_read(uint16_t port, int width, uint32_t& value) {
  switch (mode_.load()) {
    case PortMode::kPrivilege:
      if (!thread_privileged()) return false;
      value = sys_.in(port, width);
      return true;
    case PortMode::kDevPort: {
      uint8_t byte = 0;
      if (width != 1 || sys_.pread(port_fd_, &byte, 1, port) != 1) return false;
      value = byte;
      return true;
    }
    case PortMode::kNone: break;
  }
  return false;
}

bool LinuxPlatform::io_write(uint16_t port, int width, uint32_t value) {
  switch (mode_.load()) {
    case PortMode::kPrivilege:
      if (!thread_privileged()) return false;
      sys_.out(port, width, value);
      return true;
    case PortMode::kDevPort: {
      const auto byte = static_cast<uint8_t>(value);
      return width == 1 && sys_.pwrite(port_fd_, &byte, 1, port) == 1;
    }
    case PortMode::kNone: break;
  }
  return false;
}

std::string LinuxPlatform::pci_device_path(uint32_t function) const {
  char name[64];
  std::snprintf(name, sizeof name, "/bus/pci/devices/0000:%02x:%02x.%x", (function >> 8) & 0xFF,
                (function >> 3) & 0x1F, function & 0x7);
  return sysfs_root_ + name;
}

std::string LinuxPlatform::pci_config_path(uint32_t function) const { return pci_device_path(function) + "/config"; }

std::string LinuxPlatform::pci_driver(uint32_t function) const {
  char target[256];
  const ssize_t n = ::readlink((pci_device_path(function) + "/driver").c_str(), target, sizeof target - 1);
  if (n <= 0) return {};
  const std::string link(target, static_cast<size_t>(n));
  return link.substr(link.find_last_of('/') + 1);
}

bool LinuxPlatform::pci_read(uint32_t function, uint32_t offset, void* buf, int size) {
  int fd = ::open(pci_config_path(function).c_str(), O_RDONLY | O_CLOEXEC);
  bool ok = pread_all(fd, buf, size, offset);
  if (fd >= 0) ::close(fd);
  return ok;
}

bool LinuxPlatform::pci_write_byte(uint32_t function, uint32_t offset, uint8_t value) {
  int fd = ::open(pci_config_path(function).c_str(), O_WRONLY | O_CLOEXEC);
  bool ok = pwrite_all(fd, &value, 1, offset);
  if (fd >= 0) ::close(fd);
  return ok;
}

int LinuxPlatform::device_fd(int& fd, const char* name, int flags) {
  if (fd < 0) fd = ::open((dev_root_ + name).c_str(), flags | O_CLOEXEC);
  return fd;
}

size_t LinuxPlatform::mem_read(uint64_t phys, void* buf, size_t count) {
  int fd = device_fd(mem_fd_, "/mem", O_RDWR | O_SYNC);
  if (fd < 0) return 0;
  ssize_t n = pread(fd, buf, count, static_cast<off_t>(phys));
  return n < 0 ? 0 : static_cast<size_t>(n);
}

bool LinuxPlatform::mem_write_byte(uint64_t phys, uint8_t value) {
  return pwrite_all(device_fd(mem_fd_, "/mem", O_RDWR | O_SYNC), &value, 1, static_cast<off_t>(phys));
}

bool LinuxPlatform::msr_read(uint32_t index, uint64_t& value) {
  return pread_all(device_fd(msr_fd_, "/cpu/0/msr", O_RDONLY), &value, sizeof value, index);
}

void LinuxPlatform::cpuid(uint32_t leaf, uint32_t subleaf, uint32_t regs[4]) {
#if ZEB_HAVE_PORT_IO
  __cpuid_count(leaf, subleaf, regs[0], regs[1], regs[2], regs[3]);
#else
  (void)leaf;
  (void)subleaf;
  regs[0] = regs[1] = regs[2] = regs[3] = 0;
#endif
}

// Spins on the monotonic clock: the back-ends' delays of a few microseconds are below what a sleep
// can honour.
void LinuxPlatform::wait_us(int64_t us) {
  timespec t0{};
  clock_gettime(CLOCK_MONOTONIC, &t0);
  if (us <= 0) return;
  const int64_t target = t0.tv_sec * 1000000000LL + t0.tv_nsec + us * 1000;
  timespec t{};
  do clock_gettime(CLOCK_MONOTONIC, &t);
  while (t.tv_sec * 1000000000LL + t.tv_nsec < target);
}

int32_t LinuxPlatform::identity(IdentityField field, std::string& out) {
  std::string value;
  if (!read_line(sysfs_root_ + "/class/dmi/id/" + dmi_file(field), value)) return DMI_GETMISS;
  out = value;
  return NOERROR;
}

// The first backlight device in name order stands for monitor 0.
std::string LinuxPlatform::backlight_dir() const {
  const std::string base = sysfs_root_ + "/class/backlight";
  DIR* dir = opendir(base.c_str());
  if (dir == nullptr) return {};
  std::vector<std::string> names;
  while (dirent* e = readdir(dir))
    if (e->d_name[0] != '.') names.emplace_back(e->d_name);
  closedir(dir);
  if (names.empty()) return {};
  return base + "/" + *std::min_element(names.begin(), names.end());
}

int32_t LinuxPlatform::brightness_read(uint8_t& level) {
  const std::string dir = backlight_dir();
  long raw = 0, max = 0;
  if (dir.empty() || !read_number(dir + "/brightness", raw) || !read_number(dir + "/max_brightness", max) ||
      max <= 0)
    return DEVICE_NOT_FOUND;
  level = static_cast<uint8_t>(std::clamp((raw * 100 + max / 2) / max, 0L, 100L));
  return NOERROR;
}

int32_t LinuxPlatform::brightness_write(uint8_t level) {
  const std::string dir = backlight_dir();
  long max = 0;
  if (dir.empty() || !read_number(dir + "/max_brightness", max) || max <= 0) return DEVICE_NOT_FOUND;
  long raw = (std::min<long>(level, 100) * max + 50) / 100;
  std::ofstream out(dir + "/brightness");
  out << raw << '\n';
  out.flush();
  return out ? NOERROR : DEVICE_NOT_FOUND;
}

}  // namespace zeb

// The dedicated EC driver: a character device taking the maker's three request codes as ioctls. The
// read request passes one byte each way: the register number in, its value out.
namespace zeb {
namespace {

constexpr unsigned long kEcDriverAcquire = 0x4001C00;
constexpr unsigned long kEcDriverRelease = 0x4001C04;
constexpr unsigned long kEcDriverReadRegister = 0x4001C10;
constexpr const char* kEcDriverDefaultPath = "/dev/qvec";

const char* ec_driver_path() {
  const char* path = std::getenv("ZEBAPI_QVEC_DEVICE");
  return path != nullptr && *path != '\0' ? path : kEcDriverDefaultPath;
}

}  // namespace

bool LinuxPlatform::ec_driver_open(uint32_t& error) {
  ec_driver_close();
  ec_driver_fd_ = ::open(ec_driver_path(), O_RDWR | O_CLOEXEC);
  error = ec_driver_fd_ < 0 ? static_cast<uint32_t>(errno) : 0;
  return ec_driver_fd_ >= 0;
}

void LinuxPlatform::ec_driver_close() {
  if (ec_driver_fd_ >= 0) ::close(ec_driver_fd_);
  ec_driver_fd_ = -1;
}

bool LinuxPlatform::ec_driver_acquire() {
  return ec_driver_fd_ >= 0 && ::ioctl(ec_driver_fd_, kEcDriverAcquire) == 0;
}

bool LinuxPlatform::ec_driver_release() {
  return ec_driver_fd_ >= 0 && ::ioctl(ec_driver_fd_, kEcDriverRelease) == 0;
}

bool LinuxPlatform::ec_driver_read(uint8_t reg, uint8_t& value) {
  uint8_t buffer = reg;
  if (ec_driver_fd_ < 0 || ::ioctl(ec_driver_fd_, kEcDriverReadRegister, &buffer) != 0) return false;
  value = buffer;
  return true;
}

}  // namespace zeb
