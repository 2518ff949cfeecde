// SPDX-License-Identifier: MIT
#include "frame/server_metrics.h"

#include <array>
#include <chrono>

#include "frame/routes.h"

namespace rzeb {
namespace {

// Sorts answers into route groups and counts them. count_answer takes the group from route_group
// and updates the counters under mutex_, and counts copies them out under the same mutex, so a
// reader gets one consistent set. Group names come from fixed texts here, so an unknown path
// cannot create a new one.
constexpr std::string_view kZebPrefix = "/qv/v1/zeb/";
constexpr std::array<std::string_view, 11> kGroups = {"api",   "board",    "eciic", "firmware", "gpio",   "hwm",
                                                      "log",   "metrics",  "power", "smbus",    "wdt"};
constexpr std::array<std::string_view, 3> kDocPrefixes = {"/index.html", "/index.yaml", "/swagger-ui/"};

}  // namespace

std::string route_group(std::string_view path) {
  if (path == kScanPath) return "scan";
  if (path.substr(0, kZebPrefix.size()) == kZebPrefix) {
    std::string_view rest = path.substr(kZebPrefix.size());
    // Keeps only the first part of the rest: gpio/3/1 becomes gpio, and without a slash find gives
    // npos and the whole rest stays.
    rest = rest.substr(0, rest.find('/'));
    for (std::string_view group : kGroups)
      if (rest == group) return std::string(group);
    return "other";
  }
  for (std::string_view prefix : kDocPrefixes)
    if (path.substr(0, prefix.size()) == prefix) return "docs";
  return "other";
}

ServerMetrics::ServerMetrics()
    : start_time_(std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count()) {}

void ServerMetrics::count_answer(std::string_view path, int status) {
  std::string group = route_group(path);
  std::lock_guard<std::mutex> hold(mutex_);
  ++counts_.answers[{std::move(group), status}];
  if (path == kLoginPath && status == 401) ++counts_.failed_logins;
}

ServerMetrics::Counts ServerMetrics::counts() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return counts_;
}

}  // namespace rzeb
