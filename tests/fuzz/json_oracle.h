// SPDX-License-Identifier: MIT
// What the fuzz targets compare against: nlohmann::json's reading of a body, and the documented ways in
// which our parser's grammar differs from it, each spelled out on its own so that a new difference shows
// up as a failure instead of hiding behind a broad exemption.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// libFuzzer records the input that made the process abort.
[[noreturn]] inline void Fail(const char* what) {
  fprintf(stderr, "fuzz property violated: %s\n", what);
  abort();
}

// Length of the well-formed (RFC 3629) UTF-8 sequence at text[i], or 0 when none starts there.
inline size_t StrictSequenceLength(std::string_view text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return 1;
  size_t n;
  unsigned char lo = 0x80, hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + n > text.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if (byte(i + k) < lo || byte(i + k) > hi) return 0;
    lo = 0x80;
    hi = 0xBF;
  }
  return n;
}

inline bool ValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const size_t n = StrictSequenceLength(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// Length of the sequence at text[i] when UTF-8 is checked for structure only (a lead byte announcing up
// to five continuation bytes, and those bytes), or 0.
inline size_t StructuralSequenceLength(std::string_view text, size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  size_t n = lead < 0x80   ? 1
             : lead < 0xC0 ? 0
             : lead < 0xE0 ? 2
             : lead < 0xF0 ? 3
             : lead < 0xF8 ? 4
             : lead < 0xFC ? 5
             : lead < 0xFE ? 6
                           : 0;
  if (n == 0 || i + n > text.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if (b < 0x80 || b > 0xBF) return 0;
  }
  return n;
}

// Which bytes lie inside a string literal (quotes included), read as a JSON lexer would. On a body
// that is not JSON the answer may be off, but only where both parsers refuse anyway.
inline std::vector<bool> StringMask(std::string_view body) {
  std::vector<bool> mask(body.size(), false);
  bool inside = false;
  for (size_t i = 0; i < body.size(); ++i) {
    if (!inside) {
      inside = body[i] == '"';
      mask[i] = inside;
      continue;
    }
    mask[i] = true;
    if (body[i] == '\\' && i + 1 < body.size()) {
      mask[++i] = true;
    } else if (body[i] == '"') {
      inside = false;
    }
  }
  return mask;
}

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The whole text is one JSON number.
inline bool IsJsonNumber(std::string_view t) {
  size_t i = 0;
  auto digits = [&] {
    const size_t start = i;
    while (i < t.size() && IsDigit(t[i])) ++i;
    return i > start;
  };
  if (i < t.size() && t[i] == '-') ++i;
  if (i < t.size() && t[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < t.size() && t[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == t.size();
}

// --- Our documented deviations, one function each --------------------------------------------------

// The top-level value must be an object or an array. This also refuses a leading byte-order mark,
// which nlohmann skips.
inline bool TopLevelIsContainer(std::string_view body) {
  const size_t first = body.find_first_not_of(" \t\n\r");
  return first != std::string_view::npos && (body[first] == '{' || body[first] == '[');
}

// NUL is a control byte like any other and refused everywhere; nlohmann takes it for the end of the
// input and accepts "[]\0...".
inline bool HasNul(std::string_view body) { return body.find('\0') != std::string_view::npos; }

// A number whose integer part is a lone zero takes no exponent directly ("0e1", "-0E+2").
inline bool HasZeroExponent(std::string_view body) {
  const std::vector<bool> in_string = StringMask(body);
  for (size_t i = 0; i + 1 < body.size(); ++i) {
    if (in_string[i] || body[i] != '0' || (body[i + 1] != 'e' && body[i + 1] != 'E')) continue;
    const bool starts_number = i == 0 || !(IsDigit(body[i - 1]) || body[i - 1] == '.');
    if (starts_number) return true;
  }
  return false;
}

// By default UTF-8 is checked for structure only: over-long forms, encoded surrogates, code points
// above U+10FFFF and sequences of five and six bytes pass. Inside strings, each such sequence becomes
// letters that are no hexadecimal digit and no escape either, so wherever the sequence stood (plain
// text, after a backslash, within a \u escape) a strict reader's verdict is the one we owe.
inline std::string RelaxUtf8(std::string_view body) {
  std::string out(body);
  const std::vector<bool> in_string = StringMask(body);
  for (size_t i = 0; i < body.size();) {
    const size_t n = in_string[i] ? StructuralSequenceLength(body, i) : 0;
    if (n <= 1) {
      ++i;
      continue;
    }
    if (StrictSequenceLength(body, i) != n) out.replace(i, n, n, 'z');
    i += n;
  }
  return out;
}

// --- nlohmann's own limit, not a deviation of ours --------------------------------------------------

// nlohmann refuses a number beyond the range of a double; we pass the number's text through. Such
// numbers become 0 before nlohmann reads the body.
inline std::string NeutraliseOverflowingNumbers(std::string_view body) {
  std::string out;
  const std::vector<bool> in_string = StringMask(body);
  auto number_char = [](char c) {
    return IsDigit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
  };
  for (size_t i = 0; i < body.size();) {
    if (in_string[i] || !(IsDigit(body[i]) || body[i] == '-')) {
      out += body[i++];
      continue;
    }
    size_t end = i;
    while (end < body.size() && !in_string[end] && number_char(body[end])) ++end;
    const std::string token(body.substr(i, end - i));
    out += IsJsonNumber(token) && std::isinf(std::strtod(token.c_str(), nullptr)) ? "0" : token;
    i = end;
  }
  return out;
}

inline bool NlohmannAccepts(std::string_view body) {
  return nlohmann::json::accept(body.begin(), body.end());
}

// The verdict our parser owes a body: nlohmann's, after our deviations.
inline bool ExpectedVerdict(std::string_view body, bool strict_utf8) {
  if (HasNul(body) || !TopLevelIsContainer(body) || HasZeroExponent(body)) return false;
  std::string normal = NeutraliseOverflowingNumbers(body);
  if (!strict_utf8) normal = RelaxUtf8(normal);
  return NlohmannAccepts(normal);
}

// A body as nlohmann reads it, for the checkers' properties.
struct Document {
  nlohmann::ordered_json value;
  bool duplicate_keys = false;  // some object names a member twice (nlohmann keeps the last one)
};

// nlohmann's reading of a body that both parsers read alike: nullopt when nlohmann refuses it or it
// touches one of our deviations.
inline std::optional<Document> ReadAlike(std::string_view body) {
  if (HasNul(body) || !TopLevelIsContainer(body) || HasZeroExponent(body)) return std::nullopt;
  Document doc;
  std::vector<std::set<std::string>> keys;
  auto note_keys = [&](int, nlohmann::ordered_json::parse_event_t event, nlohmann::ordered_json& parsed) {
    using Event = nlohmann::ordered_json::parse_event_t;
    if (event == Event::object_start) keys.emplace_back();
    if (event == Event::object_end) keys.pop_back();
    if (event == Event::key && !keys.back().insert(parsed.get<std::string>()).second)
      doc.duplicate_keys = true;
    return true;
  };
  doc.value = nlohmann::ordered_json::parse(body.begin(), body.end(), note_keys, false);
  if (doc.value.is_discarded()) return std::nullopt;
  return doc;
}

}  // namespace fuzz
