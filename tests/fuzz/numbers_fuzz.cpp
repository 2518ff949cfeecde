// SPDX-License-Identifier: MIT
// libFuzzer target for the number parsers that read words from outside (command line, request bodies).
// The input is the text.
//
// Each run checks that
//   - parse_int32 takes exactly an optional '-' and decimal digits, nothing else, and gives the value
//     strtol gives, or nothing when that value does not fit an int32_t;
//   - parse_leading_int32 reads the text as strtol reads a leading number in base 10 (white space,
//     sign, digits, the rest ignored; 0 when no number starts it), and gives nothing exactly when that
//     number does not fit an int32_t;
//   - the two agree wherever parse_int32 gives a value.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/json_oracle.h"
#include "util/numbers.h"

namespace {

using fuzz::Fail;

// strtol's reading of the text's leading number; ERANGE beyond long is out of range like any value
// beyond int32_t.
std::optional<int32_t> StrtolInt32(const std::string& text) {
  errno = 0;
  const long value = std::strtol(text.c_str(), nullptr, 10);
  if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(value);
}

bool IsSignedDecimal(std::string_view t) {
  const size_t digits = t.size() - (t.empty() || t[0] != '-' ? 0 : 1);
  return digits > 0 && t.find_first_not_of("0123456789", t.size() - digits) == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // strtol reads C text: it stops at an embedded NUL, which neither parser takes for a digit either.
  const std::string c_text(text.substr(0, text.find('\0')));
  const std::optional<int32_t> reference = StrtolInt32(c_text);

  const std::optional<int32_t> whole = rzeb::parse_int32(text);
  const std::optional<int32_t> want_whole = IsSignedDecimal(text) ? reference : std::nullopt;
  if (whole != want_whole) Fail("parse_int32 differs from strtol on a signed decimal");

  const std::optional<int32_t> leading = rzeb::parse_leading_int32(text);
  if (leading != reference) Fail("parse_leading_int32 differs from strtol");
  if (whole && leading != whole) Fail("the two parsers disagree");
  return 0;
}
