// SPDX-License-Identifier: MIT
#include "maintenance/flash_gate.h"

namespace rzeb {

// Marks a flash as claimed or running through a flag that is changed here under one mutex, and
// wakes waiters once it clears.
void FlashGate::abandon_claim() {
  {
    std::lock_guard<std::mutex> hold(updateMutex);
    isUpdating.store(false);
  }
  idle_.notify_all();
}

FlashGate::Run::Run(FlashGate& gate) : gate_(gate), hold_(gate.updateMutex) { gate_.isUpdating.store(true); }

FlashGate::Run::~Run() {
  gate_.isUpdating.store(false);
  // Released before the notify, so a woken waiter need not block on this mutex.
  hold_.unlock();
  gate_.idle_.notify_all();
}

std::unique_lock<std::mutex> FlashGate::wait_until_idle() {
  std::unique_lock<std::mutex> hold(updateMutex);
  idle_.wait(hold, [this] { return !isUpdating.load(); });
  // Returned still locked: no Run can begin until the caller lets go.
  return hold;
}

}  // namespace rzeb
