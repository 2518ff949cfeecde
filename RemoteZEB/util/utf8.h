// SPDX-License-Identifier: MIT
// Well-formed UTF-8, as the server's JSON bodies and its log need it.
#pragma once

#include <cstddef>
#include <string_view>

namespace rzeb {

// Length of the well-formed UTF-8 sequence starting at text[i] (1 for ASCII), or 0 when it is not one:
// no over-long forms, no encoded surrogates, nothing above U+10FFFF.
inline size_t utf8_sequence(std::string_view text, size_t i) {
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
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + n > text.size()) return 0;
  if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
  for (size_t k = 2; k < n; ++k)
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  return n;
}

// The code point of a well-formed sequence (as utf8_sequence measured it).
inline char32_t utf8_code_point(std::string_view sequence) {
  const auto byte = [&](size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(sequence[k])); };
  if (sequence.size() == 1) return byte(0);
  char32_t value = byte(0) & (0x7F >> sequence.size());
  for (size_t k = 1; k < sequence.size(); ++k) value = (value << 6) | (byte(k) & 0x3F);
  return value;
}

// Characters that change how the text around them is shown without being seen themselves: the C1
// controls (U+009B is a terminal's one-byte CSI), the line and paragraph separators (a line break to
// many viewers and to JavaScript) and the bidirectional embeddings, overrides and isolates (which can show
// a path or a version backwards). Whatever shows text that came from a client writes these as escapes.
inline bool is_hidden_control(char32_t c) {
  return (c >= 0x80 && c <= 0x9F) || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace rzeb
