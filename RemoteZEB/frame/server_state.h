// SPDX-License-Identifier: MIT
// What the server's handlers share for the life of the process.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "accounts/user_store.h"
#include "endpoints/wdt_routes.h"
#include "frame/library_access.h"
#include "frame/server_metrics.h"
#include "frame/snapshot.h"
#include "maintenance/maintenance.h"
#include "util/log_budget.h"

namespace rzeb {

struct ServerState {
  explicit ServerState(std::string user_file) : store(std::move(user_file)) {}

  Snapshot snapshot;  // written before listening, read-only afterwards
  UserStore store;
  // Authentication on or off: cleared by -x, switched by the permission route while requests run.
  std::atomic<bool> do_auth_check{true};
  // One lock per GPIO set: a request's read-modify-write of a set is not interleaved with another's.
  std::array<std::mutex, kMaxGpioSets> gpio_set_locks;
  // Shared with the watchdog keeper, which may outlive a request.
  std::shared_ptr<LibraryAccess> library = std::make_shared<LibraryAccess>();
  std::shared_ptr<WatchdogKeeper> watchdog = std::make_shared<WatchdogKeeper>(library);
  // Firmware store, flashing, power control and logs below the root: set up by main before serving.
  Maintenance maintenance;
  // The log lines that requests without a valid key may cause.
  LogBudget log_budget;
  ServerMetrics metrics;
};

}  // namespace rzeb
