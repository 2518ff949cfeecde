// SPDX-License-Identifier: MIT
// SMBus routes on a simulated board whose SMBus carries the EEPROM at 0xA0 and a register device at 0x50,
// checked in the simulated devices as well as in the answers.
#include "endpoints/smbus_routes.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/rzeb_server.h"

namespace {

using rzebtest::BoardServer;

using rzebtest::Answer;

// Drives the SMBus HTTP routes of a running server and checks the answers and, after many writes,
// the registers of the simulated devices. The fixture shares one server among its tests and sets
// up the register device at 0x50 before each; get and post reduce an HTTP exchange to a status and
// body that compare in one expression. Tests that need another permission or board start a
// BoardServer of their own. The count and body parsers are called directly, without a server, and
// a last test reaches an SMBus expander through the GPIO routes.
class SmbusRoutes : public ::testing::Test {
 protected:
  // One server and one board serve the whole suite, so what a test writes to the EEPROM is still
  // there for the next one; SetUp renews only the device at 0x50.
  static void SetUpTestSuite() { s_ = new BoardServer("ZB-EC112A", 3); }
  static void TearDownTestSuite() { delete s_; }
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so a server that did not start is
    // reported with its output instead of as failed requests.
    ASSERT_TRUE(s_->server.started()) << s_->server.output();
    ASSERT_TRUE(s_->board.set("smbus.dev.0x50", "regs"));  // a fresh register device every test
  }
  static Answer get(const std::string& path) {
    auto res = s_->server.get("/qv/v1/zeb/smbus" + path, s_->key);
    // An exchange without a response becomes status -1, which no expected answer has, so it fails
    // as an ordinary mismatch and the empty result is never dereferenced.
    if (!res) return {-1, ""};
    // Handlers send even JSON bodies as text/plain; a 404 is exempt from this check.
    if (res->status != 404) {
      EXPECT_EQ(res->get_header_value("Content-Type"), "text/plain") << path;
    }
    return {res->status, res->body};
  }
  static Answer post(const std::string& path, const std::string& body = "") {
    auto res = s_->server.post("/qv/v1/zeb/smbus" + path, body, s_->key);
    return res ? Answer{res->status, res->body} : Answer{-1, ""};
  }
  static std::string dev(const std::string& key) { return s_->board.get("smbus.dev." + key); }
  // zebtool on the board the server runs on.
  static rzebtest::RunResult zebtool(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {ZEBTOOL_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string base = s_->root.base();
    // The state file and lock directory are the ones under the server's root, so zebtool and the
    // server work on the same registers.
    return rzebtest::run(argv, {{"ZEBAPI_SIM", "ZB-EC112A"},
                                {"ZEBAPI_SIM_STATE", base + "/board.state"},
                                {"ZEBAPI_LOCK_DIR", base},
                                {"ZEBAPI_SIM_CONFIG", std::nullopt}});
  }

  static BoardServer* s_;
};
BoardServer* SmbusRoutes::s_ = nullptr;

TEST_F(SmbusRoutes, StatusOfTheController) { EXPECT_EQ(get(""), (Answer{200, R"({"status":"NOERROR"})"})); }

TEST_F(SmbusRoutes, ByteReadsAnswerInTheHashXForm) {
  // The registers are set in the simulator, so this test does not depend on the write routes.
  ASSERT_TRUE(s_->board.set("smbus.dev.0x50.0x00", "0"));
  ASSERT_TRUE(s_->board.set("smbus.dev.0x50.0x01", "0x5A"));
  // The # flag of printf puts 0x only before nonzero values: 0 prints as "0", 0x5A as "0x5a".
  EXPECT_EQ(get("/byte/0x50/0x00"), (Answer{200, R"({"data":"0"})"}));
  EXPECT_EQ(get("/byte/0x50/0x1"), (Answer{200, R"({"data":"0x5a"})"}));
  // No device answers at 0x52. The error body carries the route's pattern, not the requested path.
  EXPECT_EQ(get("/byte/0x52/0x00"),
            (Answer{500, R"({"path":"/smubs/byte/{addr}/{cmd}","code":8,"message":"READ_ERROR"})"}));
}

TEST_F(SmbusRoutes, ByteAndWordWritesEchoTheirPath) {
  // The echo keeps the 0x of the address but drops it from command and data, whose digits come
  // back as sent: 0x7 gives 7, not 07.
  EXPECT_EQ(post("/byte/0x50/0x10/0x7"), (Answer{200, "byte smbusaddr:0x50 smbuscmd:10 smbusdata:7"}));
  EXPECT_EQ(dev("0x50.0x10"), "0x07");
  // Words travel low byte first: 0xBEEF leaves 0xEF in register 0x10 and 0xBE in 0x11, and the
  // read below joins them again.
  EXPECT_EQ(post("/word/0x50/0x10/0xBEEF"), (Answer{200, "word smbusaddr:0x50 smbuscmd:10 smbusdata:BEEF"}));
  EXPECT_EQ(dev("0x50.0x10"), "0xEF");
  EXPECT_EQ(dev("0x50.0x11"), "0xBE");
  EXPECT_EQ(get("/word/0x50/0x10"), (Answer{200, R"({"data":"0xbeef"})"}));
  EXPECT_EQ(post("/word/0x52/0x10/0x1"),
            (Answer{500, R"({"path":"/smubs/word/{addr}/{cmd}","code":9,"message":"WRITE_ERROR"})"}));
}

TEST_F(SmbusRoutes, BlockCountsAreReadAsHexadecimal) {
  // The keys take the register number in decimal here ("64" is 0x40); registers 0x40 to 0x5F get
  // the values 0 to 31.
  for (int i = 0; i < 32; ++i)
    ASSERT_TRUE(s_->board.set("smbus.dev.0x50." + std::to_string(0x40 + i), std::to_string(i)));
  const Answer a = get("/block/0x50/0x40/20");  // 0x20 = 32 bytes
  ASSERT_EQ(a.status, 200) << a.body;
  ASSERT_TRUE(nlohmann::json::accept(a.body)) << a.body;
  const auto items = nlohmann::json::parse(a.body)["data"];
  // The array is as long as the count, and the reported count takes the first place. Item i
  // therefore holds register 0x40 + i - 1: item 31 is register 0x5E with 30, or 0x1e.
  ASSERT_EQ(items.size(), 32u);
  EXPECT_EQ(items[0], "0x20") << "the count the device reported comes first";
  EXPECT_EQ(items[1], "0");
  EXPECT_EQ(items[31], "0x1e");
  const std::string bad_count =
      R"({"path":"/smubs/block/{addr}/{cmd}/{cnt}","code":6,"message":"INITIAL_ERROR"})";
  // Read as hexadecimal, 32 is 50 and exceeds the limit of 32 bytes; a count of 0 is refused with
  // the same error.
  EXPECT_EQ(get("/block/0x50/0x40/32"), (Answer{500, bad_count}));
  EXPECT_EQ(get("/block/0x50/0x40/0"), (Answer{500, bad_count}));
  EXPECT_EQ(get("/block/0x50/0x40/9").status, 200);
}

TEST_F(SmbusRoutes, BlockWriteTakesExactlyCountDataItems) {
  // Success and refusal of a body send this same text, so only the status tells them apart.
  const std::string echo = "byte smbusaddr:0x50 smbuscmd:40 smbuscnt:2";
  EXPECT_EQ(post("/block/0x50/0x40/2", R"({"data":["0x12","0x34"]})"), (Answer{200, echo}));
  EXPECT_EQ(dev("0x50.0x40"), "0x12");
  EXPECT_EQ(dev("0x50.0x41"), "0x34");
  EXPECT_EQ(post("/block/0x50/0x40/3", R"({"data":["0x12","0x34"]})"),
            (Answer{400, "byte smbusaddr:0x50 smbuscmd:40 smbuscnt:3"}));
  const char* refused[] = {
      R"({"data":["0x12","0x34","0x56"]})",  // more than the count
      R"({"data":["0x100","0x34"]})",        // not a byte
      R"({"data":["-0x1","0x34"]})",         // negative
      R"({"data":[18,52]})",                 // numbers
      R"({"data":["0x12",true]})",
      R"({"other":["0x12","0x34"]})",
      R"(["0x12","0x34"])",
      R"({"data":[["0x12","0x34"]]})",
      R"({"data":["0x12","0x34"])",  // incomplete
      R"({})",
      "",
  };
  for (const char* body : refused) EXPECT_EQ(post("/block/0x50/0x40/2", body), (Answer{400, echo})) << body;
  // Each array alone has one item and would miss the count of 2. Together they reach it in order:
  // 0x56 goes to register 0x40 and 0x7F to 0x41.
  EXPECT_EQ(post("/block/0x50/0x40/2", R"({"data":[" 0x56"],"data":["+7f"]})"), (Answer{200, echo}))
      << "a second data member appends; blanks, signs and bare digits as strtoul takes them";
  EXPECT_EQ(dev("0x50.0x40"), "0x56");
  EXPECT_EQ(dev("0x50.0x41"), "0x7F");
  // The body has one item and would not match either, yet the answer is 500 and not 400: the count
  // is judged before the items.
  EXPECT_EQ(
      post("/block/0x50/0x40/32", R"({"data":["1"]})"),
      (Answer{500, R"({"path":"/smubs/block/{addr}/{cmd}/{cnt}","code":6,"message":"INITIAL_ERROR"})"}));
}

TEST_F(SmbusRoutes, PathsOutsideTheExpressionsAreNotRoutes) {
  // One flaw each: an odd address, an address without 0x, a three-digit command, a three-digit
  // count and a five-digit word.
  for (const char* path : {"/byte/0xA1/0x00", "/byte/A0/0x00", "/byte/0xA0/0x100", "/block/0xA0/0x00/100",
                           "/word/0xA0/0x00/0x12345"}) {
    // The path with data is a write and needs POST; sent with GET it could miss the routes because
    // of its method alone.
    auto res = s_->server.request(std::string(path).find("0x12345") != std::string::npos ? "POST" : "GET",
                                  std::string("/qv/v1/zeb/smbus") + path, s_->key);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404) << path;
  }
}

TEST_F(SmbusRoutes, EepromBytesReadBackThroughLibraryHttpZebtoolAndTheSimulator) {
  rzebtest::RunResult w = zebtool({"smbus", "eeprom-write", "0xA0", "0x20", "0x68", "0x69"});
  ASSERT_EQ(w.exit_code, 0) << w.err;
  EXPECT_EQ(get("/byte/0xA0/0x20"), (Answer{200, R"({"data":"0x68"})"}));
  // A word write is the EEPROM's own write: command = offset high byte, then offset low byte and data.
  EXPECT_EQ(post("/word/0xA0/0x00/0x2122").status, 200);
  rzebtest::RunResult r = zebtool({"smbus", "eeprom-read", "0xA0", "0x20", "3"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // These 15 characters are the offset and three bytes; as text, 0x68 0x69 0x21 reads "hi!".
  EXPECT_EQ(r.out.substr(0, 15), "0020: 68 69 21 ");
  EXPECT_NE(r.out.find("|hi!|"), std::string::npos) << r.out;
  EXPECT_EQ(dev("0xA0.0x22"), "0x21");
}

TEST(SmbusRoutesAccess, ReadOnlyKeysReadAndWriteOnlyKeysWrite) {
  // Permission 1 may only read and 2 may only write; the other method is answered with 401.
  for (const auto& [permission, get_status, post_status] :
       {std::tuple{1, 200, 401}, std::tuple{2, 401, 200}}) {
    BoardServer s("ZB-EC112A", permission);
    ASSERT_TRUE(s.server.started()) << s.server.output();
    auto g = s.server.get("/qv/v1/zeb/smbus/byte/0xA0/0x00", s.key);
    auto p = s.server.post("/qv/v1/zeb/smbus/byte/0xA0/0x00/0x00", "", s.key);
    ASSERT_TRUE(g && p);
    EXPECT_EQ(g->status, get_status) << permission;
    EXPECT_EQ(p->status, post_status) << permission;
    // A quick command carries no data, but as a POST it needs the write permission too.
    auto e = s.server.post("/qv/v1/zeb/eciic/quick/0xA0", "", s.key);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->status, post_status) << permission;
  }
}

TEST(SmbusRoutesBoards, BoardsWithoutAnSmbusSaySo) {
  BoardServer s("ZB-EC039A", 3);  // its EC profile clears the SMBus
  ASSERT_TRUE(s.server.started()) << s.server.output();
  auto res = s.server.get("/qv/v1/zeb/smbus", s.key);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, R"({"status":"NOT_SUPPORT"})");
  // A board without the bus answers code 10, distinct from the code 8 of a bus on which no device
  // responds.
  res = s.server.get("/qv/v1/zeb/smbus/byte/0xA0/0x00", s.key);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 500);
  EXPECT_EQ(res->body, R"({"path":"/smubs/byte/{addr}/{cmd}","code":10,"message":"NOT_SUPPORT"})");
}

TEST_F(SmbusRoutes, ConcurrentWritersEachGetTheirOwnBytes) {
  std::vector<std::thread> writers;
  // Sized before the threads start and never resized, so each writer can store into its own
  // element without a lock.
  std::vector<int> statuses(8, 0);
  for (int w = 0; w < 8; ++w) {
    writers.emplace_back([w, &statuses] {
      char path[64];
      // Each writer owns two neighbouring registers: writer 3 sends 0x03 and 0x83 to 0x66 and
      // 0x67.
      std::snprintf(path, sizeof path, "/block/0x50/0x%X/2", 0x60 + 2 * w);
      char body[64];
      std::snprintf(body, sizeof body, R"({"data":["0x%X","0x%X"]})", w, 0x80 + w);
      statuses[w] = post(path, body).status;
    });
  }
  for (std::thread& t : writers) t.join();
  for (int w = 0; w < 8; ++w) {
    EXPECT_EQ(statuses[w], 200) << w;
    char key[16];
    // The second register is checked, whose value 0x80 + w differs for each writer, so bytes mixed
    // up between requests would show.
    std::snprintf(key, sizeof key, "0x50.0x%X", 0x61 + 2 * w);
    char want[8];
    std::snprintf(want, sizeof want, "0x%02X", 0x80 + w);
    EXPECT_EQ(dev(key), want) << "writer " << w;
  }
}

// Items convert as strtoul does in base 16: conversion stops at the first character that is no
// digit, so "12zz" gives 0x12 and "zz" gives 0. The limit applies to the value, not the length:
// many zeros before a 1 pass, while 0x1ff is refused.
TEST(IicDataChecker, ItemsAreHexadecimalBytesUpToTheLimit) {
  const struct {
    const char* body;
    int32_t count;
    rzeb::IicBody verdict;
    std::vector<uint8_t> items;
  } cases[] = {
      {R"({"data":["0x01","ff"]})", 2, rzeb::IicBody::kUsable, {0x01, 0xFF}},
      {R"({"data":["0x"]})", 1, rzeb::IicBody::kUsable, {0x00}},  // no digits after the prefix: 0
      {R"({"data":["zz"]})", 1, rzeb::IicBody::kUsable, {0x00}},
      {R"({"data":["12zz"]})", 1, rzeb::IicBody::kUsable, {0x12}},
      {R"({"data":["00000000000000000000000000000001"]})", 1, rzeb::IicBody::kUsable, {0x01}},
      {R"({"data":["fffffffffffffffffffffffffff"]})", 1, rzeb::IicBody::kRefused, {}},
      {R"({"data":["0x1ff"]})", 1, rzeb::IicBody::kRefused, {}},
      {R"({"data":["1","2"]})", 1, rzeb::IicBody::kRefused, {}},
      {R"({"data":["1"]})", 2, rzeb::IicBody::kRefused, {}},
      {R"({"data":["1"],"x":1})", 1, rzeb::IicBody::kRefused, {}},
      {R"({"data":"1"})", 1, rzeb::IicBody::kRefused, {}},
  };
  for (const auto& c : cases) {
    rzeb::iicdata_checker record;
    EXPECT_EQ(rzeb::parse_iic_data(c.body, c.count, record), c.verdict) << c.body;
    // After a refusal only the verdict counts; what the record then holds is not checked.
    if (c.verdict == rzeb::IicBody::kUsable) {
      EXPECT_EQ(std::vector<uint8_t>(record.data, record.data + record.item_count), c.items) << c.body;
    }
  }
}

TEST(IicCount, SegmentsAreReadAsHexadecimal) {
  EXPECT_EQ(rzeb::iic_count("9"), 9);
  EXPECT_EQ(rzeb::iic_count("10"), 16);
  EXPECT_EQ(rzeb::iic_count("20"), 32);
  EXPECT_EQ(rzeb::iic_count("01"), 1);
  // Zero, values above 32 (21 is 33, 39 is 57), an empty segment and three digits give no count.
  for (const char* refused : {"0", "00", "21", "32", "39", "", "123"})
    EXPECT_EQ(rzeb::iic_count(refused), std::nullopt) << refused;
}

}  // namespace

namespace {

// A board whose GPIO set is the expander at 0x40 on the SMBus: the GPIO routes move its registers.
TEST(ExpanderGpioRoutes, DriveTheLatchAndReadLevelsSetFromOutside) {
  BoardServer s("TRX-Q101A", 3);
  ASSERT_TRUE(s.server.started()) << s.server.output();
  // Pin n is bit n - 1, so 0x81 raises pins 1 and 8 from outside.
  ASSERT_TRUE(s.board.set("smbus.dev.0x40.input", "0x81"));
  auto res =
      s.server.post("/qv/v1/zeb/gpio/1", R"({"pins":[{"pinnum":1,"direction":"out","value":1}]})", s.key);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  // A cleared bit makes a pin an output: 0xFE turns only pin 1 around, and the latch at 0x0A holds
  // its level.
  EXPECT_EQ(s.board.get("smbus.dev.0x40.0x00"), "0xFE");
  EXPECT_EQ(s.board.get("smbus.dev.0x40.0x0A"), "0x01");
  for (const auto& [pin, want] :
       {std::pair{"1", R"({"direction":"out","value":1})"}, std::pair{"8", R"({"direction":"in","value":1})"},
        std::pair{"2", R"({"direction":"in","value":0})"}}) {
    res = s.server.get(std::string("/qv/v1/zeb/gpio/1/") + pin, s.key);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, want) << pin;
  }
  // Now only bit 1 is high; pin 2 must follow without a restart, so levels are read anew for each
  // request.
  ASSERT_TRUE(s.board.set("smbus.dev.0x40.input", "0x02"));
  res = s.server.get("/qv/v1/zeb/gpio/1/2", s.key);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, R"({"direction":"in","value":1})");
}

}  // namespace
