// SPDX-License-Identifier: MIT
// The power timer and BIOS update body checkers: which bodies they accept, the code of each refusal and
// what the record keeps.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "json/json_parser.h"
#include "maintenance/firmware_routes.h"
#include "maintenance/power_routes.h"

namespace {

using rzeb::json::BodyVerdict;
using rzeb::json::parse_body;

// Each row pairs a request body with the verdict and parse_result that parse_body must return for
// it; both table tests run their rows through a zeroed record and the callback of one checker. An
// incomplete body carries result 0 just like an accepted one, so only the verdict tells those two
// apart.
struct Case {
  std::string body;
  BodyVerdict verdict;
  int result;
};

// Both ends of the range are pinned: 2 and 60 pass, 1 and 61 give -6. 99999999999 does not fit 32
// bits and must also give -6 instead of wrapping into range. The type counts before the value, so
// 10.0 gives -7 although it is a whole number.
TEST(PowerTimerChecker, AcceptsOneTimerFromTwoToSixtySeconds) {
  const Case cases[] = {
      {R"({"timer":2})", BodyVerdict::kAccepted, 0},
      {R"({"timer":60})", BodyVerdict::kAccepted, 0},
      {R"({"timer":1})", BodyVerdict::kRejected, -6},
      {R"({"timer":61})", BodyVerdict::kRejected, -6},
      {R"({"timer":-5})", BodyVerdict::kRejected, -6},
      {R"({"timer":99999999999})", BodyVerdict::kRejected, -6},
      {R"({"timer":"10"})", BodyVerdict::kRejected, -7},
      {R"({"timer":10.0})", BodyVerdict::kRejected, -7},
      {R"({"timer":true})", BodyVerdict::kRejected, -7},
      {R"({"timer":null})", BodyVerdict::kRejected, -7},
      {R"({})", BodyVerdict::kRejected, -2},
      {R"({"delay":10})", BodyVerdict::kRejected, -4},
      {R"({"timer":10,"timer":20})", BodyVerdict::kRejected, -3},
      {R"({"timer":10,"extra":1})", BodyVerdict::kRejected, -3},
      {R"({"timer":{"a":1}})", BodyVerdict::kRejected, -1},
      {R"([10])", BodyVerdict::kRejected, -7},
      {"", BodyVerdict::kIncomplete, 0},
      {R"({"timer":10)", BodyVerdict::kIncomplete, 0},
  };
  for (const Case& c : cases) {
    rzeb::reboottimer_checker record;
    // The callback sees the record through a bare pointer, so it starts from all-zero bytes and
    // nothing left by the row before can sway the verdict.
    std::memset(&record, 0, sizeof record);
    const auto r = parse_body(c.body, rzeb::reboottimer_checker_callback, &record);
    EXPECT_EQ(r.verdict, c.verdict) << c.body;
    EXPECT_EQ(r.parse_result, c.result) << c.body;
  }
  rzeb::reboottimer_checker record{};
  ASSERT_TRUE(parse_body(R"( { "timer" : 17 } )", rzeb::reboottimer_checker_callback, &record));
  EXPECT_EQ(record.timer, 17);
}

// Neither flag is required, so {} passes here while the timer checker refuses it with -2. A
// repeated flag gets the same -4 as an unknown key. A flag wrapped in an array gives -7, but one
// wrapped in an object gives -1.
TEST(BiosUpdateChecker, OptionalFlagsEachTrueOrFalseOnce) {
  const Case cases[] = {
      {R"({})", BodyVerdict::kAccepted, 0},
      {R"({"updatedmi":true})", BodyVerdict::kAccepted, 0},
      {R"({"doreboot":false,"updatedmi":true})", BodyVerdict::kAccepted, 0},
      {R"({"updatedmi":true,"updatedmi":false})", BodyVerdict::kRejected, -4},
      {R"({"reboot":true})", BodyVerdict::kRejected, -4},
      {R"({"doreboot":1})", BodyVerdict::kRejected, -7},
      {R"({"doreboot":"true"})", BodyVerdict::kRejected, -7},
      {R"({"doreboot":null})", BodyVerdict::kRejected, -7},
      {R"({"doreboot":[true]})", BodyVerdict::kRejected, -7},
      {R"({"doreboot":{"x":true}})", BodyVerdict::kRejected, -1},
      {R"([])", BodyVerdict::kRejected, -7},
      {"", BodyVerdict::kIncomplete, 0},
  };
  for (const Case& c : cases) {
    rzeb::biosupdate_checker record;
    std::memset(&record, 0, sizeof record);
    const auto r = parse_body(c.body, rzeb::biosupdate_checker_callback, &record);
    EXPECT_EQ(r.verdict, c.verdict) << c.body;
    EXPECT_EQ(r.parse_result, c.result) << c.body;
  }
}

// Rows with a single true flag would expose two swapped fields, which the verdicts alone cannot
// show. A flag the body leaves out must read false.
TEST(BiosUpdateChecker, KeepsEachFlagWhereItBelongs) {
  struct Flags {
    std::string body;
    bool updatedmi;
    bool doreboot;
  } cases[] = {
      {R"({})", false, false},
      {R"({"doreboot":true})", false, true},
      {R"({"updatedmi":true})", true, false},
      {R"({"doreboot":true,"updatedmi":false})", false, true},
      {R"({"updatedmi":true,"doreboot":true})", true, true},
  };
  for (const Flags& c : cases) {
    rzeb::biosupdate_checker record;
    std::memset(&record, 0, sizeof record);
    ASSERT_TRUE(parse_body(c.body, rzeb::biosupdate_checker_callback, &record)) << c.body;
    EXPECT_EQ(record.updatedmi, c.updatedmi) << c.body;
    EXPECT_EQ(record.doreboot, c.doreboot) << c.body;
  }
}

}  // namespace
