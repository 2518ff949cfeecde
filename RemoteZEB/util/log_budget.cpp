// SPDX-License-Identifier: MIT
#include "util/log_budget.h"

#include <spdlog/spdlog.h>

#include "util/client_address.h"

#include <utility>

namespace rzeb {
namespace {

// The key of the share that addresses have in common while the table is full; no address is written so.
const std::string kOtherAddresses = "addresses beyond the table";

std::string dropped_line(uint64_t lines, uint64_t bytes, size_t addresses, const std::string& most,
                         const LogBudget::Limits& limits) {
  const std::string from =
      addresses > 1 ? fmt::format("{} addresses, the most from {}", addresses, most) : most;
  return fmt::format(
      "Dropped {} log lines ({} bytes) about requests without a key from {}: they may cause at most {} bytes "
      "of log a second, {} from one address",
      lines, bytes, from, limits.bytes, limits.address_bytes);
}

}  // namespace

bool LogBudget::admit(const std::string& address, size_t bytes) {
  std::string dropped;
  bool admitted = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Must come before share_of: a new period clears shares_, which would leave the reference
    // below dangling.
    dropped = begin_period_if_over(clock_());
    const std::string key = address_share_key(address);
    Share& share = share_of(key);
    // Both limits must hold. With the default 1024 per address, a share at 900 refuses a line of
    // 200 but still takes a later one of 100, as refused bytes are not added.
    admitted = period_bytes_ + bytes <= limits_.bytes && share.bytes + bytes <= limits_.address_bytes;
    if (admitted) {
      period_bytes_ += bytes;
      share.bytes += bytes;
    } else {
      // A key missing from the table means share is the common entry, so the drop is recorded
      // under that name.
      count_dropped(shares_.count(key) != 0 ? key : kOtherAddresses, share, bytes);
    }
  }
  // Logged outside the lock: the logger may wait for the disk.
  if (!dropped.empty()) spdlog::warn("{}", dropped);
  return admitted;
}

std::string LogBudget::begin_period_if_over(TimePoint now) {
  if (started_ && now - period_start_ < limits_.period) return {};
  started_ = true;
  period_start_ = now;
  shares_.clear();
  const Dropped ended = std::exchange(dropped_, Dropped{});
  std::string line;
  if (ended.lines > 0) line = dropped_line(ended.lines, ended.bytes, ended.addresses, ended.most, limits_);
  // The report is charged to the new period's total but to no address's share.
  period_bytes_ = line.empty() ? 0 : line.size() + kLineLayoutBytes;
  return line;
}

LogBudget::Share& LogBudget::share_of(const std::string& key) {
  if (auto it = shares_.find(key); it != shares_.end()) return it->second;
  // The common entry comes on top of the limit, so the table holds at most limits_.addresses + 1
  // entries.
  return shares_[shares_.size() < limits_.addresses ? key : kOtherAddresses];
}

void LogBudget::count_dropped(const std::string& key, Share& share, size_t bytes) {
  // Zero dropped bytes marks a share's first refusal in this period, so it is counted as one
  // address however many lines follow.
  if (share.dropped_bytes == 0) ++dropped_.addresses;
  share.dropped_bytes += bytes;
  ++dropped_.lines;
  dropped_.bytes += bytes;
  // Dropped bytes only grow within a period, so comparing the share just changed is enough to keep
  // the maximum; on a tie the earlier key stays.
  if (share.dropped_bytes > dropped_.most_bytes) {
    dropped_.most_bytes = share.dropped_bytes;
    dropped_.most = key;
  }
}

}  // namespace rzeb
