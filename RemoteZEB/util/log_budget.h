// SPDX-License-Identifier: MIT
// How many log lines the requests of one client address may cause: a few a period, then nothing until
// the period is over, when one warning says how many lines were dropped.
//
// Anybody who can reach the port can send requests that need no key, or carry none; each of them would
// otherwise add a line, and a flood of them rotates every log file away within seconds, the warnings
// that mattered (failed logins, say) with them. The record is bounded like the login throttle's: periods
// that are over are forgotten, and while the table is full, new addresses share one budget.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace rzeb {

class LogBudget {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Clock = std::function<TimePoint()>;

  struct Limits {
    int lines = 5;  // lines per address within one period
    std::chrono::steady_clock::duration period = std::chrono::seconds(1);
    size_t addresses = 4096;  // addresses followed at once
  };

  LogBudget() : LogBudget(std::chrono::steady_clock::now, Limits{}) {}
  LogBudget(Clock clock, Limits limits) : clock_(std::move(clock)), limits_(limits) {}

  // Whether a line about a request from the address may be logged now; a line refused is counted.
  // Logs the counts of periods that are over first.
  bool admit(const std::string& address);

 private:
  // Addresses in the order their periods began: the period at the front is over first.
  using Order = std::list<std::string>;
  struct Period {
    TimePoint start;
    int lines = 0;
    uint64_t dropped = 0;
  };
  struct Dropped {
    std::string address;
    uint64_t lines;
  };

  Period& period_of(const std::string& address, TimePoint now);
  void forget_ended_periods(TimePoint now, std::vector<Dropped>& dropped);

  Clock clock_;
  Limits limits_;
  std::mutex mutex_;
  std::unordered_map<std::string, Period> periods_;
  Order order_;
};

}  // namespace rzeb
