// SPDX-License-Identifier: MIT
#include "support/log_capture.h"

#include <spdlog/sinks/ostream_sink.h>

namespace rzebtest {

// Swaps spdlog's default logger for one that writes to a string stream, keeping the old one so the
// destructor can restore it.
LogCapture::LogCapture()
    : stream_(std::make_shared<std::ostringstream>()), previous_(spdlog::default_logger()) {
  // The sink refers to the stream without owning it.
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(*stream_);
  sink->set_pattern("[%l] %v");
  auto logger = std::make_shared<spdlog::logger>("capture", sink);
  logger->set_level(spdlog::level::trace);
  spdlog::set_default_logger(logger);
}

LogCapture::~LogCapture() { spdlog::set_default_logger(previous_); }

}  // namespace rzebtest
