// SPDX-License-Identifier: MIT
// The simulated board: state block management, the port space, time, the trace, and the Platform
// primitives answered from the block and the device models.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <optional>

#include "sim/chipset_led_model.h"
#include "sim/cpu_model.h"
#include "sim/modules.h"
#include "sim/qvec_model.h"
#include "sim/sim_control.h"
#include "sim/sim_platform.h"
#include "zebapi.h"

namespace zeb::sim {
namespace {

constexpr uint32_t kSimDriverVersion = 0x00040715;

int64_t monotonic_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000000LL + t.tv_nsec;
}

// Skipped and advanced time each stop at about 73 years: the clocks, and the deadlines the device models
// add to them, then stay far from overflowing however long a wait was asked for.
constexpr int64_t kTimeCeilingNs = int64_t{1} << 61;

int64_t ns_of_us(int64_t us) { return us >= kTimeCeilingNs / 1000 ? kTimeCeilingNs : us * 1000; }

void add_up_to_ceiling(std::atomic<int64_t>& clock, int64_t us) {
  if (us <= 0) return;
  const int64_t ns = ns_of_us(us);
  int64_t was = clock.load();
  while (!clock.compare_exchange_weak(was, std::min(was + ns, kTimeCeilingNs))) {
  }
}

bool env_flag(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' && std::strcmp(v, "0") != 0;
}

void copy_text(char* dst, size_t size, std::string_view text) {
  size_t n = std::min(text.size(), size - 1);
  std::memcpy(dst, text.data(), n);
  dst[n] = '\0';
}

// Plausible firmware identity for a board of the given product.
void default_identity(Identity& id, std::string_view product) {
  copy_text(id.product, sizeof id.product, product);
  copy_text(id.bios_vendor, sizeof id.bios_vendor, "ZEB Simulated Firmware");
  copy_text(id.bios_version, sizeof id.bios_version, "Z1.07 (08/16/2024)");
  uint32_t h = 2166136261u;
  for (char c : product) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
  char serial[32];
  std::snprintf(serial, sizeof serial, "SIM%08X", h);
  copy_text(id.serial, sizeof id.serial, serial);
  copy_text(id.board_version, sizeof id.board_version, "V1.0");
}

void init_mutex(pthread_mutex_t& m) {
  pthread_mutexattr_t a;
  pthread_mutexattr_init(&a);
  pthread_mutexattr_setpshared(&a, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&a, PTHREAD_MUTEX_ROBUST);
  pthread_mutex_init(&m, &a);
  pthread_mutexattr_destroy(&a);
}

class SimBoard;
SimBoard* g_board = nullptr;  // the process's board, set once when the platform is chosen

class SimBoard final : public Platform {
 public:
  // The board is reachable through the control API while it builds itself: configuration files
  // are applied through the same property setters as everything else.
  explicit SimBoard(const char* product) : realtime_(env_flag("ZEBAPI_SIM_REALTIME")) {
    g_board = this;
    map_block(product);
  }

  SimState& block() { return *block_; }

  void lock() {
    int rc = pthread_mutex_lock(&block_->mutex);
    // A process died holding the lock: its half-done access is as good as any, carry on.
    if (rc == EOWNERDEAD) pthread_mutex_consistent(&block_->mutex);
  }
  void unlock() { pthread_mutex_unlock(&block_->mutex); }

  // A fresh board in the existing block (private or shared).
  void reset(std::string_view product) {
    {
      BlockLock hold;
      init_block_contents(product);
    }
    attach_devices();
    trace_clear();
  }

  PortDevice* device_at(uint16_t port) const { return devices_[port_owner_[port]]; }

  void map(uint16_t first, uint16_t last, PortDevice* device) {
    uint8_t slot = 0;
    if (device != nullptr) {
      for (size_t i = 1; i < devices_.size() && slot == 0; ++i)
        if (devices_[i] == device || devices_[i] == nullptr) slot = static_cast<uint8_t>(i);
      if (slot == 0) return;  // every slot taken: the board is built wrong
      devices_[slot] = device;
    }
    for (uint32_t p = first; p <= last; ++p) port_owner_[p] = slot;
  }

  // Trace.
  void record(Access kind, uint64_t address, int width, uint64_t value, bool ok) {
    if (tracing_) trace_.push_back({kind, address, width, value, ok});
  }
  bool tracing_ = false;
  std::vector<TraceEntry> trace_;

  void trace_clear() {
    BlockLock hold;
    trace_.clear();
  }

  int64_t watchdog_now() const { return monotonic_ns() + block_->advanced_ns.load(); }
  int64_t now() const { return watchdog_now() + block_->skipped_ns.load(); }
  void skip(int64_t us) { add_up_to_ceiling(block_->skipped_ns, us); }
  void advance(int64_t us) { add_up_to_ceiling(block_->advanced_ns, us); }

  // Platform.
  int32_t open() override {
    BlockLock hold;
    if (block_->faults.open_status != 0) return block_->faults.open_status;
    open_ = true;
    return NOERROR;
  }
  void close() override { open_ = false; }
  bool is_open() const override { return open_; }
  uint32_t driver_version() override { return open_ ? kSimDriverVersion : 0; }

  bool io_read(uint16_t port, int width, uint32_t& value) override {
    BlockLock hold;
    bool ok = !consume_port_fault(port, false);
    uint32_t v = 0;
    if (ok) {
      PortDevice* d = devices_[port_owner_[port]];
      v = d != nullptr && d->fitted(*block_) ? d->read(*block_, port, width) : floating_bus(width);
      value = v;
    }
    record(Access::PortRead, port, width, v, ok);
    return ok;
  }

  bool io_write(uint16_t port, int width, uint32_t value) override {
    BlockLock hold;
    bool ok = !consume_port_fault(port, true);
    if (ok) {
      PortDevice* d = devices_[port_owner_[port]];
      if (d != nullptr && d->fitted(*block_)) d->write(*block_, port, width, value);
    }
    record(Access::PortWrite, port, width, value, ok);
    return ok;
  }

  bool pci_read(uint32_t function, uint32_t offset, void* buf, int size) override {
    BlockLock hold;
    uint32_t v = 0xFFFFFFFFu;  // an absent function reads all ones
    if (const PciFunction* f = find_pci(function); f != nullptr && offset + size <= kPciConfigSize)
      std::memcpy(&v, f->config + offset, size);
    else if (offset + size > kPciConfigSize)
      v = 0xFFFFFFFFu;
    std::memcpy(buf, &v, size);
    record(Access::PciRead, (uint64_t{function} << 16) | offset, size, v & width_mask(size), true);
    return true;
  }

  std::string pci_driver(uint32_t function) const override {
    BlockLock hold;
    for (const PciFunction& f : block_->pci)
      if (f.in_use && f.address == function) return std::string(f.driver, strnlen(f.driver, sizeof f.driver));
    return {};
  }

  bool pci_write_byte(uint32_t function, uint32_t offset, uint8_t value) override {
    BlockLock hold;
    PciFunction* f = find_pci(function);
    bool ok = f != nullptr && offset < kPciConfigSize;
    if (ok) f->config[offset] = value;
    record(Access::PciWrite, (uint64_t{function} << 16) | offset, 1, value, ok);
    return ok;
  }

  size_t mem_read(uint64_t phys, void* buf, size_t count) override {
    BlockLock hold;
    size_t limit = block_->faults.mem_short != 0 ? std::min<size_t>(count, block_->faults.mem_short) : count;
    auto* out = static_cast<uint8_t*>(buf);
    size_t n = 0;
    for (; n < limit; ++n) {
      const uint8_t* b = mem_byte(phys + n);
      if (b == nullptr) break;
      out[n] = *b;
    }
    uint64_t first = 0;
    std::memcpy(&first, out, std::min<size_t>(n, sizeof first));
    record(Access::MemRead, phys, static_cast<int>(count), first, n == count);
    return n;
  }

  bool mem_write_byte(uint64_t phys, uint8_t value) override {
    BlockLock hold;
    uint8_t* b = mem_byte(phys);
    if (b != nullptr) {
      *b = value;
      chipset_led_after_write(*block_, phys);
    }
    record(Access::MemWrite, phys, 1, value, b != nullptr);
    return b != nullptr;
  }

  bool msr_read(uint32_t index, uint64_t& value) override {
    BlockLock hold;
    const std::optional<uint64_t> v =
        block_->faults.msr_unreadable != 0 ? std::nullopt : read_msr(*block_, index);
    if (v) value = *v;
    record(Access::MsrRead, index, 8, v.value_or(0), v.has_value());  // a fault: a failed read
    return v.has_value();
  }

  void cpuid(uint32_t leaf, uint32_t subleaf, uint32_t regs[4]) override {
    BlockLock hold;
    answer_cpuid(block_->cpu, leaf, subleaf, regs);
  }

  // Simulated time moves on by the wait instead of the processor spinning through it, so device
  // timing stays consistent while a 10-second time-out costs nothing. The watchdogs' clock does not:
  // a skipped wait took no real time, and the other processes on the board keep real time.
  void wait_us(int64_t us) override {
    if (us <= 0) return;
    if (!realtime_) {
      skip(us);
      return;
    }
    const int64_t target = monotonic_ns() + ns_of_us(us);
    while (monotonic_ns() < target) {
    }
  }

  int64_t monotonic_us() override { return now() / 1000; }

  int32_t identity(IdentityField field, std::string& out) override {
    BlockLock hold;
    if (block_->faults.identity_mask & (1u << static_cast<int>(field))) return DMI_GETMISS;
    const Identity& id = block_->identity;
    switch (field) {
      case IdentityField::ProductName: out = id.product; break;
      case IdentityField::SerialNumber: out = id.serial; break;
      case IdentityField::BoardVersion: out = id.board_version; break;
      case IdentityField::BiosVendor: out = id.bios_vendor; break;
      case IdentityField::BiosVersion: out = id.bios_version; break;
    }
    return NOERROR;
  }

  int32_t brightness_read(uint8_t& level) override {
    BlockLock hold;
    if (!block_->backlight.present) return DEVICE_NOT_FOUND;
    level = block_->backlight.level;
    return NOERROR;
  }

  int32_t brightness_write(uint8_t level) override {
    BlockLock hold;
    if (!block_->backlight.present) return DEVICE_NOT_FOUND;
    block_->backlight.level = std::min<uint8_t>(level, 100);
    return NOERROR;
  }

  // The dedicated EC driver's handle belongs to this process; the controller behind it to the board.
  bool ec_driver_open(uint32_t& error) override {
    BlockLock hold;
    ec_driver_open_ = qvec_open(*block_, error);
    return ec_driver_open_;
  }
  void ec_driver_close() override { ec_driver_open_ = false; }
  bool ec_driver_acquire() override {
    BlockLock hold;
    return ec_driver_open_ && qvec_acquire(*block_);
  }
  bool ec_driver_release() override {
    BlockLock hold;
    return ec_driver_open_ && qvec_release(*block_);
  }
  bool ec_driver_read(uint8_t reg, uint8_t& value) override {
    BlockLock hold;
    return ec_driver_open_ && qvec_read(*block_, reg, value);
  }

 private:
  static uint32_t width_mask(int width) { return width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1; }
  static uint32_t floating_bus(int width) { return width_mask(width); }

  bool consume_port_fault(uint16_t port, bool on_write) {
    for (PortFault& f : block_->faults.ports) {
      if (!f.in_use || f.port != port || (f.on_write != 0) != on_write) continue;
      if (f.remaining > 0 && --f.remaining == 0) f.in_use = 0;
      return true;
    }
    return false;
  }

  PciFunction* find_pci(uint32_t function) {
    for (PciFunction& f : block_->pci)
      if (f.in_use && f.address == function) return &f;
    return nullptr;
  }

  uint8_t* mem_byte(uint64_t phys) {
    for (MemRegion& r : block_->mem)
      if (r.in_use && phys >= r.base && phys < r.base + kMemRegionSize) return &r.data[phys - r.base];
    return nullptr;
  }

  // Fills the block for a fresh board of `product`; the caller holds the block lock.
  void init_block_contents(std::string_view product) {
    SimState& s = *block_;
    std::memset(
        reinterpret_cast<char*>(&s.identity), 0,
        sizeof(SimState) - offsetof(SimState, identity));  // the clocks stay: time never runs backwards
    default_identity(s.identity, product);
    default_processor(s);
    s.backlight = {1, 80};
    if (const std::optional<BoardHardware> board = board_for_product(product))
      for (const DeviceModule& m : device_modules())
        if (m.init != nullptr) m.init(s, *board);
  }

  void attach_devices() {
    port_owner_.fill(0);
    devices_.fill(nullptr);
    if (const std::optional<BoardHardware> board = board_for_product(block_->identity.product))
      for (const DeviceModule& m : device_modules())
        if (m.attach != nullptr) m.attach(*board);
  }

  void format_block(std::string_view product) {
    SimState& s = *block_;
    std::memset(static_cast<void*>(&s), 0, sizeof s);
    s.magic = kStateMagic;
    s.layout = kStateLayout;
    s.size = sizeof(SimState);
    init_mutex(s.mutex);
    new (&s.skipped_ns) std::atomic<int64_t>(0);
    new (&s.advanced_ns) std::atomic<int64_t>(0);
    lock();
    init_block_contents(product);
    unlock();
  }

  bool block_fits(std::string_view product) const {
    const SimState& s = *block_;
    return s.magic == kStateMagic && s.layout == kStateLayout && s.size == sizeof(SimState) &&
           product == s.identity.product;
  }

  void apply_config_file() {
    const char* path = std::getenv("ZEBAPI_SIM_CONFIG");
    if (path == nullptr || *path == '\0') return;
    std::string error;
    if (!load_config(path, &error)) std::fprintf(stderr, "zebapi simulator: %s\n", error.c_str());
  }

  // The mode of a state file this process creates. Whoever can write the file drives the board, so by
  // default only its owner and group can (0660, less the umask); ZEBAPI_SIM_STATE_MODE=<octal> asks for
  // another mode, applied as given (0666: every local user). Nothing when the default applies.
  static std::optional<mode_t> requested_state_mode() {
    const char* text = std::getenv("ZEBAPI_SIM_STATE_MODE");
    if (text == nullptr || *text == '\0') return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const unsigned long mode = std::strtoul(text, &end, 8);
    if (errno != 0 || *end != '\0' || mode > 0777 || !std::isdigit(static_cast<unsigned char>(*text))) {
      std::fprintf(stderr,
                   "zebapi simulator: ZEBAPI_SIM_STATE_MODE=%s is no octal mode from 0 to 0777, using 0660\n",
                   text);
      return std::nullopt;
    }
    return static_cast<mode_t>(mode);
  }

  static void using_private_board(const char* path, const char* what, const char* reason = nullptr) {
    std::fprintf(stderr, "zebapi simulator: %s %s (%s), using a private board\n", what, path,
                 reason != nullptr ? reason : std::strerror(errno));
  }

  // The state file, opened for sharing; -1 (said why) when there is none to share.
  static int open_state_file(const char* path) {
    // Created exclusively, so that only the file this process makes gets the requested mode.
    const std::optional<mode_t> mode = requested_state_mode();
    for (int attempt = 0; attempt < 2; ++attempt) {
      int fd = ::open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode.value_or(0660));
      if (fd >= 0) {
        if (mode && ::fchmod(fd, *mode) != 0) {
          using_private_board(path, "cannot set the mode of");
          ::close(fd);
          return -1;
        }
        return fd;
      }
      if (errno != EEXIST) break;
      fd = ::open(path, O_RDWR | O_CLOEXEC);
      if (fd >= 0) return fd;
      if (errno != ENOENT) break;
      // Removed between the two opens: create it after all.
    }
    using_private_board(path, "cannot open");
    return -1;
  }

  // Gives the state file the size of one block, with its blocks allocated, so that a write to the
  // mapping cannot fault later (a full disk, a file size limit); false (said why) when it cannot.
  static bool size_state_file(int fd, const char* path) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      using_private_board(path, "cannot examine");
      return false;
    }
    if (!S_ISREG(st.st_mode)) {
      using_private_board(path, "cannot share", "not a regular file");
      return false;
    }
    if (st.st_size == static_cast<off_t>(sizeof(SimState))) return true;  // made by another process
    if (::ftruncate(fd, sizeof(SimState)) != 0) {
      using_private_board(path, "cannot size");
      return false;
    }
    if (int error = ::posix_fallocate(fd, 0, sizeof(SimState)); error != 0) {
      errno = error;
      using_private_board(path, "cannot allocate");
      return false;
    }
    return true;
  }

  // A shared state file holds one board; a process naming another product starts it afresh.
  void map_block(const char* product) {
    const char* path = std::getenv("ZEBAPI_SIM_STATE");
    bool fresh = true;
    int fd = -1;
    if (path != nullptr && *path != '\0') fd = open_state_file(path);
    if (fd >= 0) {
      flock(fd, LOCK_EX);
      if (size_state_file(fd, path)) {
        void* mem = mmap(nullptr, sizeof(SimState), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (mem != MAP_FAILED) {
          block_ = static_cast<SimState*>(mem);
          fresh = !block_fits(product);
        } else {
          using_private_board(path, "cannot map");
        }
      }
      if (fresh && block_ != nullptr) format_block(product);
      flock(fd, LOCK_UN);
      ::close(fd);
    }
    if (block_ == nullptr) {
      block_ = static_cast<SimState*>(mmap(nullptr, sizeof(SimState), PROT_READ | PROT_WRITE,
                                            MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
      format_block(product);
      fresh = true;
    }
    // The ports are mapped before configuration so that device properties can be set through them.
    attach_devices();
    if (fresh) apply_config_file();
  }

  SimState* block_ = nullptr;
  bool realtime_;
  bool open_ = false;
  bool ec_driver_open_ = false;
  std::array<uint8_t, 65536> port_owner_{};
  std::array<PortDevice*, 32> devices_{};
};

// The control API may be the first thing a program calls: choose the platform then.
SimBoard& board() {
  if (g_board == nullptr) platform();
  if (g_board == nullptr) {
    std::fputs("zebapi simulator: no simulated board (ZEBAPI_SIM is not set)\n", stderr);
    std::abort();
  }
  return *g_board;
}

}  // namespace

std::unique_ptr<Platform> create_platform(const char* product) {
  return std::make_unique<SimBoard>(product);
}

bool active() { return g_board != nullptr; }
SimState& block() { return board().block(); }

BlockLock::BlockLock() { board().lock(); }
BlockLock::~BlockLock() { board().unlock(); }

void reset(std::string_view product) { board().reset(product); }

void map_ports(uint16_t first, uint16_t last, PortDevice* device) { board().map(first, last, device); }
PortDevice* port_device(uint16_t port) { return board().device_at(port); }

void trace_enable(bool on) {
  BlockLock hold;
  board().tracing_ = on;
}
std::vector<TraceEntry> trace() {
  BlockLock hold;
  return board().trace_;
}
void trace_clear() { board().trace_clear(); }

int64_t now_ns() { return board().now(); }
int64_t watchdog_now_ns() { return board().watchdog_now(); }
void advance_us(int64_t us) { board().advance(us); }

bool set_port_fault(Faults& faults, uint16_t port, bool on_write, int32_t count) {
  PortFault* slot = nullptr;
  for (PortFault& f : faults.ports) {
    if (f.in_use && f.port == port && (f.on_write != 0) == on_write) {
      slot = &f;
      break;
    }
    if (!f.in_use && slot == nullptr) slot = &f;
  }
  if (slot == nullptr) return false;
  *slot = {port, static_cast<uint8_t>(count != 0), static_cast<uint8_t>(on_write), count};
  return true;
}

void fail_port(uint16_t port, bool on_write, int32_t count) {
  BlockLock hold;
  set_port_fault(block().faults, port, on_write, count);
}

void fail_identity(IdentityField field, bool fail) {
  BlockLock hold;
  uint32_t bit = 1u << static_cast<int>(field);
  block().faults.identity_mask = fail ? (block().faults.identity_mask | bit) : (block().faults.identity_mask & ~bit);
}

void set_msr_capable(bool capable) {
  BlockLock hold;
  set_has_msrs(block().cpu, capable);
}

void set_mem_short(uint32_t max_bytes) {
  BlockLock hold;
  block().faults.mem_short = max_bytes;
}

void set_open_status(int32_t status) {
  BlockLock hold;
  block().faults.open_status = status;
}

}  // namespace zeb::sim

namespace zeb::sim {

std::string to_string(const TraceEntry& e) {
  static constexpr const char* kNames[] = {"port read", "port write", "pci read", "pci write",
                                           "mem read",  "mem write",  "msr read"};
  char buf[96];
  std::snprintf(buf, sizeof buf, "%s 0x%llX/%d = 0x%llX%s", kNames[static_cast<int>(e.kind)],
                static_cast<unsigned long long>(e.address), e.width, static_cast<unsigned long long>(e.value),
                e.ok ? "" : " (failed)");
  return buf;
}

}  // namespace zeb::sim
