// SPDX-License-Identifier: MIT
// zebtool on a type-1 board: a shared simulated board driven from several processes.
#include <gtest/gtest.h>

#include <string>

#include "support/process.h"
#include "support/sim_board.h"

using zebtest::run;
using zebtest::RunOptions;
using zebtest::RunResult;

namespace {

// Runs zebtool as a new process for each command on a simulated TRX-Q038A board. The runs share
// the board through a state file in the fixture's temporary directory, so what one run sets the
// next one sees. Each test gets its own fixture and directory, and so starts with a fresh board.
class Sio1Zebtool : public ::testing::Test {
 protected:
  RunResult zebtool(std::vector<std::string> args) const {
    // The program path goes first because run() executes the first element.
    args.insert(args.begin(), ZEBTOOL_PATH);
    RunOptions o;
    o.env = {{"ZEBAPI_SIM", "TRX-Q038A"}, {"ZEBAPI_SIM_STATE", dir_.path() + "/board.state"}};
    return run(args, o);
  }
  zebtest::TempDir dir_;
};

double json_value(const std::string& doc, const std::string& name) {
  // Matches the first entry of that name, written without spaces; std::stod stops at the end of
  // the number.
  const std::string key = "\"name\":\"" + name + "\",\"value\":";
  const size_t at = doc.find(key);
  return at == std::string::npos ? -1 : std::stod(doc.substr(at + key.size()));
}

TEST_F(Sio1Zebtool, SensorsJsonReadsTheChipsValues) {
  ASSERT_EQ(zebtool({"sim", "set", "sio1.voltage.4", "11.5"}).exit_code, 0);
  ASSERT_EQ(zebtool({"sim", "set", "sio1.temp.sys", "31"}).exit_code, 0);
  const RunResult r = zebtool({"sensors", "--json"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NEAR(json_value(r.out, "12v"), 11.5, 0.1);
  EXPECT_NEAR(json_value(r.out, "system"), 31, 0.01);
}

TEST_F(Sio1Zebtool, FanDutyGpioWatchdogAndBrightness) {
  ASSERT_EQ(zebtool({"fan", "1", "duty", "100"}).exit_code, 0);
  // A duty of 100 percent is stored as the full byte, 255.
  EXPECT_EQ(zebtool({"sim", "get", "sio1.hwm.1.0x19"}).out, "0xFF\n");

  ASSERT_EQ(zebtool({"gpio", "setpindir", "1", "2", "0"}).exit_code, 0);
  ASSERT_EQ(zebtool({"gpio", "writepin", "1", "2", "1"}).exit_code, 0);
  EXPECT_EQ(zebtool({"gpio", "readpin", "1", "2"}).out, "1\n");

  ASSERT_EQ(zebtool({"wdt", "arm", "30", "s"}).exit_code, 0);
  EXPECT_EQ(zebtool({"sim", "get", "sio1.wdt.armed"}).out, "1\n");
  ASSERT_EQ(zebtool({"wdt", "disable"}).exit_code, 0);
  EXPECT_EQ(zebtool({"sim", "get", "sio1.wdt.armed"}).out, "0\n");

  ASSERT_EQ(zebtool({"brightness", "set", "50"}).exit_code, 0);
  ASSERT_EQ(zebtool({"brightness", "up"}).exit_code, 0);
  // One step up from 50 gives 60, and one step down returns to 50.
  EXPECT_EQ(zebtool({"brightness"}).out, "60\n");
  ASSERT_EQ(zebtool({"brightness", "down"}).exit_code, 0);
  EXPECT_EQ(zebtool({"brightness", "get"}).out, "50\n");
  // An unknown word must fail instead of being taken for a plain read.
  EXPECT_NE(zebtool({"brightness", "sideways"}).exit_code, 0);
}

}  // namespace
