// SPDX-License-Identifier: MIT
// zebtool wdt and gpio across processes: one simulated board shared through a state file, as a user
// drives a board from several shells.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/board_table.h"
#include "support/process.h"
#include "support/sim_board.h"

using zebtest::run;
using zebtest::RunOptions;
using zebtest::RunResult;

namespace {

class ZebtoolShared : public ::testing::Test {
 protected:
  RunResult zebtool(std::vector<std::string> args, const std::string& product = "ZB-EC112A") const {
    RunOptions o;
    o.env = {{"ZEBAPI_SIM", product}, {"ZEBAPI_SIM_STATE", dir_.path() + "/" + product + ".state"}};
    args.insert(args.begin(), ZEBTOOL_PATH);
    return run(args, o);
  }
  zebtest::TempDir dir_;
};

const char* first_of_type(int32_t type) {
  return zebtest::row_where([type](const zeb::BoardRow& r) { return r[zeb::col::kBackendType] == type; })
      .product_prefix;
}

// The EC shows whether it counts, not how much is left; the type-1 Super I/O counter counts down.
TEST_F(ZebtoolShared, WdtArmedInOneProcessIsSeenArmedInAnother) {
  struct Case {
    int32_t backend;
    bool shows_left;
  };
  for (const Case c : {Case{zeb::kEc, false}, Case{zeb::kSuperIo1, true}}) {
    const std::string board = first_of_type(c.backend);
    EXPECT_EQ(zebtool({"wdt", "status"}, board).out, "disarmed\n") << board;
    const RunResult arm = zebtool({"wdt", "arm", "0x3C", "s"}, board);
    ASSERT_EQ(arm.exit_code, 0) << board << arm.err;

    const RunResult status = zebtool({"wdt", "status", "--json"}, board);
    ASSERT_EQ(status.exit_code, 0) << status.err;
    const nlohmann::json s = nlohmann::json::parse(status.out);
    EXPECT_EQ(s["armed"], true) << board;
    EXPECT_EQ(s["unit"], "seconds");
    if (c.shows_left) {
      EXPECT_GT(s["left"].get<int>(), 0) << board;
      EXPECT_LE(s["left"].get<int>(), 60) << board;
      EXPECT_EQ(zebtool({"wdt", "status"}, board).out.find("armed, "), 0u);
    } else {
      EXPECT_TRUE(s["left"].is_null()) << board;
    }
    ASSERT_EQ(zebtool({"wdt", "disable"}, board).exit_code, 0);
    EXPECT_EQ(zebtool({"wdt", "status"}, board).out, "disarmed\n") << board;
  }
}

TEST_F(ZebtoolShared, WritepinOnAnInputPinIsRefused) {
  ASSERT_EQ(zebtool({"gpio", "setpindir", "1", "3", "in"}).exit_code, 0);
  const std::string before = zebtool({"gpio", "read", "1"}).out;
  const RunResult refused = zebtool({"gpio", "writepin", "1", "3", "1"});
  EXPECT_EQ(refused.exit_code, 14);  // NOT_READY: the library's answer to a write to an input pin
  EXPECT_NE(refused.err.find("set 1 pin 3 is an input"), std::string::npos) << refused.err;
  EXPECT_EQ(zebtool({"gpio", "read", "1"}).out, before);

  ASSERT_EQ(zebtool({"gpio", "setpindir", "0x1", "0x3", "out"}).exit_code, 0);
  ASSERT_EQ(zebtool({"gpio", "writepin", "1", "3", "1"}).exit_code, 0);
  EXPECT_EQ(zebtool({"gpio", "readpin", "1", "3"}).out, "1\n");
  ASSERT_EQ(zebtool({"gpio", "writepin", "1", "3", "0x0"}).exit_code, 0);
  EXPECT_EQ(zebtool({"gpio", "readpin", "1", "3"}).out, "0\n");
}

// A board whose Super I/O chip is not there (its ports read all ones): no pin levels or watchdog state
// made of those ones, but an error; the board's identity still answers.
TEST_F(ZebtoolShared, GpioAndWatchdogOfAnAbsentSuperIoChipAreErrors) {
  const std::string board = "TRX-Q014A";
  ASSERT_EQ(zebtool({"sim", "set", "fault.superio_absent", "1"}, board).exit_code, 0);
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"gpio"}, {"wdt", "status"}}) {
    const RunResult r = zebtool(args, board);
    EXPECT_EQ(r.exit_code, 17) << args[0] << ": " << r.out << r.err;  // DEVICE_NOT_FOUND
    EXPECT_NE(r.err.find("DEVICE_NOT_FOUND"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("0xFF"), std::string::npos) << r.out;
  }
  EXPECT_EQ(zebtool({"info"}, board).exit_code, 0);
}

}  // namespace
