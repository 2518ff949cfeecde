// SPDX-License-Identifier: MIT
#include "accounts/login_throttle.h"

#include <spdlog/spdlog.h>

namespace rzeb {

bool LoginThrottle::is_blocked(const std::string& address) {
  std::lock_guard<std::mutex> lock(mutex_);
  const TimePoint now = clock_();
  forget_ended_windows(now);
  auto it = windows_.find(address);
  return it != windows_.end() && it->second.failures >= limits_.failures;
}

void LoginThrottle::record_failure(const std::string& address) {
  std::lock_guard<std::mutex> lock(mutex_);
  const TimePoint now = clock_();
  forget_ended_windows(now);
  auto it = windows_.find(address);
  Window& window = it != windows_.end() ? it->second : open_window(address, now);
  if (++window.failures == limits_.failures)
    spdlog::warn("{} failed logins from {}: its logins are refused for the rest of the minute",
                 limits_.failures, address);
}

size_t LoginThrottle::tracked_addresses() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return windows_.size();
}

void LoginThrottle::forget_oldest() {
  windows_.erase(order_.front());
  order_.pop_front();
}

void LoginThrottle::forget_ended_windows(TimePoint now) {
  while (!order_.empty() && has_ended(windows_.at(order_.front()), now)) forget_oldest();
}

LoginThrottle::Window& LoginThrottle::open_window(const std::string& address, TimePoint now) {
  while (!order_.empty() && windows_.size() >= limits_.addresses) forget_oldest();
  order_.push_back(address);
  Window& window = windows_[address];
  window.start = now;
  window.position = std::prev(order_.end());
  return window;
}

}  // namespace rzeb
