// SPDX-License-Identifier: MIT
// The Prometheus text exposition format, and the board's metric families in it: what `zebtool metrics`
// writes for node_exporter and what rzeb's metrics route serves.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "board_readings.h"

namespace zebreadings {

using Labels = std::vector<std::pair<std::string, std::string>>;

// One metric family: HELP and TYPE once, then its samples; families without samples are left out.
class Metric {
 public:
  Metric(std::string name, const char* type, const char* help) : name_(std::move(name)), type_(type), help_(help) {}
  void sample(const Labels& labels, double value, int decimals = 0);
  void append_to(std::string& out) const;

 private:
  std::string name_;
  const char* type_;
  const char* help_;
  std::string samples_;
};

// The board's families: every reading (a failed one as zeb_reading_ok 0 and no value), the watchdog,
// the boot counter and the GPIO pins. Calls the library; the caller holds whatever guards it.
std::string board_exposition(const std::vector<FamilyReadings>& readings);

}  // namespace zebreadings
