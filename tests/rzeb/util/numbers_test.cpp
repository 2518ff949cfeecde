// SPDX-License-Identifier: MIT
// Numbers from outside are refused when they do not fit, never wrapped.
#include "util/numbers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// Checks two text-to-int32 parsers against tables of inputs, where an empty optional stands for a
// refusal. The first accepts a text only if all of it is a plain decimal in range. The second
// reads a leading number and ignores what follows it, yet both refuse overflow.
TEST(ParseInt32, WholeTextDecimalWithinRange) {
  struct Case {
    std::string text;
    std::optional<int32_t> value;
  } cases[] = {
      {"0", 0},
      {"4", 4},
      {"-7", -7},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"2147483648", {}},
      {"4294967297", {}},
      {"-2147483649", {}},
      {"99999999999999999999", {}},
      {"", {}},
      {"+1", {}},
      {" 1", {}},
      {"1 ", {}},
      {"3abc", {}},
      {"0x10", {}},
      {"1.5", {}},
      {"1e3", {}},
      {"-", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(rzeb::parse_int32(c.text), c.value) << c.text;
}

// Text without digits gives 0, not a refusal. 4294975401 is 2^32 + 8105, so a wrapping parser
// would return 8105.
TEST(ParseLeadingInt32, ReadsLikeAtoiButRefusesOverflow) {
  struct Case {
    std::string text;
    std::optional<int32_t> value;
  } cases[] = {
      {"8080", 8080},
      {"8080abc", 8080},
      {"  12", 12},
      {"-5", -5},
      {"+6", 6},
      {"abc", 0},
      {"", 0},
      {"2147483647", INT32_MAX},
      {"2147483648", {}},
      {"-2147483648", INT32_MIN},
      {"4294975401", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(rzeb::parse_leading_int32(c.text), c.value) << c.text;
}

}  // namespace
