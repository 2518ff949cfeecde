// SPDX-License-Identifier: MIT
#include "frame/envelope.h"

#include <fmt/format.h>
#include <httplib.h>

#include "util/utf8.h"

namespace rzeb {

std::string_view error_name(int32_t status) {
  if (status < 0) return ERRMSG[1];
  // A device status of 3 reported as 2048 + 3 = 2051 lands here and reads READ_ERROR.
  if (status >= static_cast<int32_t>(ERRMSG.size())) return ERRMSG[8];
  return ERRMSG[static_cast<size_t>(status)];
}

// Walks the text by index; each branch advances i by the bytes it consumed, and the continue
// statements inside the switch go on with the for loop.
std::string json_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        ++i;
        continue;
      case '\\':
        out += "\\\\";
        ++i;
        continue;
      case '\n':
        out += "\\n";
        ++i;
        continue;
      case '\r':
        out += "\\r";
        ++i;
        continue;
      case '\t':
        out += "\\t";
        ++i;
        continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7F) {
      out += fmt::format("\\u{:04x}", c);
      ++i;
      continue;
    }
    const size_t n = utf8_sequence(text, i);
    // Only one byte is skipped, so decoding resumes at the very next byte and a valid character
    // after a broken one is kept. Two stray bytes in a row give two replacement characters.
    if (n == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    const std::string_view sequence = text.substr(i, n);
    // Four hex digits hold code points up to U+FFFF; a higher one would need a surrogate pair in
    // JSON.
    if (const char32_t code = utf8_code_point(sequence); is_hidden_control(code))
      out += fmt::format("\\u{:04x}", static_cast<uint32_t>(code));
    else
      out.append(sequence);
    i += n;
  }
  return out;
}

// Doubled braces are fmt's way to print a literal brace. The code goes out as a bare number, so
// only the two texts need escaping.
std::string compact_envelope(std::string_view path, int32_t code, std::string_view message) {
  return fmt::format("{{\"path\":\"{}\",\"code\":{},\"message\":\"{}\"}}", json_escape(path), code,
                     json_escape(message));
}

std::string spaced_envelope(std::string_view path, int32_t code, std::string_view message) {
  return fmt::format("{{\"path\":\"{}\", \"code\":{}, \"message\":\"{}\"}}", json_escape(path), code,
                     json_escape(message));
}

void set_body(httplib::Response& res, int status, const std::string& body) {
  res.status = status;
  res.set_content(body, "text/plain");
}

void answer_library_error(httplib::Response& res, std::string_view path, int32_t status) {
  set_body(res, 500, compact_envelope(path, status, error_name(status)));
}

}  // namespace rzeb
