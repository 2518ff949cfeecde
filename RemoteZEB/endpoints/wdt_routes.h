// SPDX-License-Identifier: MIT
// Watchdog routes and the keeper thread that re-arms the board's watchdog while the server runs.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "frame/library_access.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace rzeb {

struct ServerState;

// Body record of the watchdog POST, filled by watchdogdata_checker_callback.
struct watchdogdata_checker {
  bool in_object;
  bool timeout_seen;
  bool timeunit_seen;
  bool enabled_seen;
  int32_t timeout;
  int32_t minutes;
  bool enabled;
  // The key whose value comes next (kNone between members): each value must have its key's type.
  enum Member : int32_t { kNone, kTimeout, kTimeunit, kEnabled } awaiting;
};

int watchdogdata_checker_callback(void* userdata, int type, const char* data, unsigned int length);

// What the arming and stopping requests share with the keeper. Held by shared pointer: the detached
// keeper thread keeps it alive for as long as it runs.
class WatchdogKeeper : public std::enable_shared_from_this<WatchdogKeeper> {
 public:
  explicit WatchdogKeeper(std::shared_ptr<LibraryAccess> library) : library_(std::move(library)) {}

  std::atomic<bool> doWDT{false};       // the keeper shall go on
  std::atomic<bool> wdtRunning{false};  // a keeper is running
  std::atomic<int32_t> WDTtype{0};      // unit of the running keeper: 0 seconds, 1 minutes
  std::atomic<int32_t> WDTinerval{0};   // time-out count T of the running keeper

  enum class ArmResult { kPending, kArmed, kFailed, kBusy };

  // Starts a keeper for unit and T and waits (at most 100 times one second) for the outcome of its first
  // configuration and trigger; kBusy while a keeper runs. Arming requests are taken one at a time.
  ArmResult arm(int32_t unit, int32_t timeout);
  // Stops re-arming, then re-initialises the library and disables the watchdog; the library status. No
  // keeper re-arms the watchdog after this returns.
  int32_t stop();

  // The server stops cleanly: from now on no keeper starts or re-arms, and a watchdog that a keeper kept
  // is disarmed, as closing a Linux watchdog device with the magic character does, so that stopping or
  // restarting the service does not reset the board. A watchdog the server did not keep is left alone.
  struct Release {
    bool kept = false;   // a keeper was running (or ending): the watchdog was disarmed
    int32_t status = 0;  // library status of the disable, when kept
  };
  Release release_for_shutdown();

  // The keeper's body: configure T + 1 and trigger, again and again, until stopped.
  void wdtHandler(int32_t unit, int32_t timeout, uint64_t generation);

 private:
  void publish(uint64_t generation, ArmResult result);
  int32_t disable_watchdog();
  // Sleeps up to the duration; a stop wakes it at once.
  void nap(std::chrono::milliseconds duration);
  bool keeps_going() const { return doWDT.load() && !closed_.load(); }

  const std::shared_ptr<LibraryAccess> library_;
  std::atomic_flag isRunning = ATOMIC_FLAG_INIT;  // claimed by the one keeper that runs
  std::atomic<bool> closed_{false};               // the server is ending: no more arming
  std::mutex request_mutex_;                      // one arming request at a time
  std::mutex arm_mutex_;  // a stop and a keeper's configure-and-trigger never interleave
  std::mutex mutex_;      // guards the fields below
  std::condition_variable changed_;
  uint64_t generation_ = 0;
  ArmResult result_ = ArmResult::kPending;
};

void zebv1_wdt_post(ServerState& state, const httplib::Request& req, httplib::Response& res);
void zebv1_wdt_get(ServerState& state, const httplib::Request& req, httplib::Response& res);

}  // namespace rzeb
