// SPDX-License-Identifier: MIT
// The login and permission body checkers: which bodies they accept, and the code each refusal carries.
#include <gtest/gtest.h>

#include <string>

#include "accounts/account_routes.h"
#include "accounts/user_store.h"
#include "json/json_parser.h"

namespace {

using rzeb::json::BodyVerdict;
using rzeb::json::parse_body;

TEST(LoginChecker, AcceptsExactlyUsernameThenPassword) {
  // Each body gets a fresh parse, and both outcomes are compared because neither is enough alone.
  // A body that merely stops early has parse result 0, just like an accepted one, and only the
  // verdict kIncomplete tells them apart. A refusal by the callback shows as -1, while text that
  // is no JSON carries the parser's own code.
  struct Case {
    std::string body;
    BodyVerdict verdict;
    int result;
  } cases[] = {
      {R"({"username":"ann","password":"pw"})", BodyVerdict::kAccepted, 0},
      {R"( { "username" : "ann" , "password" : "" } )", BodyVerdict::kAccepted, 0},
      {R"({"password":"pw","username":"ann"})", BodyVerdict::kRejected, -1},
      {R"({"username":"ann","password":"pw","extra":"x"})", BodyVerdict::kRejected, -1},
      {R"({"username":"ann","username":"bob"})", BodyVerdict::kRejected, -1},
      {R"({"username":"ann"})", BodyVerdict::kRejected, -1},
      {R"({})", BodyVerdict::kRejected, -1},
      {R"({"username":{"a":1},"password":"pw"})", BodyVerdict::kRejected, -1},
      {R"({"username":"ann","password":12})", BodyVerdict::kRejected, -1},
      {R"({"username":"ann","password":null})", BodyVerdict::kRejected, -1},
      {R"(["ann","pw"])", BodyVerdict::kRejected, -1},
      {R"({"username":"ann","password":"pw")", BodyVerdict::kIncomplete, 0},
      {"", BodyVerdict::kIncomplete, 0},
      {"username=ann", BodyVerdict::kRejected, JSONERR_UNEXPECTED},
  };
  for (const Case& c : cases) {
    // The callback receives nothing but this record and the current event, so each body needs a
    // new one. Progress left by an earlier body would otherwise count towards the next.
    rzeb::LDC record;
    auto r = parse_body(c.body, rzeb::logindata_checker_callback, &record);
    EXPECT_EQ(r.verdict, c.verdict) << c.body;
    EXPECT_EQ(r.parse_result, c.result) << c.body;
  }
}

TEST(LoginChecker, KeepsTheNameAndOnlyTheDigestOfThePassword) {
  rzeb::LDC record;
  ASSERT_TRUE(parse_body(R"({"username":"J\u00fcrgen","password":"se\"cret"})",
                         rzeb::logindata_checker_callback, &record));
  EXPECT_EQ(record.username, "J\xC3\xBCrgen");
  // Escapes are resolved before hashing: the digest covers the seven characters se"cret, without
  // the backslash.
  EXPECT_EQ(record.password_hash, rzeb::calculate_md5("se\"cret"));
  // A password is taken up to a NUL it may carry.
  rzeb::LDC nul;
  ASSERT_TRUE(
      parse_body(R"({"username":"a","password":"pw\u0000tail"})", rzeb::logindata_checker_callback, &nul));
  EXPECT_EQ(nul.password_hash, rzeb::calculate_md5("pw"));
}

TEST(PermissionChecker, CodesAndLevels) {
  struct Case {
    std::string body;
    int result;
    // Read counts 1 and write 2, so both give 3, but a repeated write stays 2, and admin gives 4
    // even next to write. An empty list yields 0, while a body with no permission member leaves
    // -1, so a caller can tell "none" from "not given".
    int permission;  // when accepted
  } cases[] = {
      {R"({"username":"ann","password":"pw","permission":["read","write"]})", 0, 3},
      {R"({"permission":["write","admin"],"username":"ann"})", 0, 4},
      {R"({"username":"ann","permission":[]})", 0, 0},
      {R"({"username":"ann","permission":["read"]})", 0, 1},
      {R"({"username":"ann","permission":["write","write"]})", 0, 2},
      {R"({"username":"ann","password":"pw"})", 0, -1},
      {R"({"username":"ann","nested":{}})", -6, 0},
      {R"({"username":"ann","permission":"read"})", -7, 0},
      {R"({"username":"ann","permission":["read","root"]})", -8, 0},
      {R"({"password":"pw","username":"ann","x":1})", -6, 0},
      {R"({"password":"pw"})", -2, 0},
      {R"({"username":""})", -2, 0},
      {R"({"username":{}})", -1, 0},
      {R"({"username":["ann"]})", -3, 0},
      {R"({"username":"ann","permission":[["read"]]})", -4, 0},
      {R"({"username":"ann","permission":["read"],"permission":[]})", -4, 0},
      {R"({"username":"ann","permission":[1]})", -10, 0},
      {R"({"username":"ann","password":true})", -10, 0},
      {R"({"username":"ann","password":null})", -10, 0},
      {R"({"username":"ann","password":1.5})", -10, 0},
      {R"(["ann"])", -3, 0},
      {R"({"username":"ann","password":"pw"]})", JSONERR_STACK_MISMATCH, 0},
  };
  for (const Case& c : cases) {
    rzeb::permissiondata_checker record;
    auto r = parse_body(c.body, rzeb::permissiondata_checker_callback, &record);
    EXPECT_EQ(r.parse_result, c.result) << c.body;
    // Refused rows carry a filler 0 as permission, so the record is looked at only after
    // acceptance.
    if (c.result == 0) {
      EXPECT_TRUE(r.accepted()) << c.body;
      EXPECT_EQ(record.permission, c.permission) << c.body;
      EXPECT_EQ(record.username, "ann") << c.body;
    }
  }
}

TEST(PermissionChecker, AnArrayClosingOutsideThePermissionMemberIsRefused) {
  // Only reachable through a string member that opened no array: the parser reports the close first.
  rzeb::permissiondata_checker record;
  // The callback is called directly here, so the state that an opening brace would have left is
  // set by hand.
  record.in_object = true;
  EXPECT_EQ(rzeb::permissiondata_checker_callback(&record, JSONEV_ARRAY_CLOSE, nullptr, 0), -5);
  EXPECT_EQ(rzeb::permissiondata_checker_callback(&record, JSONEV_STRING, "x", 1), -9);
}

}  // namespace
