// SPDX-License-Identifier: MIT
// How every handler answers: the status names, the two error envelope forms and JSON text escaping.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace httplib {
struct Response;
}

namespace rzeb {

// Status names indexed by status code 0 to 17; the codes are the library's, and the server reuses them
// for its own failures.
inline constexpr std::array<std::string_view, 18> ERRMSG = {
    "NOERROR",
    "UNKNOWN_ERROR",
    "DRIVER_NOT_FOUND",
    "DRIVER_NOT_LOADED",
    "DRIVER_NOT_LOADED_ON_NETWORK",
    "NOSUPPORTED_PLATFORM",
    "INITIAL_ERROR",
    "INVALID_PARAMETER",
    "READ_ERROR",
    "WRITE_ERROR",
    "NOT_SUPPORT",
    "UNAVAILAVLE_SLEEP_TIME",
    "CANNOT_SET_IO_PERMISSION",
    "CANNOT_SET_BACK_IO_PERMISSION",
    "NOT_READY",
    "UNAVAILABLE_SOUND",
    "DMI_GETMISS",
    "DEVICE_NOT_FOUND",
};

// The name for any status, never reading past the table: the EC I2C single-byte read reports device
// failures as 2048 plus the device status, which is a read failure; nothing produces negative codes,
// but should one appear it is no known failure.
std::string_view error_name(int32_t status);

// Escapes a text for use inside a JSON string. Identity texts come from firmware and user names from an
// admin, so quotes, backslashes and control bytes are escaped, and bytes that are not well-formed UTF-8
// become U+FFFD: every body stays valid JSON whatever the text holds. The characters of
// is_hidden_control (util/utf8.h) are written as \uXXXX escapes, so that a version text cannot reverse
// or break what a dashboard or a script shows around it.
std::string json_escape(std::string_view text);

// {"path":"...","code":N,"message":"..."}
std::string compact_envelope(std::string_view path, int32_t code, std::string_view message);
// {"path":"...", "code":N, "message":"..."}: the board, scan and permission handlers' form.
std::string spaced_envelope(std::string_view path, int32_t code, std::string_view message);

// Every body goes out as text/plain, JSON included.
void set_body(httplib::Response& res, int status, const std::string& body);

// A failed library call: 500 with the compact envelope carrying the status and its name.
void answer_library_error(httplib::Response& res, std::string_view path, int32_t status);

}  // namespace rzeb
