// SPDX-License-Identifier: MIT
// The library lock: one lock shared by every thread and process that uses the library on the machine.
#pragma once

namespace zeb {

// The lock file "MutexForZEB" carries a process-shared robust mutex that every process of the file's
// owner maps: it excludes threads and processes alike, costs no system call when free, and a holder that
// dies hands it on to the next taker. Where the file cannot carry it for us (not writable for us,
// writable for other users, not plainly ours), the lock falls back to an in-process mutex for threads
// plus flock on the file for processes. Both forms on one file exclude each other, whoever runs the
// process: a process of the flock form keeps a read lock on the file that holders of the shared mutex
// look for (at most every few milliseconds, so a lone user pays no system call), and while one exists
// they take the flock as well. Failures are reported on stderr and never as a status: the export then
// runs without the lock, as it always has (other threads of the process still excluded).
//
// Across fork (pthread_atfork handlers, installed on first use): the shared mutex is one object in
// parent and child and is owned by a thread, so a child forked after create is excluded like any other
// process. A child drops the descriptor it inherited, whose locks it would share with its parent, and
// opens the lock file anew at its next lock; in the flock form the fork also waits until no other
// thread holds the lock. A child never inherits a hold of the forking thread.
class LibraryLock {
 public:
  // Opens (creating on first use) the lock file and, in the shared form, maps and if need be initialises
  // its mutex; later calls reuse what is open.
  static void create();
  static void acquire();
  static void release();
  // Waits at most timeout_ms for the lock; true when it was taken.
  static bool acquire_for(int timeout_ms);
  // Closes the lock file; the caller no longer holds the lock.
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
