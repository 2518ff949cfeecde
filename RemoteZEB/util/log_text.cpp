// SPDX-License-Identifier: MIT
#include "util/log_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "util/utf8.h"

namespace rzeb {
namespace {

void append_escaped(std::string& out, unsigned char c) {
  switch (c) {
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default: out += fmt::format("\\x{:02x}", c);
  }
}

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Where word first occurs in text, in any letter case; npos when it does not.
size_t find_ignoring_case(std::string_view text, std::string_view word, size_t from = 0) {
  for (size_t i = from; i + word.size() <= text.size(); ++i) {
    size_t k = 0;
    while (k < word.size() && lower(text[i + k]) == word[k]) ++k;
    if (k == word.size()) return i;
  }
  return std::string_view::npos;
}

// The words that make a field's name one of a secret ("authorization" is where the metrics route takes
// its key as a bearer token). A name is compared without its letter case and without what separates its
// words, so "api_key", "X-API-Key" and "apiKey" are all "apikey".
constexpr std::string_view kSecretWords[] = {"password", "passwd", "pwd",    "secret",
                                             "token",    "apikey", "authorization"};

// Whether a field's name names a secret: "password", "Password", "new_password", "client_secret" ...
bool names_secret(std::string_view name) {
  std::string folded;
  for (char c : name)
    if (std::isalnum(static_cast<unsigned char>(c))) folded += lower(c);
  for (std::string_view word : kSecretWords)
    if (folded.find(word) != std::string::npos) return true;
  return false;
}

unsigned hex_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  return 0;
}

bool all_hex(std::string_view text) {
  for (char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// The parts of a text to replace, in order and apart, each by its own replacement.
class Redactions {
 public:
  void add(size_t from, size_t to, std::string_view replacement) {
    ranges_.push_back({from, to, replacement});
  }
  std::string apply(std::string_view text) const {
    std::string out;
    size_t copied = 0;
    for (const Range& r : ranges_) {
      out.append(text.substr(copied, r.from - copied));
      out += r.replacement;
      copied = r.to;
    }
    out.append(text.substr(copied));
    return out;
  }

 private:
  struct Range {
    size_t from, to;
    std::string_view replacement;
  };
  std::vector<Range> ranges_;
};

// --- JSON members ---

// Index just past the string that starts with the quote at open (or the end of text when it is cut off).
size_t string_end(std::string_view text, size_t open) {
  for (size_t i = open + 1; i < text.size(); ++i) {
    if (text[i] == '\\')
      ++i;
    else if (text[i] == '"')
      return i + 1;
  }
  return text.size();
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
    out += c;
  }
  return out;
}

// Whether every \u escape of a quoted string has its four hexadecimal digits.
bool valid_escapes(std::string_view quoted) {
  for (size_t u = quoted.find("\\u"); u != std::string_view::npos; u = quoted.find("\\u", u + 2))
    if (u + 6 > quoted.size() || !all_hex(quoted.substr(u + 2, 4))) return false;
  return true;
}

size_t skip_blanks(std::string_view text, size_t i) {
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
  return i;
}

// Index just past a value that is not a string, an object or an array: up to the next separator.
size_t scalar_end(std::string_view text, size_t i) {
  while (i < text.size() && text[i] != ',' && text[i] != '}' && text[i] != ']' && text[i] != '\n') ++i;
  return i;
}

// Index just past the object or array that opens at i (or the end of text when it is cut off).
size_t composite_end(std::string_view text, size_t i) {
  int depth = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') {
      i = string_end(text, i);
      continue;
    }
    if (c == '{' || c == '[') ++depth;
    if ((c == '}' || c == ']') && --depth == 0) return i + 1;
    ++i;
  }
  return text.size();
}

// Index just past the JSON value that starts at i, whatever its type.
size_t value_end(std::string_view text, size_t i) {
  if (i >= text.size()) return i;
  if (text[i] == '"') return string_end(text, i);
  if (text[i] == '{' || text[i] == '[') return composite_end(text, i);
  return scalar_end(text, i);
}

// {"password":"x"} and {"Password": ["x", {"y": 1}]}: the whole value goes, a string keeping its quotes.
std::string redact_json_members(std::string_view body) {
  Redactions r;
  size_t i = 0;
  while ((i = body.find('"', i)) != std::string_view::npos) {
    const size_t end = string_end(body, i);
    const std::string_view token = body.substr(i, end - i);
    const size_t colon = skip_blanks(body, end);
    const bool is_password_key =
        colon < body.size() && body[colon] == ':' && valid_escapes(token) && names_secret(decoded(token));
    if (!is_password_key) {
      i = end;
      continue;
    }
    const size_t value = skip_blanks(body, colon + 1);
    const size_t after = value_end(body, value);
    r.add(value, after, value < body.size() && body[value] == '"' ? "\"***\"" : "***");
    i = after;
  }
  return r.apply(body);
}

// --- Form-encoded fields ---

// The text with %XX and "+" undone, enough to recognise a field name however it is written.
std::string form_decoded(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && all_hex(text.substr(i + 1, 2))) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i] == '+' ? ' ' : text[i];
    }
  }
  return out;
}

// password=x&user=y, whatever the name's encoding (p%61ssword). A name begins after "&" or ";"; a value
// runs to the next "&", so that a ";" left unencoded in a password cannot end its redaction.
std::string redact_form_fields(std::string_view body) {
  Redactions r;
  for (size_t start = 0; start < body.size();) {
    size_t end = body.find('&', start);
    if (end == std::string_view::npos) end = body.size();
    for (size_t name = start; name < end;) {
      const size_t stop = std::min(body.find(';', name), end);
      const size_t eq = body.find('=', name);
      if (eq < stop && names_secret(form_decoded(body.substr(name, eq - name)))) {
        r.add(eq + 1, end, "***");
        break;
      }
      name = stop + 1;
    }
    start = end + 1;
  }
  return r.apply(body);
}

// --- Multipart form fields ---

// A part whose name (Content-Disposition: form-data; name="password") names a password: its value, from
// the blank line after the part's headers to the line break before the next boundary.
std::string redact_multipart_fields(std::string_view body) {
  Redactions r;
  static constexpr std::string_view kName = "name=";
  size_t i = 0;
  while ((i = find_ignoring_case(body, kName, i)) != std::string_view::npos) {
    const size_t name_start = i + kName.size();
    size_t name_end = body.find_first_of(";\r\n", name_start);
    if (name_end == std::string_view::npos) name_end = body.size();
    i = name_end;
    if (!names_secret(body.substr(name_start, name_end - name_start))) continue;
    const size_t blank = body.find("\n\r\n", name_end);
    const size_t bare_blank = body.find("\n\n", name_end);
    size_t value = blank < bare_blank                     ? blank + 3
                   : bare_blank == std::string_view::npos ? body.size()
                                                          : bare_blank + 2;
    value = std::min(value, body.size());
    size_t end = body.find("\n--", value);
    if (end == std::string_view::npos) end = body.size();
    if (end > value && body[end - 1] == '\r') --end;
    r.add(value, end, "***");
    i = std::max(end, name_end);
  }
  return r.apply(body);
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
    if (length == 0) {
      append_escaped(out, c);
      ++i;
      continue;
    }
    const std::string_view sequence = text.substr(i, length);
    if (is_hidden_control(utf8_code_point(sequence)))
      for (char byte : sequence) append_escaped(out, static_cast<unsigned char>(byte));
    else
      out.append(sequence);
    i += length;
  }
  return out;
}

// Every encoding a body may come in is looked at, whatever the request says it is: a scan that finds
// nothing changes nothing, and one that finds too much only hides more.
std::string redact_secrets(std::string_view body) {
  return redact_multipart_fields(redact_form_fields(redact_json_members(body)));
}

std::string body_for_log(std::string_view body) {
  if (body.size() <= kLoggedBodyBytes) return log_safe(redact_secrets(body));
  return fmt::format("{} [cut: first {} of {} bytes]",
                     log_safe(redact_secrets(body.substr(0, kLoggedBodyBytes))), kLoggedBodyBytes,
                     body.size());
}

std::string log_field(std::string_view text, size_t limit) {
  // Escaping never shortens a byte, so the bytes past the limit cannot reach the line.
  const std::string escaped = log_safe(text.substr(0, limit + 1));
  if (escaped.size() <= limit && text.size() <= limit) return escaped;
  // Cut where an escape or a character begins, never inside one.
  size_t cut = 0;
  for (size_t i = 0; i < escaped.size();) {
    size_t next = i + 1;
    if (escaped[i] == '\\')
      next = i + (escaped[i + 1] == 'x' ? 4 : 2);
    else if (static_cast<unsigned char>(escaped[i]) >= 0x80)
      next = i + std::max<size_t>(1, utf8_sequence(escaped, i));
    if (next > limit) break;
    cut = i = next;
  }
  return fmt::format("{}[cut from {} bytes]", escaped.substr(0, cut), text.size());
}

}  // namespace rzeb
