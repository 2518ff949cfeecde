// SPDX-License-Identifier: MIT
// What keeps flashing and everything else apart: the "updating" flag that request threads read, and the
// flash mutex a flash worker holds for its whole run.
//
// The update route claims the flag before it starts a worker, so two updates never both start one; the
// routes that must not run during a flash (upload, delete, update, the power routes) refuse while it is
// set; and a restart that comes due waits here until no flash runs, so a board is never restarted while
// its firmware is being written.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace rzeb {

class FlashGate {
 public:
  std::atomic<bool> isUpdating{false};

  // Test-and-set: true for the one caller that turned the flag on.
  bool claim() { return !isUpdating.exchange(true); }
  // Gives back a claim that started no worker.
  void abandon_claim();

  // A flash worker's hold, from its start to its end: the flash mutex, and the flag set. Ending it clears
  // the flag (the flash's outcome may have cleared it a moment before, together with writing its status),
  // then releases the mutex, and wakes a restart that waits.
  class Run {
   public:
    explicit Run(FlashGate& gate);
    ~Run();
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

   private:
    FlashGate& gate_;
    std::unique_lock<std::mutex> hold_;
  };

  // Waits until no flash is claimed or running, and keeps the flash mutex so none starts meanwhile.
  [[nodiscard]] std::unique_lock<std::mutex> wait_until_idle();

 private:
  std::mutex updateMutex;
  std::condition_variable idle_;
};

}  // namespace rzeb
