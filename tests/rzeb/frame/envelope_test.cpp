// SPDX-License-Identifier: MIT
// Status names and the answer texts every handler builds on.
#include "frame/envelope.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using rzeb::error_name;
using rzeb::json_escape;

TEST(ErrorName, EveryCodeHasANameAndNoneReadsPastTheTable) {
  EXPECT_EQ(error_name(0), "NOERROR");
  EXPECT_EQ(error_name(8), "READ_ERROR");
  EXPECT_EQ(error_name(11), "UNAVAILAVLE_SLEEP_TIME");
  EXPECT_EQ(error_name(17), "DEVICE_NOT_FOUND");
  // The EC I2C byte read reports a device failure as 2048 plus the device status.
  EXPECT_EQ(error_name(18), "READ_ERROR");
  EXPECT_EQ(error_name(2048 + 4), "READ_ERROR");
  EXPECT_EQ(error_name(INT32_MAX), "READ_ERROR");
  EXPECT_EQ(error_name(-1), "UNKNOWN_ERROR");
}

TEST(JsonEscape, KeepsTextJsonSafe) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"R01.E02 (08/16/2024)", "R01.E02 (08/16/2024)"},
      {"say \"hi\"\\", "say \\\"hi\\\"\\\\"},
      {"a\tb\nc\rd", "a\\tb\\nc\\rd"},
      {std::string("x\x01y\x7fz", 5), "x\\u0001y\\u007fz"},
      {std::string("nul\0end", 7), "nul\\u0000end"},
      {"Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80",
       "Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80"},
      // Latin-1 from firmware, a cut-off sequence, an encoded surrogate, an over-long form
      {"caf\xE9", "caf\\ufffd"},
      {"\xE2\x82", "\\ufffd\\ufffd"},
      {"\xED\xA0\x80", "\\ufffd\\ufffd\\ufffd"},
      {"\xC0\xAF", "\\ufffd\\ufffd"},
      // Characters that change how the text around them shows: C1 controls, line and paragraph
      // separators, bidirectional overrides and isolates; their neighbours stay as they are.
      {"v1\xC2\x9B" "2J", "v1\\u009b2J"},
      {"a\xE2\x80\xA8" "b\xE2\x80\xA9", "a\\u2028b\\u2029"},
      {"V1.0\xE2\x80\xAE" "gpj.exe", "V1.0\\u202egpj.exe"},
      {"\xE2\x80\xAA\xE2\x81\xA6\xE2\x81\xA9\xE2\x80\xA7\xE2\x80\xAF", "\\u202a\\u2066\\u2069\xE2\x80\xA7\xE2\x80\xAF"},
  };
  for (const Case& c : cases) EXPECT_EQ(json_escape(c.in), c.out) << c.in;
}

TEST(Envelope, BothFormsAsClientsParseThem) {
  EXPECT_EQ(rzeb::compact_envelope("/gpio/{set}", 8, "READ_ERROR"),
            R"({"path":"/gpio/{set}","code":8,"message":"READ_ERROR"})");
  EXPECT_EQ(rzeb::spaced_envelope("/permission/add", 7, "INVALID_PARAMETER"),
            R"({"path":"/permission/add", "code":7, "message":"INVALID_PARAMETER"})");
  EXPECT_EQ(rzeb::compact_envelope("/eciic/byte", 2052, error_name(2052)),
            R"({"path":"/eciic/byte","code":2052,"message":"READ_ERROR"})");
}

}  // namespace
