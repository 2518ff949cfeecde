// SPDX-License-Identifier: MIT
// zebtool sensors and fan: a shared simulated board driven from several processes.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "support/process.h"
#include "support/sim_board.h"

using zebtest::run;
using zebtest::RunOptions;
using zebtest::RunResult;

namespace {

// Checks sensor readings and fan control by changing a simulated board in one zebtool process and
// reading it in another. The link between the processes is a state file in the fixture's temporary
// directory, which is new for each test. Most checks use the board named here; tests that need
// other hardware replace the board name in their own copy of the run options and keep the same
// state path.
constexpr const char* kCommonEcBoard = "ZB-EC112A";

class ZebtoolHwm : public ::testing::Test {
 protected:
  RunOptions shared() const {
    RunOptions o;
    o.env = {{"ZEBAPI_SIM", kCommonEcBoard}, {"ZEBAPI_SIM_STATE", dir_.path() + "/board.state"}};
    return o;
  }
  RunResult zebtool(std::vector<std::string> args) const {
    args.insert(args.begin(), ZEBTOOL_PATH);
    return run(args, shared());
  }

  zebtest::TempDir dir_;
};

// The value of the named channel in one family of the sensors document, or -1.
double value_of(const nlohmann::json& doc, const char* family, const std::string& name) {
  // The family has to be in the document, because operator[] on a const json does not add a
  // missing key. If a name occurred twice, the first entry would win.
  for (const nlohmann::json& r : doc[family])
    if (r["name"] == name) return r["value"].get<double>();
  // The marker works because the readings looked up here are expected to be positive, so a missing
  // channel cannot pass for one of them.
  return -1;
}

TEST_F(ZebtoolHwm, SensorsJsonShowsAValueSetOnTheSharedBoard) {
  ASSERT_EQ(zebtool({"sim", "set", "ec.voltage.4", "11.5"}).exit_code, 0);
  ASSERT_EQ(zebtool({"sim", "set", "ec.temp.cpu", "57"}).exit_code, 0);
  const RunResult r = zebtool({"sensors", "--json"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const nlohmann::json doc = nlohmann::json::parse(r.out);
  for (const char* family : {"cpu_temperature", "temperature", "voltage", "current", "fan"})
    EXPECT_TRUE(doc[family].is_array()) << family;
  EXPECT_TRUE(doc["current"].empty());
  // The reading is not exactly what was set: 11.5 comes back as 11.497, which the tolerance of
  // 0.02 allows and the text check below expects.
  EXPECT_NEAR(value_of(doc, "voltage", "12v"), 11.5, 0.02);
  EXPECT_NEAR(value_of(doc, "cpu_temperature", "cpu"), 57, 0.01);
  EXPECT_EQ(value_of(doc, "voltage", "ccm"), -1);  // channels the board lacks are left out
  EXPECT_EQ(doc["voltage"][0]["unit"], "V");

  const RunResult text = zebtool({"sensors"});
  ASSERT_EQ(text.exit_code, 0);
  EXPECT_NE(text.out.find("voltage          12v          11.497 V\n"), std::string::npos) << text.out;
}

// Board 65's power supply: channel 11 is its input, channel 12 its output. The simulated unit runs from
// the mains and gives 12 V.
TEST_F(ZebtoolHwm, PowerSupplyInputAndOutputByName) {
  RunOptions o = shared();
  o.env["ZEBAPI_SIM"] = "ZB-EC065A";
  const RunResult r = run({ZEBTOOL_PATH, "sensors"}, o);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("voltage          psuvin       230.500 V\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("voltage          psuvout      12.059 V\n"), std::string::npos) << r.out;
}

TEST_F(ZebtoolHwm, FanDutyChangesTheSharedBoardsFan) {
  ASSERT_EQ(zebtool({"fan", "0", "duty", "100"}).exit_code, 0);
  // A duty of 100 percent is stored as the plain number, 100 = 0x64, and is read here by a second
  // process.
  EXPECT_EQ(zebtool({"sim", "get", "ec.ram.0x17"}).out, "0x64\n");
  const RunResult smart = zebtool({"fan", "0", "smart", "get"});
  EXPECT_EQ(smart.exit_code, 10);  // this board's EC has no smart fan

}

TEST_F(ZebtoolHwm, SmartFanRoundTrip) {
  RunOptions o = shared();
  o.env["ZEBAPI_SIM"] = "ZB-EC082A";
  // The fixture's zebtool() builds its options afresh with the common board, so this test needs
  // its own runner to stay on the smart-fan board.
  auto tool = [&](std::vector<std::string> args) {
    args.insert(args.begin(), ZEBTOOL_PATH);
    return run(args, o);
  };
  ASSERT_EQ(tool({"fan", "0", "smart", "set", "35", "70", "25", "6"}).exit_code, 0);
  ASSERT_EQ(tool({"fan", "0", "smart", "off"}).exit_code, 0);
  const RunResult off = tool({"fan", "0", "smart"});
  ASSERT_EQ(off.exit_code, 0) << off.err;
  // The arguments 35 70 25 6 come back as low point 35 C at 25 %, high point 70 C and extra 6; the
  // 100 % was not among them. Switching the mode off must leave these settings in place.
  EXPECT_EQ(off.out, "mode 0 (manual duty)\nlow 35 C 25 %\nhigh 70 C 100 %\nextra 6\n");
  ASSERT_EQ(tool({"fan", "0", "smart", "on"}).exit_code, 0);
  // Only the first seven characters are compared, enough to show the mode number without fixing
  // the wording after it.
  EXPECT_EQ(tool({"fan", "0", "smart", "get"}).out.substr(0, 7), "mode 1 ");
}

}  // namespace
