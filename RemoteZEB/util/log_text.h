// SPDX-License-Identifier: MIT
// Text that came from a request, made fit for the log.
//
// Anything a client sends can hold line breaks (a forged log line), terminal escapes (a rewritten
// console), a password (a login sent to a mistyped path) or megabytes. Request data reaches the log only
// through these functions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rzeb {

// Control bytes, C1 controls and bytes that are not well-formed UTF-8 become \n, \r, \t or \xNN; the
// rest is kept as it is.
std::string log_safe(std::string_view text);

// The value of every member named "password" (in any letter case) becomes "***", also in a body that is
// not valid JSON or is cut off inside the value.
std::string redact_passwords(std::string_view body);

inline constexpr size_t kLoggedBodyBytes = 1024;

// A request body for the log: at most its first kilobyte, passwords redacted, control bytes escaped, and
// a note of the full size when it was cut.
std::string body_for_log(std::string_view body);

}  // namespace rzeb
