// SPDX-License-Identifier: MIT
// The server's own counters for its metrics route: answers by route group and status, failed logins,
// and the start time.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace rzeb {

class ServerMetrics {
 public:
  ServerMetrics();

  // Counts one answer; every answer passes here, the gate's refusals included.
  void count_answer(std::string_view path, int status);

  struct Counts {
    std::map<std::pair<std::string, int>, uint64_t> answers;  // (route group, status) -> answers
    uint64_t failed_logins = 0;
  };
  Counts counts() const;
  double start_time_seconds() const { return start_time_; }

 private:
  double start_time_;  // since the epoch
  mutable std::mutex mutex_;
  Counts counts_;
};

// The group a path's route belongs to: the part after /qv/v1/zeb/ ("gpio", "hwm", "api" ...), "scan",
// "docs", or "other" for a path no route serves, so that the number of series stays bounded.
std::string route_group(std::string_view path);

}  // namespace rzeb
