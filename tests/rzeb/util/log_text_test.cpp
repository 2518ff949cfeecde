// SPDX-License-Identifier: MIT
// Request data on its way to the log: escaped, redacted, cut.
#include "util/log_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using rzeb::body_for_log;
using rzeb::log_safe;
using rzeb::redact_passwords;

TEST(LogText, ControlBytesAndBrokenUtf8AreEscaped) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"/qv/v1/zeb/gpio", "/qv/v1/zeb/gpio"},
      {"/x\n[2026-01-01] [RZEB] [info] forged", "/x\\n[2026-01-01] [RZEB] [info] forged"},
      {"a\r\tb", "a\\r\\tb"},
      {"\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
      {"del\x7f", "del\\x7f"},
      {"J\xC3\xBCrgen \xE2\x82\xAC \xF0\x9F\x98\x80", "J\xC3\xBCrgen \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"c1 \xC2\x9B"
       "31m",
       "c1 \\xc2\\x9b31m"},                             // U+009B, a terminal's one-byte CSI
      {"lone \x9B\xFF \xC3", "lone \\x9b\\xff \\xc3"},  // not UTF-8
      {"overlong \xC0\xAF \xE0\x80\xAF", "overlong \\xc0\\xaf \\xe0\\x80\\xaf"},
      {"surrogate \xED\xA0\x80", "surrogate \\xed\\xa0\\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(log_safe(c.in), c.out) << c.in;
}

TEST(LogText, PasswordValuesAreRedacted) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {R"({"username":"ann","password":"s3cret"})", R"({"username":"ann","password":"***"})"},
      {R"({ "Password" : "a\"b,c}" , "x":1})", R"({ "Password" : "***" , "x":1})"},
      {R"({"pass\u0077ord":"s3cret"})", R"({"pass\u0077ord":"***"})"},
      {R"({"password":12345,"password":null})", R"({"password":***,"password":***})"},
      {R"([{"password":"a"},{"password":"b"}])", R"([{"password":"***"},{"password":"***"}])"},
      {R"({"password":"cut off in the mid)", R"({"password":"***")"},
      {R"({"user":"password","note":"password: x"})", R"({"user":"password","note":"password: x"})"},
      {R"({"pass\u00zzword":"x"})", R"({"pass\u00zzword":"x"})"},
      {"", ""},
      // Values of any JSON type, however deep.
      {R"({"password":["x","s3cret"],"n":1})", R"({"password":***,"n":1})"},
      {R"({"password":{"old":"a","new":["s3cret",{"k":"}]"}]},"n":1})", R"({"password":***,"n":1})"},
      {R"({"user":{"new_password":"s3cret"}})", R"({"user":{"new_password":"***"}})"},
      {R"({"password":[{"cut off": "s3cr)", R"({"password":***)"},
      // Form-encoded fields, the name in any encoding.
      {"password=s3cret&user=ann", "password=***&user=ann"},
      {"user=ann&Password=s3cr%26t", "user=ann&Password=***"},
      {"user=ann&p%61ss%77ord=s3cret", "user=ann&p%61ss%77ord=***"},
      {"user=ann;password=s3c;ret&x=1", "user=ann;password=***&x=1"},
      {"a=password&b=1", "a=password&b=1"},
      // Multipart form fields.
      {"--b\r\nContent-Disposition: form-data; name=\"user\"\r\n\r\nann\r\n--b\r\n"
       "Content-Disposition: form-data; name=\"password\"\r\n\r\ns3cret\r\n--b--\r\n",
       "--b\r\nContent-Disposition: form-data; name=\"user\"\r\n\r\nann\r\n--b\r\n"
       "Content-Disposition: form-data; name=\"password\"\r\n\r\n***\r\n--b--\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(redact_passwords(c.in), c.out) << c.in;
}

TEST(LogText, LongBodiesAreCutAfterTheirFirstKilobyte) {
  const std::string body = R"({"password":"s3cret","pad":")" + std::string(5000, 'x') + "\"}";
  const std::string logged = body_for_log(body);
  EXPECT_LT(logged.size(), 1100u);
  EXPECT_EQ(logged.find("s3cret"), std::string::npos);
  EXPECT_NE(logged.find("[cut: first 1024 of " + std::to_string(body.size()) + " bytes]"), std::string::npos);
  EXPECT_EQ(body_for_log("{\"a\":\n1}"), "{\"a\":\\n1}");
}

}  // namespace
