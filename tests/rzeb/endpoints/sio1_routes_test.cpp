// SPDX-License-Identifier: MIT
// The existing GPIO, watchdog and hardware-monitor routes on a type-1 Super I/O board.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "support/rzeb_server.h"

namespace {

using namespace std::chrono_literals;
using rzebtest::BoardServer;

// Checks that the GPIO, sensor and watchdog routes reach the simulated chip, by comparing HTTP
// answers with values set or read directly on the board under "sio1." keys. One server and board
// serve the whole suite, so pin states, sensor values and the reset count outlive a test. The
// helpers turn a missing answer into status -1, which fails the comparison instead of
// dereferencing an empty result.
class Sio1Routes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_ = new BoardServer("TRX-Q038A", 3); }
  static void TearDownTestSuite() { delete s_; }
  void SetUp() override { ASSERT_TRUE(s_->server.started()) << s_->server.output(); }

  static std::pair<int, std::string> get(const std::string& path) {
    auto res = s_->server.get(path, s_->key);
    return res ? std::pair{res->status, res->body} : std::pair{-1, std::string()};
  }
  static int post(const std::string& path, const std::string& body) {
    auto res = s_->server.post(path, body, s_->key);
    return res ? res->status : -1;
  }

  static BoardServer* s_;
};

BoardServer* Sio1Routes::s_ = nullptr;

TEST_F(Sio1Routes, GpioPinRoundTrips) {
  ASSERT_EQ(post("/qv/v1/zeb/gpio/1", R"({"pins":[{"pinnum":3,"direction":"out","value":1}]})"), 200);
  EXPECT_EQ(get("/qv/v1/zeb/gpio/1/3"), (std::pair{200, std::string(R"({"direction":"out","value":1})")}));
  ASSERT_EQ(post("/qv/v1/zeb/gpio/1", R"({"pins":[{"pinnum":3,"direction":"out","value":0}]})"), 200);
  EXPECT_EQ(get("/qv/v1/zeb/gpio/1/3").second, R"({"direction":"out","value":0})");

  ASSERT_EQ(post("/qv/v1/zeb/gpio/1", R"({"pins":[{"pinnum":1,"direction":"in"}]})"), 200);
  // The level is set from the board's side, so the GET has to read the input and cannot just
  // repeat a value posted earlier. The group check compares the whole byte: 1 shifted left by 4 is
  // 0x10, with the other bits clear.
  ASSERT_TRUE(s_->board.set("sio1.gpio.input.1", "0x01"));
  EXPECT_EQ(get("/qv/v1/zeb/gpio/1/1").second, R"({"direction":"in","value":1})");
  EXPECT_EQ(s_->board.get("sio1.gpio.group.2"), "0x10");  // pin 1 of the set is bit 4 of group 2
  ASSERT_TRUE(s_->board.set("sio1.gpio.input.1", "0x00"));
  EXPECT_EQ(get("/qv/v1/zeb/gpio/1/1").second, R"({"direction":"in","value":0})");
}

TEST_F(Sio1Routes, SensorsReadTheChip) {
  ASSERT_TRUE(s_->board.set("sio1.voltage.4", "12.0"));
  const auto [status, body] = get("/qv/v1/zeb/hwm/voltage/12v");
  ASSERT_EQ(status, 200) << body;
  // Parsed and compared within 0.1 V, so 11.95 would pass, while the temperature below must match
  // as text.
  EXPECT_NEAR(nlohmann::json::parse(body)["voltage"].get<double>(), 12.0, 0.1);
  ASSERT_TRUE(s_->board.set("sio1.temp.sys", "36"));
  EXPECT_EQ(get("/qv/v1/zeb/hwm/temperature/system"),
            (std::pair{200, std::string(R"({"temperature":36.00})")}));
}

// With T = 1 the hardware time-out is 2 s and the keeper re-arms continuously: the chip never runs out.
TEST_F(Sio1Routes, KeeperKeepsTheChipsWatchdogFromRunningOut) {
  // The count is compared with its starting value because the board is shared.
  const int resets_before = std::stoi(s_->board.get("sio1.wdt.resets"));
  ASSERT_EQ(post("/qv/v1/zeb/wdt", R"({"enabled":true,"timeout":1})"), 200);
  // Three seconds outlast the 2 s time-out, so a watchdog armed once and not re-armed would have
  // run out by now. The armed check below rules out passing because it was not started at all.
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(std::stoi(s_->board.get("sio1.wdt.resets")), resets_before);
  EXPECT_EQ(s_->board.get("sio1.wdt.armed"), "1");
  EXPECT_EQ(post("/qv/v1/zeb/wdt", R"({"enabled":false})"), 200);
  // Switching off may take effect after the POST has answered, so this polls for up to 100 times
  // 20 ms, or 2 s, before the chip is checked.
  for (int i = 0; i < 100 && get("/qv/v1/zeb/wdt").second != R"({"enabled":false})"; ++i)
    std::this_thread::sleep_for(20ms);
  EXPECT_EQ(s_->board.get("sio1.wdt.armed"), "0");
}

}  // namespace
