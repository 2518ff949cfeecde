// SPDX-License-Identifier: MIT
// Request data on its way to the log: escaped, redacted, cut.
#include "util/log_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using rzeb::body_for_log;
using rzeb::log_field;
using rzeb::log_safe;
using rzeb::redact_secrets;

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
      // Line and paragraph separators, bidirectional overrides and isolates; U+2027 and U+202F beside
      // them are plain characters.
      {"/a\xE2\x80\xA8" "b\xE2\x80\xA9", "/a\\xe2\\x80\\xa8b\\xe2\\x80\\xa9"},
      {"/x\xE2\x80\xAE" "gpj.exe", "/x\\xe2\\x80\\xaegpj.exe"},
      {"\xE2\x80\xAA\xE2\x81\xA6\xE2\x81\xA9", "\\xe2\\x80\\xaa\\xe2\\x81\\xa6\\xe2\\x81\\xa9"},
      {"\xE2\x80\xA7\xE2\x80\xAF\xE2\x81\xA5", "\xE2\x80\xA7\xE2\x80\xAF\xE2\x81\xA5"},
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
      // Every name of a secret, in any letter case and with any separators between its words.
      {R"({"passwd":"s1","pwd":"s2","client_secret":"s3","token":"s4","apikey":"s5","user":"ann"})",
       R"({"passwd":"***","pwd":"***","client_secret":"***","token":"***","apikey":"***","user":"ann"})"},
      {R"({"X-API-Key":"s1","api_key":"s2","apiKey":"s3","refresh_TOKEN":"s4"})",
       R"({"X-API-Key":"***","api_key":"***","apiKey":"***","refresh_TOKEN":"***"})"},
      {"pwd=s1&secret=s2&access%5Ftoken=s3&name=ann", "pwd=***&secret=***&access%5Ftoken=***&name=ann"},
      {R"({"Authorization":"Bearer s1","author":"ann"})", R"({"Authorization":"***","author":"ann"})"},
      // Multipart form fields.
      {"--b\r\nContent-Disposition: form-data; name=\"user\"\r\n\r\nann\r\n--b\r\n"
       "Content-Disposition: form-data; name=\"password\"\r\n\r\ns3cret\r\n--b--\r\n",
       "--b\r\nContent-Disposition: form-data; name=\"user\"\r\n\r\nann\r\n--b\r\n"
       "Content-Disposition: form-data; name=\"password\"\r\n\r\n***\r\n--b--\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(redact_secrets(c.in), c.out) << c.in;
}

TEST(LogText, LongBodiesAreCutAfterTheirFirstKilobyte) {
  const std::string body = R"({"password":"s3cret","pad":")" + std::string(5000, 'x') + "\"}";
  const std::string logged = body_for_log(body);
  EXPECT_LT(logged.size(), 1100u);
  EXPECT_EQ(logged.find("s3cret"), std::string::npos);
  EXPECT_NE(logged.find("[cut: first 1024 of " + std::to_string(body.size()) + " bytes]"), std::string::npos);
  EXPECT_EQ(body_for_log("{\"a\":\n1}"), "{\"a\":\\n1}");
}

// Fields cut where an escape or a character begins, and marked with their full size; short ones whole.
TEST(LogText, LongFieldsAreCutAndMarked) {
  struct Case {
    std::string in;
    size_t limit;
    std::string out;
  } cases[] = {
      {"/qv/v1/zeb/gpio", 200, "/qv/v1/zeb/gpio"},
      {std::string(10, 'a'), 10, std::string(10, 'a')},
      {std::string(11, 'a'), 10, std::string(10, 'a') + "[cut from 11 bytes]"},
      {"abcdefg\n", 8, "abcdefg[cut from 8 bytes]"},                  // \n is not split
      {"abcde\xFF", 8, "abcde[cut from 6 bytes]"},                     // nor \xff
      {"abcdef\xE2\x82\xAC", 8, "abcdef[cut from 9 bytes]"},         // nor a character
      {"abc\xE2\x82\xAC" "defgh", 8, "abc\xE2\x82\xAC" "de[cut from 11 bytes]"},
  };
  for (const Case& c : cases) EXPECT_EQ(log_field(c.in, c.limit), c.out) << c.in;
  // A path of escapes costs the line no more than the limit, whatever its length.
  const std::string flood(1 << 20, '\xFF');
  const std::string logged = log_field(flood);
  EXPECT_LE(logged.size(), rzeb::kLoggedFieldBytes + 32);
  EXPECT_NE(logged.find("[cut from 1048576 bytes]"), std::string::npos);
}

}  // namespace
