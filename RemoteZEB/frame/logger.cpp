// SPDX-License-Identifier: MIT
#include "frame/logger.h"

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

namespace rzeb {

namespace {
constexpr size_t kLogFileBytes = 5242880;
constexpr size_t kLogFiles = 10;
}  // namespace

bool make_logger(std::string* error) {
  try {
    auto console = std::make_shared<spdlog::sinks::stdout_color_sink_mt>();
    console->set_level(spdlog::level::warn);
    auto file =
        std::make_shared<spdlog::sinks::rotating_file_sink_mt>("logs/rzeblog.log", kLogFileBytes, kLogFiles);
    file->set_level(spdlog::level::info);
    auto logger = std::make_shared<spdlog::logger>("RZEB", spdlog::sinks_init_list{console, file});
    logger->set_level(spdlog::level::info);
    // The log route and anyone tailing the file should see a line as soon as it is logged.
    logger->flush_on(spdlog::level::info);
    spdlog::set_default_logger(logger);
    return true;
  } catch (const spdlog::spdlog_ex& e) {
    if (error) *error = e.what();
    return false;
  }
}

}  // namespace rzeb
