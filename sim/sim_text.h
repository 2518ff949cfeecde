// SPDX-License-Identifier: MIT
// Reading and writing property values of the simulated chips: numbers in decimal or 0x-hex,
// decimals, and register-like output.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

namespace zeb::sim::text {

// Converts property text to values and back, strictly: a parser succeeds only when it consumes the
// whole text, so trailing characters or spaces fail. pair builds on number, splitting at the first
// dot, so "3.0x20" gives 3 and 32.
template <class T>
bool number(std::string_view text, T& out) {
  int base = 10;
  // A bare "0x" stays decimal and fails at the x.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
  // The output may already be written on failure: "12a" stores 12, then returns false because
  // parsing stopped early.
  return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

inline bool decimal(std::string_view text, double& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // from_chars accepts "inf" and "nan", so finiteness is checked separately.
  return !text.empty() && ec == std::errc() && end == text.data() + text.size() && std::isfinite(out);
}

inline std::string hex(unsigned v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%02X", v);
  return buf;
}

inline std::string fixed(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  return buf;
}

// key = prefix + rest
inline bool starts(std::string_view key, std::string_view prefix, std::string_view& rest) {
  if (key.substr(0, prefix.size()) != prefix) return false;
  rest = key.substr(prefix.size());
  return true;
}

// "<a>.<b>" -> a and b
inline bool pair(std::string_view text, unsigned& a, unsigned& b) {
  const size_t dot = text.find('.');
  return dot != std::string_view::npos && number(text.substr(0, dot), a) && number(text.substr(dot + 1), b);
}

}  // namespace zeb::sim::text
