// SPDX-License-Identifier: MIT
#include "frame/log_text.h"

#include <fmt/format.h>

#include <cctype>

#include "frame/utf8.h"

namespace rzeb {
namespace {

// U+0080 to U+009F are encoded as C2 80 to C2 9F, and a terminal may act on them: C2 9B, for one,
// can open a control sequence. From C2 A0 on the characters are ordinary text.
bool is_c1_control(std::string_view sequence) {
  return sequence.size() == 2 && static_cast<unsigned char>(sequence[0]) == 0xC2 &&
         static_cast<unsigned char>(sequence[1]) < 0xA0;
}

void append_escaped(std::string& out, unsigned char c) {
  switch (c) {
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default: out += fmt::format("\\x{:02x}", c);
  }
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Index just past the string that starts with the quote at open (or the end of text when it is cut off).
size_t string_end(std::string_view text, size_t open) {
  // The byte after a backslash is skipped, so \" does not end the string. A backslash as the last
  // byte moves i past the end, and text.size() is returned.
  for (size_t i = open + 1; i < text.size(); ++i) {
    if (text[i] == '\\')
      ++i;
    else if (text[i] == '"')
      return i + 1;
  }
  return text.size();
}

// A character that is no hex digit counts as 0, so redact_passwords checks the digits with all_hex
// before it calls decoded.
unsigned hex_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  return 0;
}

// The string's content with simple escapes undone, enough to recognise a member name however it is
// written ("pass\u0077ord" included).
std::string decoded(std::string_view quoted) {
  std::string out;
  for (size_t i = 1; i < quoted.size(); ++i) {
    char c = quoted[i];
    if (c == '"') break;
    if (c == '\\' && i + 1 < quoted.size()) {
      c = quoted[++i];
      if (c == 'u' && i + 4 < quoted.size()) {
        unsigned value = 0;
        for (size_t k = 1; k <= 4; ++k) value = value * 16 + hex_value(quoted[i + k]);
        i += 4;
        c = value < 0x80 ? static_cast<char>(value) : '?';
      }
    }
    // Other escapes yield their bare letter, so "passwo\rd" also reads as password: the comparison
    // errs towards masking.
    out += c;
  }
  return out;
}

// May return text.size(), so callers check the index before they read there.
size_t skip_blanks(std::string_view text, size_t i) {
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
  return i;
}

// Index just past a value that is not a string: up to the next separator.
size_t scalar_end(std::string_view text, size_t i) {
  while (i < text.size() && text[i] != ',' && text[i] != '}' && text[i] != ']' && text[i] != '\n') ++i;
  return i;
}

bool all_hex(std::string_view text) {
  for (char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

}  // namespace

std::string log_safe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    const size_t length = c >= 0x80 ? utf8_sequence(text, i) : 0;
    if (length == 0 || is_c1_control(text.substr(i, length))) {
      append_escaped(out, c);
      // Only one byte is passed, so a good character right after a broken sequence is still found.
      ++i;
      continue;
    }
    out.append(text.substr(i, length));
    i += length;
  }
  return out;
}

std::string redact_passwords(std::string_view body) {
  std::string out;
  // Everything before copied is already in out, either verbatim or masked.
  size_t copied = 0;
  size_t i = 0;
  while ((i = body.find('"', i)) != std::string_view::npos) {
    const size_t end = string_end(body, i);
    std::string_view token = body.substr(i, end - i);
    bool valid_escapes = true;
    for (size_t u = token.find("\\u"); u != std::string_view::npos; u = token.find("\\u", u + 2))
      valid_escapes = valid_escapes && u + 6 <= token.size() && all_hex(token.substr(u + 2, 4));
    const size_t colon = skip_blanks(body, end);
    const bool is_password_key = valid_escapes && colon < body.size() && body[colon] == ':' &&
                                 equals_ignoring_case(decoded(token), "password");
    if (!is_password_key) {
      // Jumping past the whole string keeps quotes inside a value from being taken for the start
      // of a name.
      i = end;
      continue;
    }
    const size_t value = skip_blanks(body, colon + 1);
    const size_t value_end =
        value < body.size() && body[value] == '"' ? string_end(body, value) : scalar_end(body, value);
    // With {"password":"abc"} the value starts at 12 and ends at 17: bytes 0 to 11 are copied,
    // "***" is added, and copying resumes at 17.
    out.append(body.substr(copied, value - copied));
    out += value < body.size() && body[value] == '"' ? "\"***\"" : "***";
    copied = i = value_end;
  }
  out.append(body.substr(copied));
  return out;
}

std::string body_for_log(std::string_view body) {
  // Redaction comes before escaping, because log_safe would turn line breaks between name and
  // value into text that skip_blanks does not skip. A password string cut at the limit is still
  // masked, as string_end then runs to the end.
  if (body.size() <= kLoggedBodyBytes) return log_safe(redact_passwords(body));
  return fmt::format("{} [cut: first {} of {} bytes]",
                     log_safe(redact_passwords(body.substr(0, kLoggedBodyBytes))), kLoggedBodyBytes,
                     body.size());
}

}  // namespace rzeb
