// SPDX-License-Identifier: MIT
// Failed logins per client address, so that a password cannot be guessed at the speed of the network.
//
// Ten failures within a minute from one address close logins from it for the rest of that minute: the
// login route then answers 401 without looking at the password, whatever it is. Other addresses are not
// affected. The record is bounded: windows that have ended are dropped, and when the table is full the
// window that ends first makes room, so a flood from many addresses costs a fixed amount of memory.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

namespace rzeb {

class LoginThrottle {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Clock = std::function<TimePoint()>;

  struct Limits {
    int failures = 10;  // failures within one window that close it
    std::chrono::steady_clock::duration window = std::chrono::minutes(1);
    size_t addresses = 4096;  // most addresses remembered at once
  };

  LoginThrottle() : LoginThrottle(std::chrono::steady_clock::now, Limits{}) {}
  LoginThrottle(Clock clock, Limits limits) : clock_(std::move(clock)), limits_(limits) {}

  // True while logins from the address are refused.
  bool is_blocked(const std::string& address);
  // Counts a failed login from the address; the failure that closes its window is logged once.
  void record_failure(const std::string& address);
  // How many addresses are remembered now.
  size_t tracked_addresses() const;

 private:
  // Addresses in the order their windows began, so the oldest window, which ends first, is at the front.
  using Order = std::list<std::string>;
  struct Window {
    TimePoint start;
    int failures = 0;
    Order::iterator position;
  };

  bool has_ended(const Window& window, TimePoint now) const { return now - window.start >= limits_.window; }
  void forget_oldest();
  void forget_ended_windows(TimePoint now);
  Window& open_window(const std::string& address, TimePoint now);

  Clock clock_;
  Limits limits_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Window> windows_;
  Order order_;
};

}  // namespace rzeb
