// SPDX-License-Identifier: MIT
// EC I2C routes on a simulated EC board whose I2C bus carries the EEPROM at 0xA0 (two address bytes)
// and a register device at 0x50, checked in the simulated devices as well as in the answers.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "support/rzeb_server.h"

namespace {

using rzebtest::BoardServer;

using rzebtest::Answer;

// All tests of this suite share one server and one simulated board. SetUp sets only the 0x50
// device and the fault status again; the clock and the EEPROM bytes are not set back, so a test
// must write whatever it relies on there.
class EciicRoutes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_ = new BoardServer("ZB-EC112A", 3); }
  static void TearDownTestSuite() { delete s_; }
  void SetUp() override {
    ASSERT_TRUE(s_->server.started()) << s_->server.output();
    ASSERT_TRUE(s_->board.set("eciic.dev.0x50", "regs"));
    // The test for failed reads leaves 0x04 here, which would make reads fail in whichever test
    // runs after it.
    ASSERT_TRUE(s_->board.set("eciic.fault.status", "0"));
  }
  // A request without an answer becomes status -1, which no test expects, so callers can compare
  // the result without a null check.
  static Answer get(const std::string& path) {
    auto res = s_->server.get("/qv/v1/zeb/eciic" + path, s_->key);
    return res ? Answer{res->status, res->body} : Answer{-1, ""};
  }
  static Answer post(const std::string& path, const std::string& body = "") {
    auto res = s_->server.post("/qv/v1/zeb/eciic" + path, body, s_->key);
    return res ? Answer{res->status, res->body} : Answer{-1, ""};
  }
  // Reads the simulated device directly and not through the routes, so a write is confirmed
  // independently of the read routes.
  static std::string dev(const std::string& key) { return s_->board.get("eciic.dev." + key); }

  static BoardServer* s_;
};
BoardServer* EciicRoutes::s_ = nullptr;

TEST_F(EciicRoutes, FrequencyPicksTheClock) {
  EXPECT_EQ(post("/frequency/400"), (Answer{200, ""}));
  EXPECT_EQ(s_->board.get("eciic.clock"), "400");
  EXPECT_EQ(post("/frequency/50"), (Answer{200, ""}));
  EXPECT_EQ(s_->board.get("eciic.clock"), "50");
  EXPECT_EQ(post("/frequency/100"), (Answer{200, ""}));
  // The frequency is part of the route, so an unsupported one is an unknown path and gives 404,
  // not 400.
  EXPECT_EQ(post("/frequency/200").status, 404);
}

TEST_F(EciicRoutes, ByteReadsAnswerAListOfLengthItems) {
  ASSERT_TRUE(s_->board.set("eciic.dev.0x50.0x01", "0xAB"));
  const Answer a = get("/byte/0x50/0x00/10");  // 0x10 = 16 bytes
  ASSERT_EQ(a.status, 200) << a.body;
  ASSERT_TRUE(nlohmann::json::accept(a.body));
  const auto items = nlohmann::json::parse(a.body)["data"];
  ASSERT_EQ(items.size(), 16u);
  // Zero is printed without a prefix and other values as lowercase hex, so the 0xAB set above
  // comes back as 0xab.
  EXPECT_EQ(items[0], "0");
  EXPECT_EQ(items[1], "0xab");
  // The length is hex here as well: 32 asks for 0x32 = 50 items, which is refused with code 6.
  EXPECT_EQ(
      get("/byte/0x50/0x00/32"),
      (Answer{500, R"({"path":"/eciic/byte/{addr}/{offset}/{length}","code":6,"message":"INITIAL_ERROR"})"}));
}

TEST_F(EciicRoutes, WordRoutesReachTheEepromAtItsSixteenBitOffset) {
  EXPECT_EQ(post("/word/0xA0/0x1234/2", R"({"data":["0x31","0x32"]})"), (Answer{200, ""}));
  // The simulated EEPROM shows the bytes under the low byte of the offset: 0x1234 gives 0x34, and
  // the second byte lands at 0x35.
  EXPECT_EQ(dev("0xA0.0x34"), "0x31");
  EXPECT_EQ(dev("0xA0.0x35"), "0x32");
  EXPECT_EQ(get("/word/0xA0/0x1234/2"), (Answer{200, R"({"data":["0x31","0x32"]})"}));
}

TEST_F(EciicRoutes, ByteWritesTakeExactlyLengthItems) {
  EXPECT_EQ(post("/byte/0x50/0x10/2", R"({"data":["0x01","0x02"]})"), (Answer{200, ""}));
  EXPECT_EQ(dev("0x50.0x11"), "0x02");
  // In turn: one item too few, one too many, a value over one byte (0x1ff is 511), and numbers
  // where strings are required.
  for (const char* body : {R"({"data":["0x01"]})", R"({"data":["0x01","0x02","0x03"]})",
                           R"({"data":["0x1ff","0x02"]})", R"({"data":[1,2]})"})
    EXPECT_EQ(post("/byte/0x50/0x10/2", body), (Answer{400, ""})) << body;
  // A refused body must write nothing. Had 0x1ff been cut to a byte, 0xff would stand here.
  EXPECT_EQ(dev("0x50.0x10"), "0x01");
}

TEST_F(EciicRoutes, QuickReceiveAndSend) {
  EXPECT_EQ(get("/quick/0x50"), (Answer{200, ""}));
  EXPECT_EQ(post("/quick/0x50"), (Answer{200, ""}));
  // No device is set up at 0x52, so nothing answers there. The failed send below also reports
  // READ_ERROR, although it is a write.
  EXPECT_EQ(get("/quick/0x52"),
            (Answer{500, R"({"path":"/eciic/quick/{addr}","code":8,"message":"READ_ERROR"})"}));
  EXPECT_EQ(post("/send/0x50/0x20"), (Answer{200, ""}));
  EXPECT_EQ(dev("0x50.pointer"), "0x20");
  EXPECT_EQ(get("/receive/0x50"), (Answer{200, R"({"data":"0"})"}));
  // Send left the pointer at 0x20 and the first receive read there and moved it on by one, so the
  // next receive must return what is put at 0x21.
  ASSERT_TRUE(s_->board.set("eciic.dev.0x50.0x21", "0x7E"));
  EXPECT_EQ(get("/receive/0x50"), (Answer{200, R"({"data":"0x7e"})"}));
  EXPECT_EQ(post("/send/0x52/0x20"),
            (Answer{500, R"({"path":"/eciic/send/{addr}/{data}","code":8,"message":"READ_ERROR"})"}));
}

// For a length of 1, the error code is shifted up a byte and the device status is put below it: 8
// * 256 + 4 = 2052. A length of 2 gives the plain code 8 under the same fault.
TEST_F(EciicRoutes, FailedSingleByteReadCarriesTheDeviceStatusInTheCode) {
  ASSERT_TRUE(s_->board.set("eciic.fault.status", "0x04"));
  EXPECT_EQ(
      get("/byte/0xA0/0x00/1"),
      (Answer{500, R"({"path":"/eciic/byte/{addr}/{offset}/{length}","code":2052,"message":"READ_ERROR"})"}));
  EXPECT_EQ(
      get("/byte/0xA0/0x00/2"),
      (Answer{500, R"({"path":"/eciic/byte/{addr}/{offset}/{length}","code":8,"message":"READ_ERROR"})"}));
}

TEST(EciicRoutesBoards, BoardsWithoutTheBridgeAnswerNotSupported) {
  // This test needs its own server because the suite's board has the bridge. As a local it is gone
  // when the test ends.
  BoardServer s("TRX-Q001A", 3);
  ASSERT_TRUE(s.server.started()) << s.server.output();
  auto res = s.server.get("/qv/v1/zeb/eciic/receive/0xA0", s.key);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 500);
  EXPECT_EQ(res->body, R"({"path":"/eciic/receive/{addr}","code":10,"message":"NOT_SUPPORT"})");
}

}  // namespace
