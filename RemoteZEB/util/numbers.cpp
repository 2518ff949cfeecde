// SPDX-License-Identifier: MIT
#include "util/numbers.h"

#include <charconv>

namespace rzeb {

// Two decimal readers that share no state: one gives the whole text to from_chars, the other scans
// by hand, so it can skip blanks, take a plus sign and stop at the first other character.
std::optional<int32_t> parse_int32(std::string_view text) {
  if (text.empty() || text.front() == '+') return std::nullopt;
  int32_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
  // For "12x" from_chars succeeds but stops at the x, so ptr != end refuses it.
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

std::optional<int32_t> parse_leading_int32(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Tested after each digit, so a long run of digits cannot overflow the int64. The extra 1 lets
    // 2147483648 through for "-2147483648"; without the minus the test below refuses it.
    if (value > int64_t{INT32_MAX} + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) return std::nullopt;
  return static_cast<int32_t>(value);
}

}  // namespace rzeb
