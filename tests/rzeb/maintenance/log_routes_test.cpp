// SPDX-License-Identifier: MIT
// Log download through the real server.
#include <gtest/gtest.h>

#include <string>

#include "support/rzeb_server.h"

namespace {

// Asks a running server for its logs over HTTP and checks status, type and exact bytes. The
// LogRoutes tests share one server, built once for the suite, so a file written by one test stays
// for the next. The permission test builds its own server with permission 2 instead of 1, and
// there the user's key is refused just as a request without a key is.
class LogRoutes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_ = new rzebtest::BoardServer("ZB-EC005A", 1); }
  static void TearDownTestSuite() { delete s_; }
  void SetUp() override { ASSERT_TRUE(s_->server.started()) << s_->server.output(); }
  static rzebtest::BoardServer* s_;
};
rzebtest::BoardServer* LogRoutes::s_ = nullptr;

TEST_F(LogRoutes, CurrentLogAsPlainText) {
  auto res = s_->server.get("/qv/v1/zeb/log/0", s_->key);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/plain");
  EXPECT_NE(res->body.find("The server started at port " + std::to_string(s_->server.port())),
            std::string::npos);
}

TEST_F(LogRoutes, RotatedFilesByIndex) {
  auto missing = s_->server.get("/qv/v1/zeb/log/4", s_->key);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->body, "Log file not found");

  // The length is passed because the text holds a zero byte: 5 + 1 + 5 + 1 = 12. Without it the
  // string would end after "older".
  s_->root.write("logs/rzeblog.4.log", std::string("older\0lines\n", 12));
  auto res = s_->server.get("/qv/v1/zeb/log/4", s_->key);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, std::string("older\0lines\n", 12));

  s_->root.write("logs/rzeblog.5.log/inside", "a folder is no log file");
  EXPECT_EQ(s_->server.get("/qv/v1/zeb/log/5", s_->key)->body, "Log file not found");
}

TEST_F(LogRoutes, OnlyOneDigitMatches) {
  for (const char* path : {"/qv/v1/zeb/log/10", "/qv/v1/zeb/log/a", "/qv/v1/zeb/log/"}) {
    auto res = s_->server.get(path, s_->key);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 404) << path;
    // A different body shows that the path was not taken as the index of an absent file.
    EXPECT_NE(res->body, "Log file not found") << path;
  }
}

TEST(LogRoutesPermission, NeedsReadPermission) {
  rzebtest::BoardServer writer("ZB-EC005A", 2);
  ASSERT_TRUE(writer.server.started());
  EXPECT_EQ(writer.server.get("/qv/v1/zeb/log/0", writer.key)->status, 401);
  EXPECT_EQ(writer.server.get("/qv/v1/zeb/log/0")->status, 401);
}

}  // namespace
