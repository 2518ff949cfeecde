#include "frame/envelope.h"

#include <fmt/format.h>
#include <httplib.h>

namespace rzeb {

std::string_view error_name(int32_t status) {
  if (status < 0) return ERRMSG[1];
  if (status >= static_cast<int32_t>(ERRMSG.size())) return ERRMSG[8];
  return ERRMSG[static_cast<size_t>(status)];
}

namespace {

// Length of the well-formed UTF-8 sequence starting at text[i], or 0 when it is not one.
size_t utf8_sequence(std::string_view text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  size_t n;
  unsigned char lo = 0x80, hi = 0xBF;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;  // no encoded surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (i + n > text.size()) return 0;
  if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
  for (size_t k = 2; k < n; ++k)
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  return n;
}

}  // namespace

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
    if (n == 0) {
      out += "\\ufffd";
      ++i;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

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
