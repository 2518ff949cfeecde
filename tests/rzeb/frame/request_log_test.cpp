// SPDX-License-Identifier: MIT
// What the server's log keeps of requests: no passwords, no forged lines, no megabytes, and a file
// other local users cannot read.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/rzeb_server.h"

namespace {

using rzebtest::RzebServer;
using rzebtest::TempRoot;

class RequestLog : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new TempRoot;
    root_->add_user("writer", "pw", 3);
    server_ = new RzebServer(*root_);
    if (server_->started()) key_ = server_->login("writer", "pw");
  }
  static void TearDownTestSuite() {
    delete server_;
    delete root_;
  }
  void SetUp() override { ASSERT_TRUE(server_->started()) << server_->output(); }

  static TempRoot* root_;
  static RzebServer* server_;
  static std::string key_;
};
TempRoot* RequestLog::root_ = nullptr;
RzebServer* RequestLog::server_ = nullptr;
std::string RequestLog::key_;

// A login posted to a mistyped path passes the gate with a key, gets 404, and is logged with its body.
TEST_F(RequestLog, PasswordsOfMistypedLoginsNeverReachTheLog) {
  for (const char* path : {"/qv/v1/zeb/api/login/", "/qv/v1/zeb/api//login", "/qv/v1/zeb/api/Login"}) {
    auto res = server_->post(path, R"({"username":"admin","password":"hunter2-very-secret"})", key_);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 404) << path;
  }
  const std::string log = root_->log();
  EXPECT_EQ(log.find("hunter2"), std::string::npos) << log;
  EXPECT_NE(log.find(R"("password":"***")"), std::string::npos) << log;
}

TEST_F(RequestLog, BodiesAreCutAtAKilobyte) {
  const std::string body = "{\"pad\":\"" + std::string(12000, 'y') + "\"}";
  ASSERT_EQ(server_->post("/qv/v1/zeb/nothing", body, key_)->status, 404);
  const std::string log = root_->log();
  EXPECT_EQ(log.find(std::string(1100, 'y')), std::string::npos);
  EXPECT_NE(log.find("[cut: first 1024 of " + std::to_string(body.size()) + " bytes]"), std::string::npos)
      << log;
}

TEST_F(RequestLog, RequestTextCannotForgeLinesOrReachTheTerminal) {
  ASSERT_EQ(server_->get("/qv/v1/zeb/x%0A%5B2026%5D%20forged%1B%5B2J")->status, 401);
  const std::string log = root_->log();
  EXPECT_EQ(log.find("\n[2026] forged"), std::string::npos) << log;
  EXPECT_EQ(log.find('\x1b'), std::string::npos);
  EXPECT_NE(log.find("/qv/v1/zeb/x\\n[2026] forged\\x1b[2J: 401"), std::string::npos) << log;
  EXPECT_EQ(server_->output().find('\x1b' + std::string("[2J")), std::string::npos);
}

TEST_F(RequestLog, TheLogFileIsNotWorldReadable) {
  struct stat st {};
  ASSERT_EQ(::stat(root_->path("logs/rzeblog.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

}  // namespace
