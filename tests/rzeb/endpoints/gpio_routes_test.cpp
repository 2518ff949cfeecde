// SPDX-License-Identifier: MIT
// GPIO routes on the simulated common-profile EC board (one set of 8 pins: direction in EC RAM 0x2B,
// levels in 0x2C), checked in the simulated EC's registers, not only in the answers.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/rzeb_server.h"

namespace {

using rzebtest::BoardServer;
using rzebtest::RzebServer;
using rzebtest::SharedBoard;
using rzebtest::TempRoot;

class GpioRoutes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_ = new BoardServer("ZB-EC112A", 3); }
  static void TearDownTestSuite() { delete s_; }
  void SetUp() override {
    ASSERT_TRUE(s_->server.started()) << s_->server.output();
    // Every pin an input reading 0x5A, latch 0: the board as it starts.
    ASSERT_TRUE(s_->board.set("ec.ram.0x2B", "0xFF"));
    ASSERT_TRUE(s_->board.set("ec.ram.0x2C", "0x00"));
    ASSERT_TRUE(s_->board.set("ec.gpio.input.1", "0x5A"));
  }
  static int post(const std::string& path, const std::string& body) {
    auto res = s_->server.post(path, body, s_->key);
    return res ? res->status : -1;
  }
  static std::string get_body(const std::string& path, int expected_status = 200) {
    auto res = s_->server.get(path, s_->key);
    if (!res) return "<no answer>";
    EXPECT_EQ(res->status, expected_status) << path;
    if (res->status == 200) EXPECT_EQ(res->get_header_value("Content-Type"), "text/plain");
    else EXPECT_EQ(res->body, "") << path;
    return res->body;
  }
  static std::string reg(const char* offset) { return s_->board.get(std::string("ec.ram.") + offset); }

  static BoardServer* s_;
};
BoardServer* GpioRoutes::s_ = nullptr;

TEST_F(GpioRoutes, ListsEverySetAsJson) {
  const std::string body = get_body("/qv/v1/zeb/gpio");
  ASSERT_TRUE(nlohmann::json::accept(body)) << body;
  auto j = nlohmann::json::parse(body);
  EXPECT_EQ(j["totalset"], 1);
  ASSERT_EQ(j["sets"].size(), 1u);
  EXPECT_EQ(j["sets"][0]["setnum"], 1);
  EXPECT_EQ(j["sets"][0]["totalpins"], 8);
  EXPECT_EQ(j["sets"][0]["pins"][1], nlohmann::json::parse(R"({"pinnum":2,"direction":"in","value":1})"));
  EXPECT_EQ(nlohmann::json::parse(get_body("/qv/v1/zeb/gpio/1")), (nlohmann::json{{"pins", j["sets"][0]["pins"]}}));
  EXPECT_EQ(get_body("/qv/v1/zeb/gpio/1/2"), R"({"direction":"in","value":1})");
  get_body("/qv/v1/zeb/gpio/9", 404);
  get_body("/qv/v1/zeb/gpio/9/1", 404);
  get_body("/qv/v1/zeb/gpio/1/9", 404);
}

TEST_F(GpioRoutes, SetFormDrivesThePinInTheEc) {
  ASSERT_EQ(post("/qv/v1/zeb/gpio/1", R"({"pins":[{"pinnum":3,"direction":"out","value":1}]})"), 200);
  EXPECT_EQ(reg("0x2B"), "0xFB") << "pin 3 an output, the others untouched";
  EXPECT_EQ(std::stoi(reg("0x2C"), nullptr, 16) & 0x04, 0x04) << "pin 3 driven high";
  EXPECT_EQ(get_body("/qv/v1/zeb/gpio/1/3"), R"({"direction":"out","value":1})");

  // A value for a pin that stays an input is refused, and nothing is written.
  ASSERT_EQ(post("/qv/v1/zeb/gpio/1", R"({"pins":[{"pinnum":3,"direction":"in","value":1}]})"), 400);
  ASSERT_EQ(post("/qv/v1/zeb/gpio/1", R"({"pins":[{"pinnum":4,"value":0}]})"), 400);
  EXPECT_EQ(reg("0x2B"), "0xFB");
}

TEST_F(GpioRoutes, SetFormBodies) {
  const struct {
    const char* body;
    int status;
  } cases[] = {
      {R"({"pins":[{"pinnum":2,"direction":"out","value":1}]})", 200},
      {R"({"pins":[{"pinnum":1,"direction":"out"},{"pinnum":2,"direction":"in"}]})", 200},
      {R"({"pins":[{"pinnum":5,"direction":"out","value":0,"value":1}]})", 200},  // a later value wins
      {R"({"pins":[]})", 400},                                                    // no pinnum
      {R"({"pins":[{"pinnum":9}]})", 400},
      {R"({"pins":[{"pinnum":0}]})", 400},
      {R"({"pins":[{"pinnum":1,"direction":"out"},{"pinnum":1}]})", 400},  // pin given twice
      {R"({"pins":[{"pinnum":1}],"other":1})", 400},
      {R"({"other":[{"pinnum":1}]})", 400},
      {R"({"pins":[{"pinnum":1,"direction":"sideways"}]})", 400},
      {R"({"pins":[{"pinnum":1,"direction":"out","value":2}]})", 400},
      {R"({"pins":[{"pinnum":1,"direction":"out","value":true}]})", 400},
      {R"({"pins":[{"pinnum":"1"}]})", 400},
      {R"({"pins":[{"pinnum":1,"extra":1}]})", 400},
      {R"({"pins":[{"pinnum":99999999999}]})", 400},
      {R"({"pins":[{"pinnum":1})", 400},  // incomplete
      {"not json", 400},
      {"", 400},
  };
  for (const auto& c : cases) EXPECT_EQ(post("/qv/v1/zeb/gpio/1", c.body), c.status) << c.body;
  EXPECT_EQ(post("/qv/v1/zeb/gpio/2", R"({"pins":[{"pinnum":1,"direction":"out"}]})"), 404) << "no set 2";
  EXPECT_EQ(post("/qv/v1/zeb/gpio", R"({"pins":[{"pinnum":1,"direction":"out"}]})"), 404) << "no route";
}

TEST_F(GpioRoutes, PinFormBodies) {
  const struct {
    const char* body;
    int status;
    const char* direction_after;  // EC RAM 0x2B afterwards
  } cases[] = {
      {R"({"direction":"in","value":0})", 400, "0xFF"},
      {R"({"value":1})", 400, "0xFF"},  // pin 1 is an input
      {R"({})", 400, "0xFF"},
      {R"({"value":true})", 400, "0xFF"},
      {R"({"value":"1"})", 400, "0xFF"},
      {R"({"direction":"out","extra":1})", 400, "0xFF"},
      {R"({"direction":"out"})", 200, "0xFE"},
      {R"({"value":1})", 200, "0xFE"},  // an output now: direction read, then the write
      {R"({"direction":"in"})", 200, "0xFF"},
      {R"({"direction":"out","value":0})", 200, "0xFE"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(post("/qv/v1/zeb/gpio/1/1", c.body), c.status) << c.body;
    EXPECT_EQ(reg("0x2B"), c.direction_after) << c.body;
  }
  EXPECT_EQ(std::stoi(reg("0x2C"), nullptr, 16) & 0x01, 0) << "the last body drove pin 1 low";
}

// Eight clients each drive their own pin of one set at the same time. The board reaches its EC through
// the command interface with real handshake waits, so every read-modify-write of the set takes long
// enough for the requests to overlap: without a lock per set they undo each other's pins.
TEST(GpioRoutesConcurrency, PostsToDifferentPinsOfOneSetAllTakeEffect) {
  BoardServer s("ZB-EC096A", 3, {{"ZEBAPI_SIM_REALTIME", "1"}});
  ASSERT_TRUE(s.server.started()) << s.server.output();
  const SharedBoard& board = s.board;
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(board.set("ec.ram.0x2B", "0xFF"));
    ASSERT_TRUE(board.set("ec.ram.0x2C", "0x00"));
    std::vector<std::thread> clients;
    for (int pin = 1; pin <= 8; ++pin) {
      clients.emplace_back([&, pin] {
        const std::string body =
            R"({"pins":[{"pinnum":)" + std::to_string(pin) + R"(,"direction":"out","value":1}]})";
        auto res = s.server.post("/qv/v1/zeb/gpio/1", body, s.key);
        EXPECT_TRUE(res && res->status == 200);
      });
    }
    for (std::thread& t : clients) t.join();
    EXPECT_EQ(board.get("ec.ram.0x2B"), "0x00") << "round " << round;
    EXPECT_EQ(board.get("ec.ram.0x2C"), "0xFF") << "round " << round;
  }
}

TEST(GpioRoutesBoards, BoardWithoutGpioListsNoSets) {
  TempRoot root;
  root.add_user("r", "pw", 1);
  RzebServer server(root, rzebtest::on_board("ZB-EC005A"));  // an EC board without GPIO sets
  ASSERT_TRUE(server.started()) << server.output();
  auto res = server.get("/qv/v1/zeb/gpio", server.login("r", "pw"));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, R"({"totalset":0,"sets":[]})");
}

}  // namespace
