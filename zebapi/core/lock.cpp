#include "core/lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace zeb {
namespace {

constexpr const char* kLockName = "MutexForZEB";

std::timed_mutex g_threads;     // excludes the threads of this process
std::atomic<int> g_fd{-1};      // the lock file, shared by all threads
bool g_file_locked = false;     // whether the current holder of g_threads also holds the flock

std::string lock_path() { return std::string(LibraryLock::directory()) + "/" + kLockName; }

bool usable_dir(const char* dir) { return dir != nullptr && *dir != '\0' && access(dir, W_OK | X_OK) == 0; }

void take_file_lock() {
  int fd = g_fd.load();
  if (fd < 0) {
    std::fprintf(stderr, "(slock_lock)OpenMutex(%s) error: %d\n", kLockName, EBADF);
    return;
  }
  int rc;
  do rc = flock(fd, LOCK_EX);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    std::fprintf(stderr, "(slock_lock)WaitForSingleObject error: %d\n", errno);
    return;
  }
  g_file_locked = true;
}

}  // namespace

const char* LibraryLock::directory() {
  static const std::string dir = [] {
    const char* env = std::getenv("ZEBAPI_LOCK_DIR");
    if (env != nullptr && *env != '\0') return std::string(env);
    if (usable_dir("/run/lock")) return std::string("/run/lock");
    const char* tmp = std::getenv("TMPDIR");
    return std::string(usable_dir(tmp) ? tmp : "/tmp");
  }();
  return dir.c_str();
}

void LibraryLock::create() {
  if (g_fd.load() >= 0) return;
  const std::string path = lock_path();
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  // A lock file created by another user may not be writable for us; flock works on a read-only one.
  if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "CreateMutex(%s) error: %d\n", kLockName, errno);
    return;
  }
  int expected = -1;
  if (!g_fd.compare_exchange_strong(expected, fd)) ::close(fd);  // another thread got there first
}

void LibraryLock::acquire() {
  g_threads.lock();
  take_file_lock();
}

bool LibraryLock::acquire_for(int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  if (!g_threads.try_lock_until(deadline)) return false;
  int fd = g_fd.load();
  if (fd < 0) return true;
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) {
      std::fprintf(stderr, "(slock_lock)WaitForSingleObject error: %d\n", errno);
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      g_threads.unlock();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  g_file_locked = true;
  return true;
}

void LibraryLock::release() {
  if (g_file_locked) {
    g_file_locked = false;
    if (flock(g_fd.load(), LOCK_UN) != 0) std::fputs("Handle error.\n", stderr);
  }
  g_threads.unlock();
}

void LibraryLock::close() {
  int fd = g_fd.exchange(-1);
  if (fd >= 0) ::close(fd);
}

}  // namespace zeb
