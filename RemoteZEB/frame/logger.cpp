// SPDX-License-Identifier: MIT
#include "frame/logger.h"

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include <memory>

namespace rzeb {

namespace {
constexpr size_t kLogFileBytes = 5242880;
constexpr size_t kLogFiles = 10;
// Security lines are few (each stands for ten failed logins or an administrator's act): a megabyte
// holds thousands of them.
constexpr size_t kSecurityFileBytes = 1048576;
constexpr size_t kSecurityFiles = 5;

// Passes on the lines whose message begins with the security mark, and nothing else.
class SecurityLinesSink final : public spdlog::sinks::sink {
 public:
  explicit SecurityLinesSink(std::shared_ptr<spdlog::sinks::sink> file) : file_(std::move(file)) {}
  void log(const spdlog::details::log_msg& msg) override {
    const std::string_view text(msg.payload.data(), msg.payload.size());
    if (text.substr(0, kSecurityMark.size()) == kSecurityMark) file_->log(msg);
  }
  void flush() override { file_->flush(); }
  void set_pattern(const std::string& pattern) override { file_->set_pattern(pattern); }
  void set_formatter(std::unique_ptr<spdlog::formatter> formatter) override {
    file_->set_formatter(std::move(formatter));
  }

 private:
  std::shared_ptr<spdlog::sinks::sink> file_;
};

}  // namespace

bool make_logger(std::string* error) {
  try {
    auto console = std::make_shared<spdlog::sinks::stdout_color_sink_mt>();
    console->set_level(spdlog::level::warn);
    auto file = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(kLogFile, kLogFileBytes, kLogFiles);
    file->set_level(spdlog::level::info);
    auto security = std::make_shared<SecurityLinesSink>(
        std::make_shared<spdlog::sinks::rotating_file_sink_mt>(kSecurityLogFile, kSecurityFileBytes, kSecurityFiles));
    security->set_level(spdlog::level::warn);
    auto logger = std::make_shared<spdlog::logger>("RZEB", spdlog::sinks_init_list{console, file, security});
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
