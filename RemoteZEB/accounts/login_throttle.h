// SPDX-License-Identifier: MIT
// Failed logins per client address and per account, so that a password cannot be guessed at the speed
// of the network, from one address or from many.
//
// Ten failures within a minute from one address close logins from it for the rest of that minute (an
// IPv6 address counts as its /64, which one client usually holds whole); ten failures within a minute
// for one account, from wherever they come, close logins to that account for the rest of that minute,
// except from the last few addresses it logged in from. While closed, the login route answers 401
// without looking at the password, whatever it is. Either closing ends with its minute: a guesser from
// many addresses gets ten tries a minute at an account, and keeps its user out for no longer than that
// minute, and not at all from where the user logged in before. The records are bounded:
// windows that have ended are dropped, and when a table is full the window that ends first makes room,
// so a flood of addresses or of made-up account names costs a fixed amount of memory.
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
    int failures = 10;  // failures from one address within one window that close it
    std::chrono::steady_clock::duration window = std::chrono::minutes(1);
    size_t addresses = 4096;   // most addresses remembered at once
    int account_failures = 10;  // failures for one account within one window that close it
    size_t accounts = 4096;     // most account names remembered at once
    size_t known_addresses = 8;  // addresses remembered per account that logged in, the latest
  };

  LoginThrottle() : LoginThrottle(std::chrono::steady_clock::now, Limits{}) {}
  LoginThrottle(Clock clock, Limits limits)
      : clock_(std::move(clock)), limits_(limits), by_address_(limits.addresses), by_account_(limits.accounts) {}

  // True while logins from the address are refused.
  bool is_blocked(const std::string& address);
  // True while logins to the account from the address are refused: the account's logins are closed,
  // and it did not log in from the address lately.
  bool is_account_blocked(const std::string& account, const std::string& address);
  // Remembers the address as one the account logged in from.
  void record_success(const std::string& address, const std::string& account);
  // Counts a failed login from the address to the account (none: a login that named none); the failure
  // that closes a window is logged once, as a security line.
  void record_failure(const std::string& address, const std::string& account = {});
  // How many addresses are remembered now.
  size_t tracked_addresses() const;

 private:
  // Failures by key within windows that each begin with their key's first failure.
  class Windows {
   public:
    explicit Windows(size_t capacity) : capacity_(capacity) {}
    int failures(const std::string& key) const;
    // Counts one failure; the count of the key's window with it.
    int add(const std::string& key, TimePoint now);
    void forget_ended(TimePoint now, std::chrono::steady_clock::duration length);
    size_t size() const { return windows_.size(); }

   private:
    // Keys in the order their windows began, so the oldest window, which ends first, is at the front.
    using Order = std::list<std::string>;
    struct Window {
      TimePoint start;
      int failures = 0;
    };
    void forget_oldest();

    size_t capacity_;
    std::unordered_map<std::string, Window> windows_;
    Order order_;
  };

  void forget_ended_windows();
  bool is_known(const std::string& account, const std::string& key) const;

  Clock clock_;
  Limits limits_;
  mutable std::mutex mutex_;
  Windows by_address_;
  Windows by_account_;
  // Per account that logged in, the keys of the addresses it did, the latest last. Only a right password
  // adds to it, so it holds no more than the accounts there are.
  std::unordered_map<std::string, std::list<std::string>> known_;
};

}  // namespace rzeb
