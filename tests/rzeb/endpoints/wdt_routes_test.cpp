// SPDX-License-Identifier: MIT
// Watchdog routes and the keeper, observed in the simulated EC's watchdog (count in EC RAM 0x08 for
// seconds, 0x07 for minutes; control in 0x06).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "frame/library.h"
#include "support/rzeb_server.h"

namespace {

using namespace std::chrono_literals;
using rzebtest::BoardServer;
using rzebtest::RzebServer;
using rzebtest::SharedBoard;
using rzebtest::TempRoot;

class WdtRoutes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_ = new BoardServer("ZB-EC112A", 3); }
  static void TearDownTestSuite() { delete s_; }
  void SetUp() override { ASSERT_TRUE(s_->server.started()) << s_->server.output(); }
  void TearDown() override { stop_and_wait(); }

  static int post(const std::string& body) {
    auto res = s_->server.post("/qv/v1/zeb/wdt", body, s_->key);
    return res ? res->status : -1;
  }
  static std::string state() {
    auto res = s_->server.get("/qv/v1/zeb/wdt", s_->key);
    return res ? res->body : "<no answer>";
  }
  // Stops any keeper and waits until the route reports it gone.
  static void stop_and_wait() {
    EXPECT_EQ(post(R"({"enabled":false})"), 200);
    for (int i = 0; i < 100 && state() != R"({"enabled":false})"; ++i) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(state(), R"({"enabled":false})");
  }

  static const SharedBoard& board() { return s_->board; }

  static BoardServer* s_;
};
BoardServer* WdtRoutes::s_ = nullptr;

TEST_F(WdtRoutes, ArmReportsAndStops) {
  ASSERT_EQ(post(R"({"enabled":true,"timeout":30})"), 200);
  EXPECT_EQ(state(), R"({"timeout":"30","timeunit":"second","enabled":true})");
  EXPECT_TRUE(nlohmann::json::accept(state()));
  EXPECT_EQ(board().get("ec.wdt.armed"), "1");
  EXPECT_EQ(board().get("ec.ram.0x08"), "0x1F") << "the keeper configures T + 1";
  EXPECT_EQ(board().get("ec.ram.0x06"), "0x01") << "seconds";
  EXPECT_EQ(post(R"({"enabled":true,"timeout":10})"), 400) << "a keeper runs";

  stop_and_wait();
  EXPECT_EQ(board().get("ec.wdt.armed"), "0");
  EXPECT_EQ(post(R"({"enabled":true,"timeout":10})"), 200) << "a new keeper after the stop";
}

TEST_F(WdtRoutes, MinutesAndTheLargestTimeout) {
  ASSERT_EQ(post(R"({"enabled":true,"timeout":2,"timeunit":"minute"})"), 200);
  EXPECT_EQ(state(), R"({"timeout":"2","timeunit":"minute","enabled":true})");
  EXPECT_EQ(board().get("ec.ram.0x07"), "0x03");
  EXPECT_EQ(board().get("ec.ram.0x06"), "0x03") << "minutes";
  stop_and_wait();

  ASSERT_EQ(post(R"({"enabled":true,"timeout":255})"), 200);
  EXPECT_EQ(board().get("ec.ram.0x08"), "0xFF") << "255 + 1 does not fit: 255";
}

// With T = 1 the hardware time-out is 2 s; the keeper re-arms every half second, so the board is
// never reset while it runs, and is once it stops re-arming without a disable.
TEST_F(WdtRoutes, KeeperReArmsBeforeTheWatchdogRunsOut) {
  const int resets_before = std::stoi(board().get("ec.wdt.resets"));
  ASSERT_EQ(post(R"({"enabled":true,"timeout":1})"), 200);
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(std::stoi(board().get("ec.wdt.resets")), resets_before);
  EXPECT_EQ(board().get("ec.wdt.armed"), "1");
  EXPECT_GT(std::stoi(board().get("ec.wdt.remaining_ms")), 500);
}

TEST_F(WdtRoutes, RefusedBodies) {
  for (const char* body :
       {R"({"enabled":true})", R"({"timeout":30})", R"({"enabled":true,"timeout":0})",
        R"({"enabled":true,"timeout":256})", R"({"enabled":"yes"})",
        R"({"enabled":true,"timeout":30,"timeout":40})", R"({"enabled":true,"timeout":30.5})",
        R"({"enabled":true,"timeout":30,"timeunit":"hour"})", R"({"enabled":true,"x":1})",
        R"([{"enabled":false}])", R"({"enabled":null})", R"({"enabled":true,"timeout":30)", "", "enabled",
        // Each value must have the type of its own member.
        R"({"enabled":true,"timeout":true})", R"({"enabled":true,"timeout":"30"})",
        R"({"enabled":true,"timeunit":"second","timeout":"minute"})", R"({"timeout":30,"enabled":5})",
        R"({"timeout":30,"enabled":"false"})", R"({"enabled":true,"timeout":30,"timeunit":1})",
        R"({"enabled":true,"timeunit":true,"timeout":30})"}) {
    EXPECT_EQ(post(body), 400) << body;
  }
  EXPECT_EQ(state(), R"({"enabled":false})");
  EXPECT_EQ(post(R"({"enabled":false,"timeout":5,"timeunit":"minute"})"), 200);
}

// Stopping re-initialises the library while GPIO reads run on other requests: none of them may see the
// library half re-initialised.
TEST_F(WdtRoutes, ConcurrentStopsAndGpioReads) {
  std::atomic<bool> done{false};
  std::atomic<int> failures{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&] {
      auto client = s_->server.client();
      while (!done.load()) {
        auto res = client->Get("/qv/v1/zeb/gpio/1", {{"X-API-Key", s_->key}});
        if (!res || res->status != 200) failures.fetch_add(1);
      }
    });
  }
  auto stopper = s_->server.client();
  for (int i = 0; i < 150; ++i) {
    auto res =
        stopper->Post("/qv/v1/zeb/wdt", {{"X-API-Key", s_->key}}, R"({"enabled":false})", "text/plain");
    EXPECT_TRUE(res && res->status == 200);
  }
  done.store(true);
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST(WdtRoutesBoards, RefusedConfigurationAnswersAtOnce) {
  TempRoot root;
  root.add_user("rw", "pw", 3);
  // The chipset watchdog counts 20 bits of ticks: the keeper's 18 minutes (17 + 1) do not fit, so its
  // configuration is refused before the first trigger.
  RzebServer server(root, rzebtest::on_board("CPX-N055A"));
  ASSERT_TRUE(server.started()) << server.output();
  const std::string key = server.login("rw", "pw");
  const auto start = std::chrono::steady_clock::now();
  auto res = server.post("/qv/v1/zeb/wdt", R"({"enabled":true,"timeout":17,"timeunit":"minute"})", key);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 500);
  EXPECT_EQ(res->body, R"({"path":"/wdt","code":1,"message":"UNKNOWN_ERROR"})");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 50s)
      << "answered from the keeper's result, not the 100 s wait";
  EXPECT_EQ(server.get("/qv/v1/zeb/wdt", key)->body, R"({"enabled":false})");
  EXPECT_NE(root.log().find("WDT setting error, error code: 7"), std::string::npos) << root.log();
}

// A clean stop of the server (systemctl stop or restart, Ctrl-C) disarms the watchdog its keeper kept, so
// that it does not reset the board; a crash or a kill leaves it armed, so that it still protects the board.
class WdtServerStop : public ::testing::Test {
 protected:
  // A server on its own shared board whose keeper re-arms a 2-second watchdog.
  void start_keeper() {
    root_.add_user("rw", "pw", 3);
    server_ = std::make_unique<RzebServer>(root_, board_.options());
    ASSERT_TRUE(server_->started()) << server_->output();
    auto res = server_->post("/qv/v1/zeb/wdt", R"({"enabled":true,"timeout":1})", server_->login("rw", "pw"));
    ASSERT_TRUE(res && res->status == 200);
    ASSERT_EQ(board_.get("ec.wdt.armed"), "1");
    resets_before_ = std::stoi(board_.get("ec.wdt.resets"));
  }

  TempRoot root_;
  SharedBoard board_{root_, "ZB-EC112A"};
  std::unique_ptr<RzebServer> server_;
  int resets_before_ = 0;
};

TEST_F(WdtServerStop, SigtermDisarms) {
  start_keeper();
  server_->stop(SIGTERM);
  EXPECT_EQ(board_.get("ec.wdt.armed"), "0");
  EXPECT_EQ(std::stoi(board_.get("ec.wdt.resets")), resets_before_);
  EXPECT_NE(root_.log().find("Stopping on SIGTERM: the watchdog the server kept is disarmed"),
            std::string::npos)
      << root_.log();
}

TEST_F(WdtServerStop, SigintDisarms) {
  start_keeper();
  server_->stop(SIGINT);
  EXPECT_EQ(board_.get("ec.wdt.armed"), "0");
  EXPECT_NE(root_.log().find("Stopping on SIGINT: the watchdog the server kept is disarmed"),
            std::string::npos)
      << root_.log();
}

TEST_F(WdtServerStop, SigkillLeavesItArmedAndItResetsTheBoard) {
  start_keeper();
  server_->stop(SIGKILL);
  EXPECT_EQ(board_.get("ec.wdt.armed"), "1");
  // Nobody re-arms it any more: it runs out (2 s) and resets the board.
  for (int i = 0; i < 100 && board_.get("ec.wdt.armed") == "1"; ++i) std::this_thread::sleep_for(100ms);
  EXPECT_EQ(std::stoi(board_.get("ec.wdt.resets")), resets_before_ + 1);
}

// Without a keeper the server leaves alone a watchdog that another program armed.
TEST_F(WdtServerStop, SigtermLeavesAWatchdogItDidNotKeep) {
  root_.add_user("rw", "pw", 3);
  server_ = std::make_unique<RzebServer>(root_, board_.options());
  ASSERT_TRUE(server_->started()) << server_->output();
  // The other program: a child that arms the watchdog for a minute on the same board and ends.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("ZEBAPI_SIM", "ZB-EC112A", 1);
    setenv("ZEBAPI_SIM_STATE", (root_.base() + "/board.state").c_str(), 1);
    setenv("ZEBAPI_LOCK_DIR", root_.base().c_str(), 1);
    _exit(ZEB_API_Init() == NOERROR && ZEB_WDT_SetConfig(0, 60) == NOERROR && ZEB_WDT_Trigger() == NOERROR
              ? 0
              : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(board_.get("ec.wdt.armed"), "1");
  server_->stop(SIGTERM);
  EXPECT_EQ(board_.get("ec.wdt.armed"), "1");
  EXPECT_EQ(root_.log().find("disarmed"), std::string::npos) << root_.log();
}

}  // namespace
