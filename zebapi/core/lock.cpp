#include "core/lock.h"

#include <fcntl.h>
#include <pthread.h>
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

std::mutex g_threads;           // excludes the threads of this process
std::atomic<int> g_fd{-1};      // the lock file, shared by all threads
bool g_file_locked = false;     // whether the current holder of g_threads also holds the flock
std::atomic<bool> g_reopen{false};  // a forked child: open the lock file again before the next lock
thread_local bool t_holder = false;       // this thread holds g_threads
thread_local bool t_fork_locked = false;  // this thread's fork handler took g_threads

std::string lock_path() { return std::string(LibraryLock::directory()) + "/" + kLockName; }

bool usable_dir(const char* dir) { return dir != nullptr && *dir != '\0' && access(dir, W_OK | X_OK) == 0; }

// Fork. flock belongs to the open file description, which a child shares with its parent: on the
// inherited descriptor both would count as one holder. So the child drops the inherited descriptor
// and opens the lock file anew (lazily, at its next lock, since only async-signal-safe calls belong
// in a fork handler). And no other thread may hold the in-process mutex at the fork, or the child,
// which has only the forking thread, would find it locked for ever: the prepare handler takes it
// (waiting for an export in flight to finish), the parent and child handlers let go of it. The
// handlers touch only the process's own mutex and descriptor, so they work whether or not the
// library is initialised or the lock file exists. A thread that forks while itself holding the lock
// (the library never does) keeps holding it in both processes; the child then runs its transaction
// without the file lock, as after any lock failure.
void before_fork() {
  t_fork_locked = !t_holder;
  if (t_fork_locked) g_threads.lock();
}

void after_fork_in_parent() {
  if (t_fork_locked) g_threads.unlock();
  t_fork_locked = false;
}

void after_fork_in_child() {
  const int fd = g_fd.exchange(-1);
  if (fd >= 0) {
    ::close(fd);  // the parent's open file description, and any lock on it, stay the parent's
    g_reopen.store(true);
  }
  g_file_locked = false;
  if (t_fork_locked) g_threads.unlock();
  t_fork_locked = false;
}

void install_fork_handlers() {
  static const bool installed = pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child) == 0;
  (void)installed;
}

// The lock file's descriptor for the holder of g_threads, opened again first in a forked child.
int lock_fd() {
  if (g_reopen.exchange(false)) LibraryLock::create();
  return g_fd.load();
}

void take_file_lock() {
  int fd = lock_fd();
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
  install_fork_handlers();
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
  install_fork_handlers();
  g_threads.lock();
  t_holder = true;
  take_file_lock();
}

bool LibraryLock::acquire_for(int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  install_fork_handlers();
  // Polled, like the file lock below, rather than a timed mutex's try_lock_until: ThreadSanitizer
  // does not see the lock that takes (pthread_mutex_clocklock) and reports its unlock as the unlock
  // of an unlocked mutex. Only ZEB_API_Uninit waits with a limit; a 1 ms poll costs it nothing.
  while (!g_threads.try_lock()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  t_holder = true;
  int fd = lock_fd();
  if (fd < 0) return true;
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) {
      std::fprintf(stderr, "(slock_lock)WaitForSingleObject error: %d\n", errno);
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      t_holder = false;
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
  t_holder = false;
  g_threads.unlock();
}

void LibraryLock::close() {
  g_reopen.store(false);
  int fd = g_fd.exchange(-1);
  if (fd >= 0) ::close(fd);
}

}  // namespace zeb
