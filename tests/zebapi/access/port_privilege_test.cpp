// SPDX-License-Identifier: MIT
// The Linux provider's port access on a fake of its system calls: privilege is per thread, so each
// thread asks for it on its first access; /dev/port serves single bytes only. Nothing here reaches
// the machine's ports or privileges: every system call of port access goes to the fake.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "access/linux_platform.h"
#include "access/port_system.h"
#include "zebapi.h"

using namespace zeb;

namespace {

// A number for the calling thread, never reused within the test program (thread ids are).
uint64_t thread_serial() {
  // The counter is shared by the threads, while the thread_local initialiser runs once in each
  // thread, on its first call. A thread therefore keeps its number, and no two threads draw the
  // same one.
  static std::atomic<uint64_t> next{1};
  thread_local const uint64_t serial = next.fetch_add(1);
  return serial;
}

// Port privilege as the kernel keeps it, per thread; a port instruction on a thread without it
// counts as a fault (on the machine, the process would be killed).
class FakePorts final : public PortSystem {
 public:
  static constexpr int kDevPortFd = 42;

  int iopl(int level) override {
    std::lock_guard<std::mutex> hold(m_);
    // Recorded before the outcome is decided, so refused requests also show up in iopl_levels and
    // iopl_call_count.
    iopl_calls_.push_back({thread_serial(), level});
    if (iopl_errno_ != 0 || refused_.count(thread_serial()) != 0) {
      errno = iopl_errno_ != 0 ? iopl_errno_ : EPERM;
      return -1;
    }
    // Changes the calling thread only: dropping to level 0 on one thread leaves the others
    // privileged, which the tests with a close in the middle depend on.
    if (level == 3) privileged_.insert(thread_serial());
    else privileged_.erase(thread_serial());
    return 0;
  }
  uint32_t in(uint16_t port, int width) override {
    std::lock_guard<std::mutex> hold(m_);
    log("in", port, width);
    // The access is still carried out after a fault is counted, so a test runs to its end and
    // finds the fault in the total.
    if (privileged_.count(thread_serial()) == 0) ++faults_;
    uint32_t v = 0;
    // Little-endian, built from the highest port down: with 0x87 at 0x2E and 0x11 at 0x2F, a
    // 2-byte read gives (0x11 << 8) | 0x87 = 0x1187. The mask wraps an access past 0xFFFF round to
    // port 0.
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | ports_[(port + i) & 0xFFFF];
    return v;
  }
  void out(uint16_t port, int width, uint32_t value) override {
    std::lock_guard<std::mutex> hold(m_);
    log("out", port, width);
    if (privileged_.count(thread_serial()) == 0) ++faults_;
    for (int i = 0; i < width; ++i) ports_[(port + i) & 0xFFFF] = static_cast<uint8_t>(value >> (8 * i));
  }
  int open(const char* path, int) override {
    std::lock_guard<std::mutex> hold(m_);
    opened_.push_back(path);
    if (open_errno_ != 0) {
      errno = open_errno_;
      return -1;
    }
    return kDevPortFd;
  }
  ssize_t pread(int fd, void* buf, size_t count, off_t offset) override {
    std::lock_guard<std::mutex> hold(m_);
    // Logged before the checks, so an attempt that then fails with EIO still appears in
    // accesses().
    log("pread", static_cast<uint16_t>(offset), static_cast<int>(count));
    if (fd != kDevPortFd || fail_transfers_) return errno = EIO, -1;
    auto* out = static_cast<uint8_t*>(buf);
    for (size_t i = 0; i < count; ++i) out[i] = ports_[(offset + i) & 0xFFFF];
    return static_cast<ssize_t>(count);
  }
  ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset) override {
    std::lock_guard<std::mutex> hold(m_);
    log("pwrite", static_cast<uint16_t>(offset), static_cast<int>(count));
    if (fd != kDevPortFd || fail_transfers_) return errno = EIO, -1;
    const auto* in = static_cast<const uint8_t*>(buf);
    for (size_t i = 0; i < count; ++i) ports_[(offset + i) & 0xFFFF] = in[i];
    return static_cast<ssize_t>(count);
  }
  int close(int fd) override {
    std::lock_guard<std::mutex> hold(m_);
    closed_.push_back(fd);
    return 0;
  }

  // Set-up.
  void fail_iopl(int error) { std::lock_guard<std::mutex> h(m_); iopl_errno_ = error; }
  void fail_open(int error) { std::lock_guard<std::mutex> h(m_); open_errno_ = error; }
  void fail_transfers(bool fail) { std::lock_guard<std::mutex> h(m_); fail_transfers_ = fail; }
  // Marks the calling thread, so it has to run inside the Worker meant to be refused. It affects
  // later iopl calls and takes away no privilege already held.
  void refuse_this_thread() { std::lock_guard<std::mutex> h(m_); refused_.insert(thread_serial()); }
  void set_port(uint16_t port, uint8_t v) { std::lock_guard<std::mutex> h(m_); ports_[port] = v; }

  // What happened.
  int faults() { std::lock_guard<std::mutex> h(m_); return faults_; }
  // Returns a copy made under the lock, so the caller can inspect it while other threads go on
  // logging.
  std::vector<std::string> accesses() { std::lock_guard<std::mutex> h(m_); return log_; }
  uint8_t port(uint16_t p) { std::lock_guard<std::mutex> h(m_); return ports_[p]; }
  std::vector<std::string> opened() { std::lock_guard<std::mutex> h(m_); return opened_; }
  std::vector<int> closed() { std::lock_guard<std::mutex> h(m_); return closed_; }
  // The iopl levels asked for on a thread, in order.
  std::vector<int> iopl_levels(uint64_t thread) {
    std::lock_guard<std::mutex> h(m_);
    std::vector<int> out;
    for (const auto& [t, level] : iopl_calls_)
      if (t == thread) out.push_back(level);
    return out;
  }
  size_t iopl_call_count() { std::lock_guard<std::mutex> h(m_); return iopl_calls_.size(); }
  void clear_accesses() { std::lock_guard<std::mutex> h(m_); log_.clear(); }

 private:
  // Expects the caller to hold m_; locking it again here would be undefined, as std::mutex is not
  // recursive. A one-byte read of port 0x80 through /dev/port becomes "pread 0x80/1", the form the
  // tests compare with.
  void log(const char* what, uint16_t port, int width) {
    char text[48];
    std::snprintf(text, sizeof text, "%s 0x%X/%d", what, port, width);
    log_.push_back(text);
  }

  std::mutex m_;
  std::set<uint64_t> privileged_, refused_;
  std::vector<std::pair<uint64_t, int>> iopl_calls_;
  std::vector<std::string> log_, opened_;
  std::vector<int> closed_;
  int iopl_errno_ = 0, open_errno_ = 0, faults_ = 0;
  bool fail_transfers_ = false;
  uint8_t ports_[65536] = {};
};

// A thread that runs what it is given, one job at a time, and lives until the object goes: it
// exists before the provider is opened and outlives a close and a new open.
class Worker {
 public:
  // run blocks until the new thread has answered, so once the constructor returns the thread is
  // running and its serial is known.
  Worker() : thread_([this] { loop(); }) { serial_ = run([] { return thread_serial(); }); }
  ~Worker() {
    {
      // Set under the mutex so that the loop cannot miss it between testing its condition and
      // going to sleep.
      std::lock_guard<std::mutex> hold(m_);
      done_ = true;
    }
    cv_.notify_one();
    thread_.join();
  }
  // Queues the call for the worker thread and blocks until it has a result. An exception thrown by
  // f is rethrown here by the future. Calling it from the worker's own thread would wait forever.
  template <class F>
  auto run(F f) -> decltype(f()) {
    std::packaged_task<decltype(f())()> task(std::move(f));
    auto result = task.get_future();
    {
      std::lock_guard<std::mutex> hold(m_);
      // A packaged_task cannot be copied, which std::function requires, so the job holds a
      // reference to the local task. That works because run waits for the result before it leaves.
      jobs_.push_back([&task] { task(); });
    }
    cv_.notify_one();
    return result.get();
  }
  uint64_t serial() const { return serial_; }

 private:
  void loop() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock<std::mutex> hold(m_);
        cv_.wait(hold, [this] { return done_ || !jobs_.empty(); });
        // Reached with an empty queue only when done_ is set, so jobs queued before destruction
        // are still run.
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.erase(jobs_.begin());
      }
      // Runs with the mutex released, so that another thread can queue a job meanwhile.
      job();
    }
  }

  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::function<void()>> jobs_;
  bool done_ = false;
  uint64_t serial_ = 0;
  // Declared last because members are initialised in this order: the loop starts at once and uses
  // the mutex, condition variable and queue above.
  std::thread thread_;
};

// Some accesses of every width; true when all succeeded.
bool exercise(LinuxPlatform& p) {
  uint32_t v = 0;
  bool ok = p.io_write(0x80, 1, 0x5A);
  // The access comes before "&& ok" here and below, so one failure does not skip the remaining
  // accesses.
  ok = p.io_read(0x80, 1, v) && v == 0x5A && ok;
  ok = p.io_write(0xCF8, 4, 0x8000F840u) && ok;
  ok = p.io_read(0xCF8, 4, v) && v == 0x8000F840u && ok;
  ok = p.io_write(0x2E, 2, 0x1187) && ok;
  ok = p.io_read(0x2E, 2, v) && v == 0x1187 && ok;
  return ok;
}

class PortPrivilege : public ::testing::Test {
 protected:
  FakePorts sys;
  // Declared after sys, which it is given at construction, so it is also destroyed before sys.
  LinuxPlatform p{"/nonexistent-sysfs", "/fake-dev", sys};
};

TEST_F(PortPrivilege, ThreadThatExistedBeforeOpenIsGrantedOnItsFirstAccess) {
  Worker early;
  ASSERT_EQ(p.open(), NOERROR);
  EXPECT_TRUE(early.run([&] { return exercise(p); }));
  EXPECT_EQ(sys.faults(), 0) << "a port instruction on a thread without privilege";
  EXPECT_EQ(sys.iopl_levels(early.serial()), std::vector<int>{3});
  EXPECT_TRUE(sys.opened().empty()) << "privilege granted: no /dev/port";
}

TEST_F(PortPrivilege, OpenedInAWorkerThenUsedFromTheMainThread) {
  Worker opener;
  ASSERT_EQ(opener.run([&] { return p.open(); }), NOERROR);
  // open itself asks for privilege on the thread that calls it; the main thread's own request
  // comes later, with its first access.
  EXPECT_EQ(sys.iopl_levels(opener.serial()), std::vector<int>{3});
  EXPECT_TRUE(exercise(p));
  EXPECT_EQ(sys.faults(), 0);
  EXPECT_EQ(sys.iopl_levels(thread_serial()), std::vector<int>{3});
  EXPECT_EQ(sys.port(0x80), 0x5A);
}

TEST_F(PortPrivilege, EachThreadAsksOnceWhateverItsAccesses) {
  ASSERT_EQ(p.open(), NOERROR);
  std::vector<std::thread> threads;
  std::atomic<int> failed{0};
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i)
        if (!exercise(p)) ++failed;
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(sys.faults(), 0);
  // 1 + 3 = 4, although each worker makes 50 rounds of 6 accesses, 300 in all.
  EXPECT_EQ(sys.iopl_call_count(), 4u) << "the opening thread's and one for each worker";
}

TEST_F(PortPrivilege, AThreadWhoseGrantFailsHasItsAccessesFail) {
  ASSERT_EQ(p.open(), NOERROR);
  Worker refused;
  // Done after open, so the opening thread's grant stands and only this worker is turned down.
  refused.run([&] { sys.refuse_this_thread(); });
  sys.clear_accesses();
  uint32_t v = 0x1234;
  EXPECT_FALSE(refused.run([&] { return p.io_read(0x62, 1, v); }));
  EXPECT_FALSE(refused.run([&] { return p.io_write(0x62, 1, 0x80); }));
  EXPECT_FALSE(refused.run([&] { return p.io_read(0xCFC, 4, v); }));
  EXPECT_EQ(v, 0x1234u) << "a failed read leaves the value";
  EXPECT_TRUE(sys.accesses().empty()) << "no port instruction and no /dev/port fallback";
  EXPECT_EQ(sys.faults(), 0);
  // A lower bound only: the provider may ask again on each access after a refusal.
  EXPECT_GE(sys.iopl_levels(refused.serial()).size(), 1u);
  EXPECT_TRUE(exercise(p)) << "the thread that was granted goes on";
}

TEST_F(PortPrivilege, AfterCloseAndANewOpenEveryThreadIsGrantedAgain) {
  Worker worker;
  ASSERT_EQ(p.open(), NOERROR);
  ASSERT_TRUE(worker.run([&] { return exercise(p); }));
  p.close();
  EXPECT_EQ(sys.iopl_levels(thread_serial()), (std::vector<int>{3, 0})) << "close gives up privilege";
  sys.clear_accesses();
  uint32_t v = 0;
  // The fake still counts this worker as privileged, since close dropped level 3 on the main
  // thread only. The failure must therefore come from the provider's own closed state.
  EXPECT_FALSE(worker.run([&] { return p.io_read(0x80, 1, v); })) << "closed";
  EXPECT_TRUE(sys.accesses().empty());

  ASSERT_EQ(p.open(), NOERROR);
  ASSERT_TRUE(worker.run([&] { return exercise(p); }));
  // The second 3 shows that a grant remembered from the first open is not reused after the new
  // one.
  EXPECT_EQ(sys.iopl_levels(worker.serial()), (std::vector<int>{3, 3}));
  EXPECT_EQ(sys.faults(), 0);
}

TEST_F(PortPrivilege, AThreadGrantedForAnEarlierOpenUsesDevPortAfterAFallbackOpen) {
  Worker worker;
  ASSERT_EQ(p.open(), NOERROR);
  ASSERT_TRUE(worker.run([&] { return exercise(p); }));
  p.close();
  // From here new requests fail, but the worker keeps the privilege of the first open. A provider
  // relying on that old grant would log "in 0x80/1" instead of the pread expected below.
  sys.fail_iopl(EPERM);
  ASSERT_EQ(p.open(), NOERROR);
  sys.clear_accesses();
  uint32_t v = 0;
  ASSERT_TRUE(worker.run([&] { return p.io_read(0x80, 1, v); }));
  EXPECT_EQ(sys.accesses(), std::vector<std::string>{"pread 0x80/1"});
}

// Without port privilege: /dev/port, where the kernel carries out a 2- or 4-byte transfer as that
// many single-byte accesses to consecutive ports. A register that needs the full width would see
// something else than asked for, so wide accesses fail there without touching any port.
class DevPort : public PortPrivilege {
 protected:
  // Runs before the test body, and the fixture does not open the provider, so each open here
  // already meets the refusal.
  void SetUp() override { sys.fail_iopl(EPERM); }
};

TEST_F(DevPort, BytesGoThroughDevPort) {
  ASSERT_EQ(p.open(), NOERROR);
  EXPECT_EQ(sys.opened(), std::vector<std::string>{"/fake-dev/port"});
  sys.set_port(0x62, 0xA7);
  uint32_t v = 0;
  ASSERT_TRUE(p.io_read(0x62, 1, v));
  EXPECT_EQ(v, 0xA7u);
  ASSERT_TRUE(p.io_write(0x66, 1, 0x80));
  EXPECT_EQ(sys.port(0x66), 0x80);
  EXPECT_EQ(sys.accesses(), (std::vector<std::string>{"pread 0x62/1", "pwrite 0x66/1"}));
  Worker other;
  EXPECT_TRUE(other.run([&] { return p.io_read(0x62, 1, v); })) << "any thread";
}

TEST_F(DevPort, WideAccessesFailInsteadOfBeingSplit) {
  ASSERT_EQ(p.open(), NOERROR);
  sys.clear_accesses();
  // A nonzero start value makes a partial or zeroing write by a failed read visible.
  uint32_t v = 0x55;
  EXPECT_FALSE(p.io_read(0xCFC, 4, v));
  EXPECT_FALSE(p.io_read(0x2E, 2, v));
  EXPECT_EQ(v, 0x55u);
  EXPECT_FALSE(p.io_write(0xCF8, 4, 0x8000F840u));
  EXPECT_FALSE(p.io_write(0x2E, 2, 0x1187));
  EXPECT_TRUE(sys.accesses().empty()) << "no byte of a wide access reaches a port";
  EXPECT_EQ(sys.faults(), 0);
}

TEST_F(DevPort, AFailedTransferIsAFailedAccess) {
  ASSERT_EQ(p.open(), NOERROR);
  sys.fail_transfers(true);
  uint32_t v = 0;
  EXPECT_FALSE(p.io_read(0x62, 1, v));
  EXPECT_FALSE(p.io_write(0x62, 1, 0));
}

TEST_F(DevPort, CloseClosesTheDevice) {
  ASSERT_EQ(p.open(), NOERROR);
  p.close();
  EXPECT_EQ(sys.closed(), std::vector<int>{FakePorts::kDevPortFd});
  uint32_t v = 0;
  EXPECT_FALSE(p.io_read(0x62, 1, v));
}

// Only when iopl is unimplemented and the port device is absent is the driver reported as not
// found; if either error is a refusal, the permission status wins. Each case gets a fresh fake and
// provider, so no error setting carries over.
TEST(PortOpen, StatusSaysWhyThereIsNoAccess) {
  const struct {
    int iopl_errno;
    int open_errno;
    int32_t status;
  } cases[] = {
      {ENOSYS, ENOENT, DRIVER_NOT_FOUND},            // neither port privileges nor /dev/port
      {EPERM, ENOENT, CANNOT_SET_IO_PERMISSION},
      {EPERM, EACCES, CANNOT_SET_IO_PERMISSION},
      {ENOSYS, EACCES, CANNOT_SET_IO_PERMISSION},
  };
  for (const auto& c : cases) {
    FakePorts sys;
    sys.fail_iopl(c.iopl_errno);
    sys.fail_open(c.open_errno);
    LinuxPlatform p("/nonexistent-sysfs", "/fake-dev", sys);
    EXPECT_EQ(p.open(), c.status) << c.iopl_errno << " " << c.open_errno;
    EXPECT_FALSE(p.is_open());
    EXPECT_EQ(p.driver_version(), 0u);
    uint32_t v = 0;
    EXPECT_FALSE(p.io_read(0x80, 1, v));
    EXPECT_TRUE(sys.accesses().empty());
  }
}

}  // namespace
