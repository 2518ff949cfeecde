// The library lock: one lock shared by every thread and process that uses the library on the machine.
#pragma once

namespace zeb {

// The in-process mutex excludes threads (flock does not, for threads sharing one descriptor); the
// flock on "MutexForZEB" excludes processes. Failures are reported on stderr and never as a status:
// the export then runs without the lock, as it always has.
//
// Across fork (pthread_atfork handlers, installed on first use): the fork waits until no other thread
// holds the lock, and a child drops the descriptor it inherited, whose lock it would share with its
// parent, and opens the lock file anew at its next lock.
class LibraryLock {
 public:
  // Opens (creating on first use) the lock file; later calls reuse the open descriptor.
  static void create();
  static void acquire();
  static void release();
  // Waits at most timeout_ms for the lock; true when it was taken.
  static bool acquire_for(int timeout_ms);
  // Closes the descriptor; the caller no longer holds the lock.
  static void close();
  // Directory of the lock file: $ZEBAPI_LOCK_DIR, else /run/lock when writable, else the temp dir.
  static const char* directory();
};

class LockGuard {
 public:
  LockGuard() { LibraryLock::acquire(); }
  ~LockGuard() { LibraryLock::release(); }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;
};

}  // namespace zeb
