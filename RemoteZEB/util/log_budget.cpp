// SPDX-License-Identifier: MIT
#include "util/log_budget.h"

#include <spdlog/spdlog.h>

namespace rzeb {
namespace {

// The key of the budget that addresses share while the table is full; no address is written so.
const std::string kOtherAddresses = "other addresses";

}  // namespace

bool LogBudget::admit(const std::string& address) {
  std::vector<Dropped> dropped;
  bool admitted = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const TimePoint now = clock_();
    forget_ended_periods(now, dropped);
    Period& period = period_of(address, now);
    admitted = period.lines < limits_.lines;
    if (admitted)
      ++period.lines;
    else
      ++period.dropped;
  }
  // Logged outside the lock: the logger may wait for the disk.
  for (const Dropped& d : dropped)
    spdlog::warn("Dropped {} log lines about requests from {}: at most {} are written per address and second",
                 d.lines, d.address, limits_.lines);
  return admitted;
}

LogBudget::Period& LogBudget::period_of(const std::string& address, TimePoint now) {
  if (auto it = periods_.find(address); it != periods_.end()) return it->second;
  const bool full = periods_.size() >= limits_.addresses;
  if (full)
    if (auto it = periods_.find(kOtherAddresses); it != periods_.end()) return it->second;
  const std::string& key = full ? kOtherAddresses : address;
  order_.push_back(key);
  Period& period = periods_[key];
  period.start = now;
  return period;
}

void LogBudget::forget_ended_periods(TimePoint now, std::vector<Dropped>& dropped) {
  while (!order_.empty()) {
    auto it = periods_.find(order_.front());
    if (now - it->second.start < limits_.period) break;
    if (it->second.dropped > 0) dropped.push_back({it->first, it->second.dropped});
    periods_.erase(it);
    order_.pop_front();
  }
}

}  // namespace rzeb
