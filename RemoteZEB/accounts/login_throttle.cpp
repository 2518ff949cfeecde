// SPDX-License-Identifier: MIT
#include "accounts/login_throttle.h"

#include <algorithm>

#include "frame/logger.h"
#include "util/client_address.h"
#include "util/log_text.h"

namespace rzeb {

// Keeps failure counts by address and by account, each in a table of fixed-length windows, under
// one mutex. The two checks and record_failure first drop the windows that have ended, so a count
// found afterwards belongs to a running window. A login asks is_blocked, then is_account_blocked,
// and reports its outcome through record_failure or record_success.
bool LoginThrottle::is_blocked(const std::string& address) {
  std::lock_guard<std::mutex> lock(mutex_);
  forget_ended_windows();
  return by_address_.failures(address_share_key(address)) >= limits_.failures;
}

// A closed account still admits an address on its list of recent logins, so failures from
// elsewhere do not shut the user out there.
bool LoginThrottle::is_account_blocked(const std::string& account, const std::string& address) {
  std::lock_guard<std::mutex> lock(mutex_);
  forget_ended_windows();
  return by_account_.failures(account) >= limits_.account_failures &&
         !is_known(account, address_share_key(address));
}

void LoginThrottle::record_success(const std::string& address, const std::string& account) {
  const std::string key = address_share_key(address);
  std::lock_guard<std::mutex> lock(mutex_);
  std::list<std::string>& known = known_[account];
  // Removing the key first moves a returning address to the end instead of listing it twice; the
  // front is then the one to drop.
  known.remove(key);
  known.push_back(key);
  if (known.size() > limits_.known_addresses) known.pop_front();
}

bool LoginThrottle::is_known(const std::string& account, const std::string& key) const {
  auto it = known_.find(account);
  return it != known_.end() && std::find(it->second.begin(), it->second.end(), key) != it->second.end();
}

void LoginThrottle::record_failure(const std::string& address, const std::string& account) {
  bool address_closed = false;
  bool account_closed = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    forget_ended_windows();
    const TimePoint now = clock_();
    // Equal, not at least: the count reaches the limit once per window, so a later failure that
    // was already under way is not logged again.
    address_closed = by_address_.add(address_share_key(address), now) == limits_.failures;
    account_closed = !account.empty() && by_account_.add(account, now) == limits_.account_failures;
  }
  // Logged outside the lock: the logger may wait for the disk.
  if (address_closed)
    log_security("{} failed logins from {}: its logins are refused for the rest of the minute", limits_.failures,
                 address);
  if (account_closed)
    log_security("{} failed logins for the account {}: its logins are refused for the rest of the minute",
                 limits_.account_failures, log_field(account));
}

size_t LoginThrottle::tracked_addresses() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return by_address_.size();
}

void LoginThrottle::forget_ended_windows() {
  const TimePoint now = clock_();
  by_address_.forget_ended(now, limits_.window);
  by_account_.forget_ended(now, limits_.window);
}

int LoginThrottle::Windows::failures(const std::string& key) const {
  auto it = windows_.find(key);
  return it == windows_.end() ? 0 : it->second.failures;
}

int LoginThrottle::Windows::add(const std::string& key, TimePoint now) {
  auto it = windows_.find(key);
  if (it == windows_.end()) {
    while (!order_.empty() && windows_.size() >= capacity_) forget_oldest();
    order_.push_back(key);
    it = windows_.emplace(key, Window{now, 0}).first;
  }
  return ++it->second.failures;
}

// Windows stand in the order they began and share one length, so the first still running ends the
// search.
void LoginThrottle::Windows::forget_ended(TimePoint now, std::chrono::steady_clock::duration length) {
  while (!order_.empty() && now - windows_.at(order_.front()).start >= length) forget_oldest();
}

void LoginThrottle::Windows::forget_oldest() {
  // The map goes first, as the key to erase is held by the front of the list.
  windows_.erase(order_.front());
  order_.pop_front();
}

}  // namespace rzeb
