// SPDX-License-Identifier: MIT
#include "core/lock.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace zeb {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kLockName = "MutexForZEB";

// The lock file's content in the shared form: a process-shared robust mutex that every process of the
// file's owner maps, and what its holders tell each other and the users of the flock form.
struct SharedLock {
  uint64_t layout;   // kLayout once the mutex is initialised; written last
  char boot_id[40];  // the boot the mutex was initialised in
  pthread_mutex_t mutex;
  // Under the mutex: when a holder last looked for processes of the flock form (coarse monotonic
  // nanoseconds), and whether it found any.
  int64_t looked_ns;
  uint32_t flock_users;
  // The process id of a holder that did not take the flock, else 0; read by arriving flock users.
  int32_t unflocked_holder;
};
// "ZEBL", the layout and the size: a build whose mutex has another size (a 32-bit one) does not take the
// file for its own, and leaves it alone (its size is not one it writes into).
constexpr uint64_t kLayout = 0x5A45424C'0002'0000ull | sizeof(SharedLock);

// Both forms on one file exclude each other. A process of the flock form holds a read lock of its own
// open file (an OFD lock on the first byte, which needs only read access and which no one can take away)
// for as long as it has the file open. A holder of the shared mutex looks for such locks at most every
// kLookNs and, while any exist, takes the flock as well; so a look that found none lets the holders skip
// the flock (and its system calls) for kLookNs at most. An arriving flock user waits that long once, and
// for a holder that started without the flock to finish, before its first lock.
constexpr int64_t kLookNs = 10'000'000;

// How the calling thread holds the lock, so that it is let go the way it was taken even if the lock
// file is closed or opened again in between.
enum class Hold : uint8_t { kNone, kShared, kSharedAndFile, kThreads, kThreadsAndFile };
struct Holding {
  Hold how = Hold::kNone;
  SharedLock* shared = nullptr;
  int fd = -1;
};

// The shared form when the lock file can carry it; otherwise the flock form (the in-process mutex for
// threads, flock on the file for processes), and the in-process mutex alone when there is no file.
std::atomic<SharedLock*> g_shared{nullptr};
std::atomic<int> g_fd{-1};          // the lock file, open in both forms
std::atomic<pid_t> g_pid{0};        // this process (getpid is a system call)
std::atomic<bool> g_reopen{false};  // a forked child: open the lock file again before the next lock
std::mutex g_threads;               // excludes this process's threads when the shared mutex is not in use
std::mutex g_setup;                 // serialises create and close

// The file mapped last, kept mapped after close: a thread may still be inside the mutex (an export
// running past ZEB_API_Uninit's wait), and the next create of the same file reuses it. A mapping of a
// file replaced in between is left mapped for the same reason. Guarded by g_setup.
struct Mapping {
  SharedLock* shared = nullptr;
  dev_t dev = 0;
  ino_t ino = 0;
};
Mapping g_mapping;

thread_local Holding t_hold;
thread_local bool t_fork_locked = false;  // this thread's fork handler took g_threads

std::string lock_path() { return std::string(LibraryLock::directory()) + "/" + kLockName; }

bool usable_dir(const char* dir) { return dir != nullptr && *dir != '\0' && access(dir, W_OK | X_OK) == 0; }

// ---- The lock file and its shared mutex ----

// A file we write into is opened without following a symbolic link in its place; when it cannot be
// opened for writing, read-only is enough for flock. A new file is writable for its owner only (the
// shared form trusts no other, whatever the umask lets through) and readable for the other users, who
// lock it with flock.
int open_lock_file(const std::string& path, bool& writable) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  writable = fd >= 0;
  if (fd < 0 && (errno == EACCES || errno == EROFS || errno == ELOOP))
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  return fd;
}

// Only a file that no one but us can write carries the shared mutex: unlocking follows list links stored
// in the mutex, so whoever could write the file could steer our writes. And only a regular file of one
// name, since we write into it.
bool may_share(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == geteuid() &&
         (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Empty (new, or left by a build that only used flock on it) or of our layout's size: any other size is
// someone else's, and left alone.
bool of_our_size(const struct stat& st) {
  return st.st_size == 0 || st.st_size == static_cast<off_t>(sizeof(SharedLock));
}

// The text of this boot's id, or "" when it cannot be read.
void read_boot_id(char (&out)[sizeof(SharedLock::boot_id)]) {
  out[0] = '\0';
  FILE* f = std::fopen("/proc/sys/kernel/random/boot_id", "re");
  if (f == nullptr) return;
  if (std::fgets(out, sizeof out, f) == nullptr) out[0] = '\0';
  out[std::strcspn(out, "\n")] = '\0';
  std::fclose(f);
}

// A file of our layout from this boot. A mutex from an earlier boot (a lock directory that outlives a
// reboot) may name a holder that no longer exists and that nobody will ever mark dead.
bool is_current(const SharedLock& s, const char* boot_id) {
  if (s.layout != kLayout) return false;
  return s.boot_id[0] == '\0' || boot_id[0] == '\0' ||
         std::strncmp(s.boot_id, boot_id, sizeof s.boot_id) == 0;
}

bool initialise(SharedLock& s, const char* boot_id) {
  std::memset(&s, 0, sizeof s);
  std::snprintf(s.boot_id, sizeof s.boot_id, "%s", boot_id);
  pthread_mutexattr_t attr;
  if (pthread_mutexattr_init(&attr) != 0) return false;
  int rc = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  if (rc == 0) rc = pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  if (rc == 0) rc = pthread_mutex_init(&s.mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  if (rc != 0) return false;
  s.layout = kLayout;  // last: a creator that dies half-way leaves a file the next one initialises
  return true;
}

SharedLock* map_file(int fd, const struct stat& st) {
  if (g_mapping.shared != nullptr && g_mapping.dev == st.st_dev && g_mapping.ino == st.st_ino)
    return g_mapping.shared;
  void* p = ::mmap(nullptr, sizeof(SharedLock), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) return nullptr;
  g_mapping = {static_cast<SharedLock*>(p), st.st_dev, st.st_ino};
  return g_mapping.shared;
}

// The file's shared mutex, initialised when the file is new, of another layout or from an earlier boot;
// null when the file cannot carry it. Runs under the creation flock, which orders two processes making
// the file at once: the second finds the first one's layout.
SharedLock* shared_lock_of(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !may_share(st) || !of_our_size(st)) return nullptr;
  if (st.st_size == 0 && ftruncate(fd, sizeof(SharedLock)) != 0) return nullptr;
  SharedLock* s = map_file(fd, st);
  if (s == nullptr) return nullptr;
  char boot_id[sizeof(SharedLock::boot_id)];
  read_boot_id(boot_id);
  if (is_current(*s, boot_id) || initialise(*s, boot_id)) return s;
  return nullptr;
}

// The creation flock is taken only for a file that may carry the shared mutex: on any other, processes
// of the flock form hold it through their exports, and one of them may be our parent waiting for us.
SharedLock* share_under_creation_lock(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !may_share(st)) return nullptr;
  int rc;
  do rc = flock(fd, LOCK_EX);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) return nullptr;
  SharedLock* s = shared_lock_of(fd);
  flock(fd, LOCK_UN);
  return s;
}

// ---- The two forms on one file ----

int64_t coarse_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
  return t.tv_sec * 1'000'000'000LL + t.tv_nsec;
}

struct flock first_byte(short type) {
  struct flock l {};
  l.l_type = type;
  l.l_whence = SEEK_SET;
  l.l_len = 1;
  return l;
}

// Whether some process of the flock form has the file open; a look that fails counts as yes.
bool flock_users_present(int fd) {
  struct flock l = first_byte(F_WRLCK);
  if (fd < 0 || fcntl(fd, F_OFD_GETLK, &l) != 0) return true;
  return l.l_type != F_UNLCK;
}

// With the shared mutex held: whether processes of the flock form may be about. The time is read before
// the look, so a look holds for kLookNs from a moment before it.
bool flock_users_about(SharedLock& s, int fd) {
  const int64_t now = coarse_ns();
  if (now < s.looked_ns || now - s.looked_ns >= kLookNs) {
    s.looked_ns = now;
    s.flock_users = flock_users_present(fd) ? 1 : 0;
  }
  return s.flock_users != 0;
}

bool alive(pid_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

// A process of the flock form, before its first lock: from its read lock on, every look finds it, but a
// holder of the shared mutex whose last look came before may skip the flock until that look is kLookNs
// old, and one may be inside without it now. Both are waited out. A file that does not carry the mutex
// (yet) has no such holder: its first one looks after making it. A holder that died inside is not
// waited for; the next one that takes the mutex looks again.
void arrive_as_flock_user(int fd) {
  struct flock presence = first_byte(F_RDLCK);
  int rc;
  do rc = fcntl(fd, F_OFD_SETLKW, &presence);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) std::fprintf(stderr, "CreateMutex(%s) error: %d\n", kLockName, errno);
  const int64_t arrived = coarse_ns();
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_size != static_cast<off_t>(sizeof(SharedLock))) return;
  void* p = ::mmap(nullptr, sizeof(SharedLock), PROT_READ, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) return;
  auto& s = *static_cast<SharedLock*>(p);  // read only: the mapping cannot write
  if (std::atomic_ref<uint64_t>(s.layout).load() == kLayout) {
    while (coarse_ns() - arrived < kLookNs) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The holder says it is in before it reads the clock; this reads the clock before looking.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    std::atomic_ref<int32_t> holder(s.unflocked_holder);
    for (pid_t pid; (pid = holder.load()) != 0 && alive(pid);)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ::munmap(p, sizeof(SharedLock));
}

// ---- Taking and letting go ----

// flock on the lock file, without a limit or until the deadline. kFailed is reported.
enum class FileLock { kTaken, kFailed, kTimedOut };
FileLock lock_file(int fd, const Clock::time_point* deadline) {
  for (;;) {
    if (flock(fd, deadline != nullptr ? LOCK_EX | LOCK_NB : LOCK_EX) == 0) return FileLock::kTaken;
    if (errno == EINTR) continue;
    if (deadline == nullptr || errno != EWOULDBLOCK) {
      std::fprintf(stderr, "(slock_lock)WaitForSingleObject error: %d\n", errno);
      return FileLock::kFailed;
    }
    if (Clock::now() >= *deadline) return FileLock::kTimedOut;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Settles a wait for the shared mutex: true when this thread now holds it. A holder that died is
// reported like a wait that did not end in plain ownership; its mutex is ours all the same, made
// consistent so that it serves the next taker.
bool took_shared(SharedLock* s, int rc) {
  if (rc == EOWNERDEAD) {
    std::fprintf(stderr, "(slock_lock)WaitForSingleObject error: %d\n", rc);
    pthread_mutex_consistent(&s->mutex);
    rc = 0;
  }
  if (rc != 0) {
    std::fprintf(stderr, "(slock_lock)WaitForSingleObject error: %d\n", rc);
    return false;
  }
  t_hold = {Hold::kShared, s, -1};
  return true;
}

// With the shared mutex held: the flock as well while processes of the flock form may be about. The
// holder says it is in without the flock before it looks (see arrive_as_flock_user), and takes that
// back when it takes the flock. False, and the mutex let go, when the flock is not free by the deadline.
bool settle_shared(SharedLock& s, const Clock::time_point* deadline) {
  std::atomic_ref<int32_t> unflocked(s.unflocked_holder);
  unflocked.exchange(g_pid.load(std::memory_order_relaxed));
  const int fd = g_fd.load();
  if (!flock_users_about(s, fd)) return true;
  unflocked.store(0, std::memory_order_release);
  if (fd < 0) {
    std::fprintf(stderr, "(slock_lock)OpenMutex(%s) error: %d\n", kLockName, EBADF);
    return true;
  }
  switch (lock_file(fd, deadline)) {
    case FileLock::kTaken: t_hold = {Hold::kSharedAndFile, &s, fd}; return true;
    case FileLock::kFailed: return true;
    case FileLock::kTimedOut: break;
  }
  t_hold = {};
  pthread_mutex_unlock(&s.mutex);
  return false;
}

// Waits for the shared mutex until the deadline: ETIMEDOUT, or the result of the lock. Polled, as the
// waits below: pthread_mutex_timedlock measures against the realtime clock, which may step, and
// ThreadSanitizer does not see the lock it takes from a dead holder (EOWNERDEAD), which it does for
// trylock. Only ZEB_API_Uninit waits with a limit; a 1 ms poll costs it nothing.
int lock_shared_until(SharedLock* s, Clock::time_point deadline) {
  for (;;) {
    const int rc = pthread_mutex_trylock(&s->mutex);
    if (rc != EBUSY) return rc;
    if (Clock::now() >= deadline) return ETIMEDOUT;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Polled rather than a timed mutex's try_lock_until: ThreadSanitizer does not see the lock that takes
// (pthread_mutex_clocklock) and reports its unlock as the unlock of an unlocked mutex.
bool lock_threads_until(Clock::time_point deadline) {
  while (!g_threads.try_lock()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  t_hold = {Hold::kThreads, nullptr, -1};
  return true;
}

void take_file_lock() {
  const int fd = g_fd.load();
  if (fd < 0) {
    std::fprintf(stderr, "(slock_lock)OpenMutex(%s) error: %d\n", kLockName, EBADF);
    return;
  }
  if (lock_file(fd, nullptr) == FileLock::kTaken) t_hold = {Hold::kThreadsAndFile, nullptr, fd};
}

// With g_threads held: false, and g_threads let go, when the flock is not free by the deadline.
bool take_file_lock_until(Clock::time_point deadline) {
  const int fd = g_fd.load();
  if (fd < 0) return true;
  switch (lock_file(fd, &deadline)) {
    case FileLock::kTaken: t_hold = {Hold::kThreadsAndFile, nullptr, fd}; return true;
    case FileLock::kFailed: return true;
    case FileLock::kTimedOut: break;
  }
  t_hold = {};
  g_threads.unlock();
  return false;
}

void reopen_after_fork() {
  if (g_reopen.load(std::memory_order_relaxed) && g_reopen.exchange(false)) LibraryLock::create();
}

// ---- Fork ----
//
// The shared mutex is the same object in parent and child (a MAP_SHARED mapping) and is owned by a
// thread, so a child is excluded from its parent as any other process is, and a hold of a parent's
// thread at the fork stays that thread's: the child waits for it.
//
// flock and the flock user's read lock belong to the open file description, which a child shares with
// its parent: on the inherited descriptor both would count as one holder, and a parent that died
// holding the flock would leave it held for as long as the child lives. So in either form the child
// drops the descriptor and opens the lock file anew (at its next lock: only async-signal-safe calls
// belong in a fork handler). The flock form needs one more thing: the in-process mutex is copied: held by
// another thread at the fork, the child, which has only the forking thread, would find it locked for ever. So
// the prepare handler takes it (waiting for an export in flight to finish) and the parent and child handlers
// let go of it; likewise for the create/close mutex. A thread that forks while itself holding the lock (the
// library never does) keeps its hold in the parent; the child holds nothing.
void before_fork() {
  t_fork_locked = t_hold.how != Hold::kThreads && t_hold.how != Hold::kThreadsAndFile;
  if (t_fork_locked) g_threads.lock();
  g_setup.lock();
}

void after_fork_in_parent() {
  g_setup.unlock();
  if (t_fork_locked) g_threads.unlock();
  t_fork_locked = false;
}

void after_fork_in_child() {
  g_pid.store(getpid());
  const int fd = g_fd.exchange(-1);
  if (fd >= 0) {
    ::close(fd);  // the parent's open file description, and any lock on it, stay the parent's
    g_reopen.store(true);
  }
  t_hold = {};
  g_setup.unlock();
  g_threads.unlock();  // taken by before_fork, or held by this thread when it forked
  t_fork_locked = false;
}

void install_fork_handlers() {
  static const bool installed = pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child) == 0;
  (void)installed;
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
  std::lock_guard<std::mutex> setup(g_setup);
  g_pid.store(getpid());
  if (g_fd.load() >= 0) return;
  // A forked child of the shared form comes here with its parent's mutex still mapped (and reused below)
  // but without a descriptor of its own.
  g_shared.store(nullptr);
  bool writable = false;
  const int fd = open_lock_file(lock_path(), writable);
  if (fd < 0) {
    std::fprintf(stderr, "CreateMutex(%s) error: %d\n", kLockName, errno);
    return;
  }
  SharedLock* shared = writable ? share_under_creation_lock(fd) : nullptr;
  if (shared == nullptr) arrive_as_flock_user(fd);
  g_fd.store(fd);  // the shared form keeps it for the flock it may have to take as well
  g_shared.store(shared, std::memory_order_release);
}

void LibraryLock::acquire() {
  install_fork_handlers();
  reopen_after_fork();
  SharedLock* s = g_shared.load(std::memory_order_acquire);
  if (s != nullptr && took_shared(s, pthread_mutex_lock(&s->mutex))) {
    settle_shared(*s, nullptr);
    return;
  }
  // The flock form, or a shared mutex that failed: threads at least stay excluded.
  g_threads.lock();
  t_hold = {Hold::kThreads, nullptr, -1};
  if (s == nullptr) take_file_lock();
}

bool LibraryLock::acquire_for(int timeout_ms) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  install_fork_handlers();
  reopen_after_fork();
  SharedLock* s = g_shared.load(std::memory_order_acquire);
  if (s != nullptr) {
    const int rc = lock_shared_until(s, deadline);
    if (rc == ETIMEDOUT) return false;
    if (took_shared(s, rc)) return settle_shared(*s, &deadline);
  }
  if (!lock_threads_until(deadline)) return false;
  return s != nullptr || take_file_lock_until(deadline);
}

void LibraryLock::release() {
  const Holding hold = std::exchange(t_hold, Holding{});
  switch (hold.how) {
    case Hold::kShared:
      std::atomic_ref<int32_t>(hold.shared->unflocked_holder).store(0, std::memory_order_release);
      if (pthread_mutex_unlock(&hold.shared->mutex) != 0) std::fputs("Handle error.\n", stderr);
      return;
    case Hold::kSharedAndFile:
      if (flock(hold.fd, LOCK_UN) != 0) std::fputs("Handle error.\n", stderr);
      if (pthread_mutex_unlock(&hold.shared->mutex) != 0) std::fputs("Handle error.\n", stderr);
      return;
    case Hold::kThreadsAndFile:
      if (flock(hold.fd, LOCK_UN) != 0) std::fputs("Handle error.\n", stderr);
      g_threads.unlock();
      return;
    case Hold::kThreads: g_threads.unlock(); return;
    case Hold::kNone: return;
  }
}

void LibraryLock::close() {
  std::lock_guard<std::mutex> setup(g_setup);
  g_reopen.store(false);
  g_shared.store(nullptr);
  const int fd = g_fd.exchange(-1);
  if (fd >= 0) ::close(fd);
}

}  // namespace zeb
