// SPDX-License-Identifier: MIT
// The server's own hold on the board-access library.
//
// The library's lock serialises its hardware access, but a re-initialisation rewrites the library's
// board contexts, which every export reads; calls on other threads would read them half-written. So every
// handler and the watchdog keeper call the library while sharing this lock, and a re-initialisation takes
// it alone.
#pragma once

#include <mutex>
#include <shared_mutex>

namespace rzeb {

class LibraryAccess {
 public:
  [[nodiscard]] std::shared_lock<std::shared_mutex> share() { return std::shared_lock(mutex_); }
  [[nodiscard]] std::unique_lock<std::shared_mutex> alone() { return std::unique_lock(mutex_); }

 private:
  std::shared_mutex mutex_;
};

}  // namespace rzeb
