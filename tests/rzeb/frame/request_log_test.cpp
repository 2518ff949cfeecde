// SPDX-License-Identifier: MIT
// What the server's log keeps of requests: no passwords, no forged lines, no megabytes, and a file
// other local users cannot read.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/raw_client.h"
#include "support/rzeb_server.h"
#include "util/log_budget.h"

namespace {

using rzebtest::RawClient;
using rzebtest::RzebServer;
using rzebtest::TempRoot;

const std::string kForged = "[2099-01-01 00:00:00.000] [RZEB] [critical] FORGED";

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A request as sent from a loopback address of the test's choice; false when it got no answer.
bool send_from(int port, const char* from, const std::string& request) {
  RawClient client(port, from);
  return client.connected() && client.send(request) && client.receive().rfind("HTTP/1.1 ", 0) == 0;
}

std::string post_request(const std::string& path, const std::string& body) {
  return "POST " + path +
         " HTTP/1.1\r\nHost: board\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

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

// A body the log keeps goes on a line of its own, indented; what the client wrote never begins a line.
TEST_F(RequestLog, NoClientTextBeginsALine) {
  ASSERT_EQ(server_->post("/qv/v1/zeb/api/logout", kForged)->status, 204);
  ASSERT_EQ(server_->post("/qv/v1/zeb/nothing", kForged, key_)->status, 404);
  ASSERT_EQ(server_->post("/qv/v1/zeb/nothing", "x\n" + kForged + "\r\n" + kForged, key_)->status, 404);
  const std::string log = root_->log();
  for (const std::string& line : lines_of(log)) EXPECT_NE(line.rfind("[2099", 0), 0u) << log;
  EXPECT_NE(log.find("| Request Body: \n\t" + kForged), std::string::npos) << log;
}

// Requests that need no key can be sent by anybody: their bodies are never written out, whoever sends
// them, and passwords least of all.
TEST_F(RequestLog, BodiesOfRoutesThatNeedNoKeyAreNeverLogged) {
  struct Case {
    std::string method, path, key;
    int status;
  } cases[] = {
      {"POST", "/qv/v1/zeb/api/logout", "", 204},    {"POST", "/qv/v1/zeb/api/logout", key_, 204},
      {"POST", "/qv/v1/scan/804173", "", 404},       {"POST", "/index.html", "", 404},
      {"POST", "/swagger-ui/index.html", key_, 404}, {"POST", "/qv/v1/zeb/board", "", 401},
  };
  for (const Case& c : cases) {
    auto res = server_->request(c.method, c.path, c.key, "username=admin&password=hunter2&marker=body-seen");
    ASSERT_TRUE(res) << c.path;
    EXPECT_EQ(res->status, c.status) << c.path;
  }
  const std::string log = root_->log();
  EXPECT_EQ(log.find("body-seen"), std::string::npos) << log;
  EXPECT_EQ(log.find("hunter2"), std::string::npos) << log;
  EXPECT_NE(log.find("Error in URI: /qv/v1/zeb/api/logout: 204 | No Request Body"), std::string::npos) << log;
}

// A body that is logged loses every password value, whatever its JSON type or the body's encoding.
TEST_F(RequestLog, PasswordsInEveryEncodingAreRedacted) {
  const std::string bodies[] = {
      "username=admin&password=form-secret-1",
      R"({"username":"admin","password":["x","array-secret-2"]})",
      R"({"user":{"password":{"old":"a","new":"nested-secret-3"}}})",
      "--b\r\nContent-Disposition: form-data; name=\"password\"\r\n\r\nmultipart-secret-4\r\n--b--\r\n",
  };
  for (const std::string& body : bodies)
    ASSERT_EQ(server_->post("/qv/v1/zeb/nothing", body, key_)->status, 404);
  const std::string log = root_->log();
  for (const char* secret : {"form-secret-1", "array-secret-2", "nested-secret-3", "multipart-secret-4"})
    EXPECT_EQ(log.find(secret), std::string::npos) << secret << "\n" << log;
  EXPECT_NE(log.find("username=admin&password=***"), std::string::npos) << log;
}

TEST_F(RequestLog, TheLogFileIsNotWorldReadable) {
  struct stat st {};
  ASSERT_EQ(::stat(root_->path("logs/rzeblog.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// A server whose log holds the warning about ten failed logins from 127.0.0.9, before a flood.
class RequestLogFlood : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.started()) << server.output();
    const std::string failed_login =
        post_request("/qv/v1/zeb/api/login", R"({"username":"admin","password":"x"})");
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(send_from(server.port(), "127.0.0.9", failed_login));
  }
  struct RootWithAdmin : TempRoot {
    RootWithAdmin() { add_user("admin", "secret", 4); }
  };
  RootWithAdmin root;
  RzebServer server{root};
};

// A client without a key can cause a few lines a second, then one line that counts what was dropped:
// it cannot rotate the log away, and other clients' lines and the warnings that matter stay.
TEST_F(RequestLogFlood, KeylessRequestsCannotFloodTheLog) {

  const std::string logout = post_request("/qv/v1/zeb/api/logout", std::string(1000, 'f'));
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(send_from(server.port(), "127.0.0.7", logout)) << i;
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
  ASSERT_TRUE(send_from(server.port(), "127.0.0.8",
                        "GET /qv/v1/zeb/board HTTP/1.1\r\nHost: b\r\nConnection: close\r\n\r\n"));

  std::string log = root.log();
  const std::string flood_line = "Error in URI: /qv/v1/zeb/api/logout: 204 | No Request Body";
  const size_t flood_lines = count_of(log, flood_line);
  EXPECT_GE(flood_lines, 1u);
  EXPECT_LE(flood_lines * flood_line.size(),
            rzeb::LogBudget::Limits{}.address_bytes * (static_cast<size_t>(seconds.count()) + 2))
      << flood_lines << " lines over " << seconds.count() << " s";
  EXPECT_NE(log.find("Error in URI: /qv/v1/zeb/board: 401"), std::string::npos) << "another address is heard";
  EXPECT_NE(log.find("10 failed logins from 127.0.0.9"), std::string::npos);

  // Once its second is over, the flood is summed up in one line.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  ASSERT_TRUE(send_from(server.port(), "127.0.0.8",
                        "GET /qv/v1/zeb/board HTTP/1.1\r\nHost: b\r\nConnection: close\r\n\r\n"));
  log = root.log();
  EXPECT_NE(log.find("log lines (") , std::string::npos) << log;
  EXPECT_NE(log.find("bytes) about requests without a key from 127.0.0.7:"), std::string::npos) << log;
  EXPECT_LT(log.size(), 32u * 1024) << "300 requests of a kilobyte each";
}

// Keyless requests from as many addresses as a loopback /8 gives, each with a path of a few kilobytes
// that escapes to four times its size: the log grows by less than its byte budget, and the warning about
// the failed logins before the flood stays, in the log and in the security file no flood reaches.
TEST_F(RequestLogFlood, ManyAddressesWriteLessThanTheBudgetAndTheWarningStays) {
  const std::string warning = "Security: 10 failed logins from 127.0.0.9";
  ASSERT_NE(root.log().find(warning), std::string::npos) << root.log();

  std::string path = "/qv/v1/zeb/";
  for (int i = 0; i < 1500; ++i) path += "%FF";
  const std::string request = "GET " + path + " HTTP/1.1\r\nHost: b\r\nConnection: close\r\n\r\n";
  const size_t before = root.log().size();
  const auto start = std::chrono::steady_clock::now();
  constexpr int kAddresses = 1900;
  int answered = 0;
  for (int a = 0; a < kAddresses; ++a) {
    const std::string from = "127.1." + std::to_string(a / 200) + "." + std::to_string(a % 200 + 1);
    answered += send_from(server.port(), from.c_str(), request);
  }
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
  EXPECT_EQ(answered, kAddresses);

  const std::string log = root.log();
  const size_t budget = rzeb::LogBudget::Limits{}.bytes * (static_cast<size_t>(seconds.count()) + 2);
  EXPECT_LE(log.size() - before, budget) << seconds.count() << " s";
  EXPECT_GE(count_of(log, "Error in URI: /qv/v1/zeb/\\xff"), 1u) << "the budget is used";
  EXPECT_NE(log.find("\\xff[cut from "), std::string::npos) << "long paths are cut and marked";
  EXPECT_NE(log.find(warning), std::string::npos);
  const std::string security = root.read("logs/rzebsecurity.log");
  EXPECT_NE(security.find(warning), std::string::npos) << security;
  EXPECT_EQ(security.find("Error in URI"), std::string::npos) << "no request line reaches it";
}

}  // namespace
