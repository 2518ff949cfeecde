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

// Control bytes, bytes that are not well-formed UTF-8 and the characters of is_hidden_control (utf8.h)
// become \n, \r, \t or \xNN (each byte of a character); the rest is kept as it is.
std::string log_safe(std::string_view text);

// A field from a request (a path, a user name) for the log: log_safe, and at most limit bytes of it, the
// rest cut and marked "[cut from N bytes]". A flood of long paths, each byte of which may escape to
// four, then costs the log a bounded line per request.
inline constexpr size_t kLoggedFieldBytes = 200;
std::string log_field(std::string_view text, size_t limit = kLoggedFieldBytes);

// The value of every field whose name names a secret ("password", "passwd", "pwd", "secret", "token",
// "apikey", "authorization", in any letter case and with any separators: "new_password", "X-API-Key",
// "client_secret")
// becomes "***", in JSON members, form fields and multipart parts, also in a body that is not valid or
// is cut off inside the value.
std::string redact_secrets(std::string_view body);

inline constexpr size_t kLoggedBodyBytes = 1024;

// A request body for the log: at most its first kilobyte, secrets redacted, control bytes escaped, and
// a note of the full size when it was cut.
std::string body_for_log(std::string_view body);

}  // namespace rzeb
