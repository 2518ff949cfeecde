// SPDX-License-Identifier: MIT
// The server's one logger "RZEB": warnings and above on the console, info and above in the rotating file
// "logs/rzeblog.log" (relative to the root folder the program works in), installed as the default so
// every area logs through spdlog's free functions.
//
// The lines about the server's security (lockouts, bursts of failed logins, authentication switched on
// or off) are also kept in "logs/rzebsecurity.log", which no other line reaches. Clients without a key
// can fill the main file within their log budget (util/log_budget.h), and in time rotate it away; they
// cannot rotate these lines away with it.
#pragma once

#include <spdlog/spdlog.h>

#include <string>
#include <string_view>
#include <utility>

namespace rzeb {

inline constexpr const char* kLogFile = "logs/rzeblog.log";
inline constexpr const char* kSecurityLogFile = "logs/rzebsecurity.log";

// What begins every security line's message: the security file keeps the lines that begin so. Nothing a
// client sends can begin a message, since every line about a request begins with the server's own text.
inline constexpr std::string_view kSecurityMark = "Security: ";

// False (with the reason in error) when the log folder or a log file cannot be created.
bool make_logger(std::string* error);

// A warning about the server's security, in both files; never within a log budget.
template <class... Args>
void log_security(fmt::format_string<Args...> format, Args&&... args) {
  spdlog::warn("{}{}", kSecurityMark, fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace rzeb
