// SPDX-License-Identifier: MIT
// Version, board and discovery answers, from the snapshot of the simulated board.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "support/rzeb_server.h"

namespace {

using rzebtest::RzebServer;
using rzebtest::TempRoot;

// One server per board: the default board with its EC, and a Super I/O board without one whose
// firmware texts are long and full of characters JSON must escape.
class BoardRoutes : public ::testing::Test {
 protected:
  // The tests only send GETs, so both servers are started once and shared. A key is fetched only
  // from a server that started. After a failed start the key stays empty, and SetUp reports the
  // failure with the server's output.
  static void SetUpTestSuite() {
    ec_root_ = new TempRoot;
    ec_root_->add_user("reader", "pw", 1);
    ec_ = new RzebServer(*ec_root_);
    if (ec_->started()) ec_key_ = ec_->login("reader", "pw");

    sio_root_ = new TempRoot;
    sio_root_->add_user("reader", "pw", 1);
    // The file is written before the server that receives its path is constructed. The vendor text
    // holds a quote, a backslash, a tab and a non-ASCII byte but no line break, so each setting
    // stays on its own line.
    sio_root_->write("sim.cfg", "identity.bios_vendor=" + kVendor +
                                    "\n"
                                    "identity.bios_version=" +
                                    kLongVersion + "\n");
    sio_ = new RzebServer(
        *sio_root_,
        rzebtest::on_board(rzebtest::kSuperIoBoard, {{"ZEBAPI_SIM_CONFIG", sio_root_->path("sim.cfg")}}));
    if (sio_->started()) sio_key_ = sio_->login("reader", "pw");
  }
  // Both servers go before the roots they were constructed on, so no server outlives its root.
  static void TearDownTestSuite() {
    delete ec_;
    delete sio_;
    delete ec_root_;
    delete sio_root_;
  }
  // A fatal failure here keeps the test body from running, so the bodies can use both servers
  // without checking them again.
  void SetUp() override {
    ASSERT_TRUE(ec_->started()) << ec_->output();
    ASSERT_TRUE(sio_->started()) << sio_->output();
  }

  // 0xE9 opens a three-byte sequence in UTF-8, but a tab follows it, so this text is not valid
  // UTF-8 and cannot go into JSON unchanged.
  static inline const std::string kVendor = "Vendor \"Q\" \\ Caf\xE9\tLtd";
  // The first and last characters differ from the sevens between them, so a text cut at either end
  // would not compare equal.
  static inline const std::string kLongVersion = "V" + std::string(77, '7') + "Z";  // 79 characters
  static TempRoot *ec_root_, *sio_root_;
  static RzebServer *ec_, *sio_;
  static std::string ec_key_, sio_key_;
};
TempRoot* BoardRoutes::ec_root_ = nullptr;
TempRoot* BoardRoutes::sio_root_ = nullptr;
RzebServer* BoardRoutes::ec_ = nullptr;
RzebServer* BoardRoutes::sio_ = nullptr;
std::string BoardRoutes::ec_key_;
std::string BoardRoutes::sio_key_;

TEST_F(BoardRoutes, VersionIsTheLibrarysVersion) {
  auto res = ec_->get("/qv/v1/zeb/api/version", ec_key_);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, R"({"api_version":"4.7.21.20240816"})");
  // The body is JSON, yet the expected content type is plain text.
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/plain");
}

// The empty group is the whole board, and its seven members are those of the three groups in a
// row. A member added to a group therefore has to be added to the first case too.
TEST_F(BoardRoutes, BoardGroupsOnTheEcBoard) {
  struct Case {
    std::string group;
    std::vector<std::string> members;  // in this order
  } cases[] = {
      {"", {"bios_version", "bios_vendor", "ec_version", "name", "serialnumber", "type", "hw_version"}},
      {"/bios", {"bios_version", "bios_vendor"}},
      {"/ec", {"ec_version"}},
      {"/platform", {"name", "serialnumber", "type", "hw_version"}},
  };
  for (const Case& c : cases) {
    auto res = ec_->get("/qv/v1/zeb/board" + c.group, ec_key_);
    ASSERT_EQ(res->status, 200) << c.group << res->body;
    const auto board = nlohmann::json::parse(res->body);
    std::vector<std::string> keys;
    for (const auto& [k, v] : board.items()) keys.push_back(k);
    // nlohmann sorts members; compare as sets, and check the body's order directly.
    std::vector<std::string> expected = c.members;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(keys, expected) << res->body;
    // Each search starts where the previous member was found, so a member that stands earlier in
    // the body gives npos. The quotes and the colon in the pattern keep a value or a longer key
    // from matching. After a miss, at is npos and the searches for the remaining members fail too.
    size_t at = 0;
    for (const std::string& m : c.members) {
      const size_t found = res->body.find("\"" + m + "\":", at);
      EXPECT_NE(found, std::string::npos) << m << " out of order in " << res->body;
      at = found;
    }
  }
  // The answer is used without a status check because the loop's first case has already asserted
  // 200 for this path.
  const auto board = nlohmann::json::parse(ec_->get("/qv/v1/zeb/board", ec_key_)->body);
  EXPECT_EQ(board["name"], rzebtest::kEcBoard);
  EXPECT_EQ(board["type"], "Embedded Board");
  EXPECT_EQ(board["bios_version"], "Z1.07 (08/16/2024)");
}

TEST_F(BoardRoutes, ABoardWithoutEcLeavesItsMemberOut) {
  auto res = sio_->get("/qv/v1/zeb/board", sio_key_);
  ASSERT_EQ(res->status, 200);
  const auto board = nlohmann::json::parse(res->body);  // escaped: still valid JSON
  EXPECT_FALSE(board.contains("ec_version"));
  // A member that is left out must take its separator with it.
  EXPECT_EQ(res->body.find(",,"), std::string::npos);
  EXPECT_EQ(board["bios_version"], kLongVersion);
  // The single byte 0xE9 comes back as the three bytes EF BF BD, which is U+FFFD in UTF-8. That is
  // why the expected text is spelled out here and not taken from kVendor.
  EXPECT_EQ(board["bios_vendor"], "Vendor \"Q\" \\ Caf\xEF\xBF\xBD\tLtd");  // Latin-1 byte replaced
  EXPECT_EQ(board["name"], rzebtest::kSuperIoBoard);

  // Asked for by itself, the missing group is an error, while the whole board just omits it. The
  // path in the error body lacks the /qv/v1/zeb prefix, and the spaces after its commas count,
  // since the text is compared exactly.
  auto ec = sio_->get("/qv/v1/zeb/board/ec", sio_key_);
  EXPECT_EQ(ec->status, 500);
  EXPECT_EQ(ec->body, R"({"path":"/board/ec", "code":10, "message":"NOT_SUPPORT"})");
}

TEST_F(BoardRoutes, ScanAnswersWithoutAKey) {
  auto res = ec_->get(rzebtest::kScanPath);
  ASSERT_EQ(res->status, 200);
  EXPECT_EQ(res->body,
            "{\"boardname\":\"" + rzebtest::kEcBoard + "\",\"servicetype\":\"RemoteZEB\",\"uuid\":\"tbd\"}");
}

// The key is valid, so each 404 is about the path alone. A trailing slash is enough to miss a
// route: /board answers, /board/ does not.
TEST_F(BoardRoutes, PathsOutsideTheRoutesAreNotFound) {
  for (const char* path : {"/qv/v1/zeb/board/firmware", "/qv/v1/zeb/board/", "/qv/v1/zeb/boards",
                           "/qv/v1/scan/8041730", "/qv/v1/zeb/api/version/"}) {
    auto res = ec_->get(path, ec_key_);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404) << path;
  }
}

}  // namespace
