// SPDX-License-Identifier: MIT
// How many bytes of log lines the requests of clients without a key may cause: a budget per period for
// all of them together, and a share of it per client address, after which their lines are dropped until
// the period is over; then one line says how many were dropped.
//
// Anybody who can reach the port can send requests that need no key, or carry none, and can send them
// from as many addresses as a loopback /8 or an IPv6 /64 gives. Counted in lines and per address, a flood
// of long paths from many addresses still wrote megabytes a second and rotated every log file away
// within seconds. Counted in bytes and shared, such a flood costs the log at most the budget a period,
// and no address takes more than its share of it. An IPv6 address counts as its /64, which one client
// usually holds whole. The record is bounded like the login throttle's: it is cleared at the end of each
// period, and while its table is full, addresses it does not hold share one entry.
//
// The lines that must outlive any flood (lockouts, failed-login bursts) never pass through a budget:
// they go to a file of their own as well (frame/logger.h).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace rzeb {

class LogBudget {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Clock = std::function<TimePoint()>;

  struct Limits {
    size_t bytes = 8 * 1024;        // within one period, for every client without a key together ...
    size_t address_bytes = 1024;    // ... and for one address (an IPv6 /64) of them
    std::chrono::steady_clock::duration period = std::chrono::seconds(1);
    size_t addresses = 4096;  // addresses followed at once
  };

  // What the logger adds to a message, at most: the time, its name and the level ("warning"), the line
  // feed.
  static constexpr size_t kLineLayoutBytes = 44;

  LogBudget() : LogBudget(std::chrono::steady_clock::now, Limits{}) {}
  LogBudget(Clock clock, Limits limits) : clock_(std::move(clock)), limits_(limits) {}

  // Whether a line of `bytes` bytes (its layout included) about a request from the address may be logged
  // now; a line refused is counted. When a period with refused lines is over, logs how many first, and
  // the new period pays for that line: the log grows by no more than the budget a period.
  bool admit(const std::string& address, size_t bytes);

  const Limits& limits() const { return limits_; }

 private:
  struct Dropped {
    uint64_t lines = 0;
    uint64_t bytes = 0;
    size_t addresses = 0;      // that had lines dropped
    std::string most;          // the address with the most bytes dropped
    uint64_t most_bytes = 0;
  };
  struct Share {
    size_t bytes = 0;          // admitted this period
    uint64_t dropped_bytes = 0;
  };

  // Starts a new period when the current one is over; the line about what the one that ended dropped
  // ("" when nothing was).
  std::string begin_period_if_over(TimePoint now);
  Share& share_of(const std::string& address);
  void count_dropped(const std::string& key, Share& share, size_t bytes);

  Clock clock_;
  Limits limits_;
  std::mutex mutex_;
  TimePoint period_start_{};
  bool started_ = false;
  size_t period_bytes_ = 0;
  std::unordered_map<std::string, Share> shares_;
  Dropped dropped_;
};

}  // namespace rzeb
