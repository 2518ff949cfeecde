// SPDX-License-Identifier: MIT
// The gate every request passes: who may use which method where, with authentication on and off.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/rzeb_server.h"

namespace {

using rzebtest::RzebServer;
using rzebtest::TempRoot;

// Users of every permission level, logged in once per suite.
class GateTest : public ::testing::Test {
 protected:
  // One server serves the whole suite, and the number in each name is also that user's permission
  // level: user3 has level 3. The users are in place before the server starts. If it does not
  // start, the logins are skipped and SetUp fails every test with the server's output.
  static void SetUpTestSuite() {
    root_ = new TempRoot;
    for (int level = 0; level <= 4; ++level) root_->add_user("user" + std::to_string(level), "pw", level);
    server_ = new RzebServer(*root_);
    if (!server_->started()) return;
    for (int level = 0; level <= 4; ++level)
      keys_[level] = server_->login("user" + std::to_string(level), "pw");
  }
  // The server goes first, because it was started on the root and must not outlive it.
  static void TearDownTestSuite() {
    delete server_;
    delete root_;
  }
  void SetUp() override { ASSERT_TRUE(server_->started()) << server_->output(); }

  // Checked on refusals as well as successes: without the allowed origin a browser would hide even
  // a 401 from the page that asked.
  static void expect_cors(const httplib::Result& res, const std::string& what) {
    ASSERT_TRUE(res) << what;
    EXPECT_EQ(res->get_header_value("Access-Control-Allow-Origin"), "*") << what;
    EXPECT_EQ(res->get_header_value("Access-Control-Allow-Methods"), "GET, POST, PUT, OPTIONS") << what;
    EXPECT_EQ(res->get_header_value("Access-Control-Allow-Headers"), "Origin, Content-Type, X-API-Key")
        << what;
  }
  // Compares the exact body, so it does not suit HEAD, whose answer has none.
  static void expect_unauthorized(const httplib::Result& res, const std::string& what) {
    expect_cors(res, what);
    EXPECT_EQ(res->status, 401) << what;
    EXPECT_EQ(res->body, "Unauthorized") << what;
    EXPECT_EQ(res->get_header_value("WWW-Authenticate"), "Bearer realm=\"my_realm\"") << what;
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/plain") << what;
  }

  static TempRoot* root_;
  static RzebServer* server_;
  // Indexed by permission level, 0 to 4.
  static std::string keys_[5];
};
TempRoot* GateTest::root_ = nullptr;
RzebServer* GateTest::server_ = nullptr;
std::string GateTest::keys_[5];

// The version route answers GET; POST and PUT reach no route, so a request the gate lets through gets
// 200 for GET and the HTTP library's 404 otherwise.
TEST_F(GateTest, PermissionLevelsByMethod) {
  const std::string kPath = "/qv/v1/zeb/api/version";
  struct Row {
    const char* caller;  // "none" sends no key, "forged" a key nobody holds, "0".."4" a user's key
    // 401 means the gate refused, 404 that it let the request through and no route took it. Row
    // "2" reads 401, 404, 401, 200: that level may POST but neither GET nor PUT.
    int get, post, put, options;
  } matrix[] = {
      {"none", 401, 401, 401, 200}, {"forged", 401, 401, 401, 200}, {"0", 401, 401, 401, 200},
      {"1", 200, 401, 401, 200},    {"2", 401, 404, 401, 200},      {"3", 200, 404, 401, 200},
      {"4", 200, 404, 404, 200},
  };
  // As long as a real key, so it is refused for being unknown and not for its length.
  const std::string forged(344, 'A');
  for (const Row& row : matrix) {
    const std::string who = row.caller;
    // The two words are sorted out first because stoi would throw on them; what remains is a
    // digit.
    const std::string key = who == "none" ? "" : who == "forged" ? forged : keys_[std::stoi(who)];
    // With an empty key a level's row would repeat the "none" row, and level 0, which expects the
    // same answers, would pass without its key being tried.
    ASSERT_TRUE(who == "none" || !key.empty()) << who;
    // HEAD answers as GET does: it is a GET without the body.
    const std::pair<std::string, int> methods[] = {{"GET", row.get},
                                                   {"HEAD", row.get},
                                                   {"POST", row.post},
                                                   {"PUT", row.put},
                                                   {"OPTIONS", row.options}};
    for (const auto& [method, expected] : methods) {
      const std::string what = who + " " + method;
      const bool bodiless = method == "GET" || method == "HEAD";
      auto res = server_->request(method, kPath, key, bodiless ? "" : "{}");
      expect_cors(res, what);
      EXPECT_EQ(res->status, expected) << what;
      // HEAD is left out because the helper expects the text "Unauthorized" as the body.
      if (expected == 401 && method != "HEAD") expect_unauthorized(res, what);
    }
  }
}

TEST_F(GateTest, PermissionRoutesAreForAdminsOnly) {
  // Levels 1 and 3 may GET the version route, so their refusal here comes from the path and not
  // from the method.
  for (int level = 0; level <= 3; ++level)
    expect_unauthorized(server_->get("/qv/v1/zeb/api/permission", keys_[level]),
                        "level " + std::to_string(level));
  EXPECT_EQ(server_->get("/qv/v1/zeb/api/permission", keys_[4])->status, 200);
  // Any path that continues the prefix counts, with or without a slash.
  expect_unauthorized(server_->post("/qv/v1/zeb/api/permissionX", "", keys_[3]), "prefix");
  // The 404 shows that the admin got past the gate, where level 3 was stopped with 401 on the same
  // path.
  EXPECT_EQ(server_->post("/qv/v1/zeb/api/permissionX", "", keys_[4])->status, 404);
}

TEST_F(GateTest, OpenPathsNeedNoKey) {
  struct Case {
    std::string method, path;
    int status;
  } cases[] = {
      {"GET", rzebtest::kScanPath, 200},
      {"POST", "/qv/v1/zeb/api/login", 400},  // reaches the handler, which finds no body
      {"POST", "/qv/v1/zeb/api/logout", 204},
      {"GET", "/index.html", 200},
      {"GET", "/index.yaml", 200},
      {"GET", "/swagger-ui/index.html", 200},
      {"OPTIONS", "/qv/v1/zeb/board", 200},
      {"OPTIONS", "/anything/at/all", 200},
  };
  // No key is passed, so a status other than 401 shows that the gate left the path open.
  for (const Case& c : cases) {
    auto res = server_->request(c.method, c.path);
    expect_cors(res, c.path);
    EXPECT_EQ(res->status, c.status) << c.method << " " << c.path;
  }
  // Neighbours of open paths stay closed: "/" although "/index.html" is open, and a scan path with
  // another number. A path that leads nowhere gives 401 too, so a caller without a key cannot tell
  // it from a real one.
  const char* closed[] = {"/", "/notes.txt", "/qv/v1/zeb/board", "/qv/v1/scan/123456", "/qv/v1/zeb/nothing"};
  for (const char* path : closed) expect_unauthorized(server_->get(path), path);
  // The documentation behind the key is served to callers with one.
  EXPECT_EQ(server_->get("/notes.txt", keys_[1])->body, "not open to all\n");
  // The same path gave 401 without a key, so the gate decides before the route is looked up.
  EXPECT_EQ(server_->get("/qv/v1/scan/123456", keys_[4])->status, 404);
}

TEST_F(GateTest, RefusalsAreLoggedWithoutSecrets) {
  server_->post("/qv/v1/zeb/api/login", R"({"username":"user1","password":"wrong-password-123"})");
  // A level 1 key may not POST, so this body is refused with the password still in it.
  server_->post("/qv/v1/zeb/api/permission/add",
                R"({"username":"x","password":"secret-456","permission":[]})", keys_[1]);
  server_->post("/qv/v1/zeb/api/version", "{\"visible\":1}", keys_[4]);
  // Read after all three requests. Both 401 lines must say "No Request Body" although a body was
  // sent, which keeps the passwords out, while the 404 line quotes its body.
  const std::string log = root_->log();
  EXPECT_NE(log.find("[error] Error in URI: /qv/v1/zeb/api/login: 401 | No Request Body"), std::string::npos)
      << log;
  EXPECT_NE(log.find("[error] Error in URI: /qv/v1/zeb/api/permission/add: 401 | No Request Body"),
            std::string::npos);
  EXPECT_NE(log.find("[error] Error in URI: /qv/v1/zeb/api/version: 404 | Request Body: \n\t{\"visible\":1}"),
            std::string::npos);
  EXPECT_EQ(log.find("wrong-password-123"), std::string::npos);
  EXPECT_EQ(log.find("secret-456"), std::string::npos);
  for (const std::string& key : keys_) EXPECT_EQ(log.find(key), std::string::npos);
}

// Without authentication the gate answers login, logout and "off" itself, refuses the account routes,
// and lets "on" through to switch authentication back on.
TEST(GateWithoutAuth, AnswersAndRefusesAsTheModeSays) {
  // Uses its own root and server, because switching authentication changes the mode for every
  // caller and would upset tests that share one.
  TempRoot root;
  root.add_user("admin", "pw", 4);
  RzebServer server(root, rzebtest::without_auth());
  ASSERT_TRUE(server.started()) << server.output();

  struct Case {
    std::string method, path, body;
    int status;
    std::string answer;
  } cases[] = {
      {"GET", "/qv/v1/zeb/board", "", 200, ""},
      {"GET", "/", "", 200, ""},
      {"PUT", "/qv/v1/zeb/board", "{}", 404, ""},
      {"POST", "/qv/v1/zeb/api/login", R"({"username":"admin","password":"pw"})", 200, ""},
      {"POST", "/qv/v1/zeb/api/logout", "", 200, ""},
      {"POST", "/qv/v1/zeb/api/permission/off", "", 200, ""},
      {"GET", "/qv/v1/zeb/api/permission", "", 401, "Unauthorized"},
      {"POST", "/qv/v1/zeb/api/permission/add", R"({"username":"x","password":"y","permission":[]})", 401,
       "Unauthorized"},
  };
  for (const Case& c : cases) {
    auto res = server.request(c.method, c.path, "", c.body);
    ASSERT_TRUE(res) << c.path;
    EXPECT_EQ(res->status, c.status) << c.method << " " << c.path;
    // An empty answer means two things: for "/api/" paths the body must really be empty, so login
    // hands out no key, while for the board and "/" the body is simply not compared.
    if (!c.answer.empty() || c.path.find("/api/") != std::string::npos) {
      EXPECT_EQ(res->body, c.answer) << c.path;
    }
  }
  EXPECT_NE(root.log().find("[warning] /qv/v1/zeb/api/permission: 401"), std::string::npos);

  // Sent without a key, which works only while authentication is off. Everything below depends on
  // the switch, so a failure ends the test here.
  ASSERT_EQ(server.post("/qv/v1/zeb/api/permission/on", "")->status, 200);
  // The table got 200 for this same request, so the change applies at once, without a restart.
  EXPECT_EQ(server.get("/qv/v1/zeb/board")->status, 401);
  const std::string key = server.login("admin", "pw");
  // The account added before the start still works, though the server began without
  // authentication.
  EXPECT_EQ(key.size(), 344u);
  EXPECT_EQ(server.get("/qv/v1/zeb/board", key)->status, 200);
  // ... and an admin can switch it off again for everyone.
  ASSERT_EQ(server.post("/qv/v1/zeb/api/permission/off", "", key)->status, 200);
  // No key is sent: access is open again even to callers who never logged in.
  EXPECT_EQ(server.get("/qv/v1/zeb/board")->status, 200);
}

}  // namespace
