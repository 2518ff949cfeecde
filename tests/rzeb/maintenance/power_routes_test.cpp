// SPDX-License-Identifier: MIT
// Power routes through the real server on a simulated board: the timer bodies they take and what a
// countdown ends with.
#include <gtest/gtest.h>

#include <string>

#include "maintenance_server.h"

namespace {

using rzebtest::MaintenanceServer;

class PowerRoutes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_ = new MaintenanceServer(); }
  static void TearDownTestSuite() { delete s_; }
  void SetUp() override { ASSERT_TRUE(s_->server.started()) << s_->server.output(); }
  static MaintenanceServer* s_;
};
MaintenanceServer* PowerRoutes::s_ = nullptr;

TEST_F(PowerRoutes, RefusedTimerBodiesStartNothing) {
  const std::string bodies[] = {
      R"({"timer":1})",
      R"({"timer":61})",
      R"({"timer":"10"})",
      R"({"timer":10.5})",
      R"({"timer":true})",
      R"({"timer":null})",
      R"({})",
      "",
      R"({"timer":10,"extra":1})",
      "timer=10",
  };
  for (const char* path : {"/qv/v1/zeb/power/reboot", "/qv/v1/zeb/power/off"}) {
    for (const std::string& body : bodies) {
      auto res = s_->post(path, body);
      ASSERT_TRUE(res) << body;
      EXPECT_EQ(res->status, 400) << path << " " << body;
      EXPECT_EQ(res->body, "") << body;
    }
  }
  EXPECT_EQ(s_->root.log().find("Warning! system will reboot"), std::string::npos);
}

// The longest delay is accepted; its countdown outlives this suite's server, which ends it early.
TEST_F(PowerRoutes, SixtySecondsIsTheLongestDelay) {
  auto res = s_->post("/qv/v1/zeb/power/off", R"({"timer":60})");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_TRUE(s_->wait_for_log("Warning! system will reboot after 60 seconds"));
}

TEST(PowerRoutesCountdown, TwoSecondsThenASimulatedRestart) {
  MaintenanceServer s;
  ASSERT_TRUE(s.server.started()) << s.server.output();
  const std::string boots = s.board.get("ec.boot_counter");
  ASSERT_EQ(s.post("/qv/v1/zeb/power/reboot", R"({"timer":1})")->status, 400);
  auto res = s.post("/qv/v1/zeb/power/reboot", R"({"timer":2})");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200) << "a refused body leaves no trace";
  ASSERT_TRUE(s.wait_for_log("simulated restart"));
  EXPECT_EQ(s.board.get("ec.boot_counter"), std::to_string(std::stoi(boots) + 1));
  EXPECT_EQ(s.board.get("power.restarts"), "1");
  EXPECT_EQ(s.board.get("power.offs"), "0");
  EXPECT_EQ(s.root.read("fw/fw.cfg"), ",,,,,,\n") << "the status file is rewritten as it was";
  // The server goes on serving after a simulated restart.
  EXPECT_EQ(s.server.get("/qv/v1/zeb/firmware", s.key)->status, 200);
}

}  // namespace
