// SPDX-License-Identifier: MIT
// Captures what in-process server code logs, at every level, for assertions on log lines.
#pragma once

#include <spdlog/spdlog.h>

#include <memory>
#include <sstream>
#include <string>

namespace rzebtest {

class LogCapture {
 public:
  LogCapture();   // installs a capturing default logger at trace level
  ~LogCapture();  // puts the previous default logger back
  std::string text() const { return stream_->str(); }

 private:
  std::shared_ptr<std::ostringstream> stream_;
  std::shared_ptr<spdlog::logger> previous_;
};

}  // namespace rzebtest
