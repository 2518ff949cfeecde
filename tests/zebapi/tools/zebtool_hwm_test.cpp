// zebtool sensors and fan: a shared simulated board driven from several processes.
#include <gtest/gtest.h>

#include <string>

#include "support/process.h"
#include "support/sim_board.h"

using zebtest::run;
using zebtest::RunOptions;
using zebtest::RunResult;

namespace {

// Drives zebtool's sensors and fan commands on simulated boards with an embedded controller, each
// command in its own process. A state file in the fixture's directory carries the board from one
// run to the next, so a test can set a value with one command and read it back with another.
constexpr const char* kCommonEcBoard = "ZB-EC112A";

class ZebtoolHwm : public ::testing::Test {
 protected:
  // Kept apart from zebtool() so that a test can take the same state file and choose another
  // board.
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

// The number after "<name>","value": in the JSON document, or -1.
double json_value(const std::string& doc, const std::string& name) {
  const std::string key = "\"name\":\"" + name + "\",\"value\":";
  const size_t at = doc.find(key);
  return at == std::string::npos ? -1 : std::stod(doc.substr(at + key.size()));
}

TEST_F(ZebtoolHwm, SensorsJsonShowsAValueSetOnTheSharedBoard) {
  ASSERT_EQ(zebtool({"sim", "set", "ec.voltage.4", "11.5"}).exit_code, 0);
  ASSERT_EQ(zebtool({"sim", "set", "ec.temp.cpu", "57"}).exit_code, 0);
  const RunResult r = zebtool({"sensors", "--json"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.front(), '{');
  // Checking both ends shows that the output is the JSON document and a newline, with nothing
  // around it.
  EXPECT_EQ(r.out.substr(r.out.size() - 2), "}\n");
  for (const char* member :
       {"\"cpu_temperature\":[", "\"temperature\":[", "\"voltage\":[", "\"current\":[]", "\"fan\":["})
    EXPECT_NE(r.out.find(member), std::string::npos) << member;
  EXPECT_NEAR(json_value(r.out, "12v"), 11.5, 0.02);
  EXPECT_NEAR(json_value(r.out, "cpu"), 57, 0.01);               // the first "cpu" is the CPU temperature
  EXPECT_EQ(r.out.find("\"name\":\"ccm\""), std::string::npos);  // channels the board lacks are left out

  const RunResult text = zebtool({"sensors"});
  ASSERT_EQ(text.exit_code, 0);
  // The 11.5 V set above reads back as 11.497 V, which is why the JSON check allows 0.02.
  EXPECT_NE(text.out.find("voltage          12v          11.497 V\n"), std::string::npos) << text.out;
}

TEST_F(ZebtoolHwm, FanDutyChangesTheSharedBoardsFan) {
  ASSERT_EQ(zebtool({"fan", "0", "duty", "100"}).exit_code, 0);
  // 0x64 is 100: this register holds the percentage itself, not a value scaled to 255.
  EXPECT_EQ(zebtool({"sim", "get", "ec.ram.0x17"}).out, "0x64\n");
  const RunResult smart = zebtool({"fan", "0", "smart", "get"});
  EXPECT_EQ(smart.exit_code, 10);  // this board's EC has no smart fan

  // These mistakes end with the usage status 64, unlike the 10 above for a feature the board
  // lacks. 101 is just past the duty range, and 300 is the second temperature point.
  const RunResult bad = zebtool({"fan", "0", "duty", "101"});
  EXPECT_EQ(bad.exit_code, 64);
  EXPECT_NE(bad.err.find("the duty must be 0 to 100"), std::string::npos) << bad.err;
  const RunResult points = zebtool({"fan", "0", "smart", "set", "40", "300", "20"});
  EXPECT_EQ(points.exit_code, 64);
  EXPECT_NE(points.err.find("a temperature point must be 0 to 255"), std::string::npos) << points.err;
  EXPECT_EQ(zebtool({"fan", "0", "smart", "set", "1", "2"}).exit_code, 64);
  EXPECT_EQ(zebtool({"fan", "0", "spin"}).exit_code, 64);
}

TEST_F(ZebtoolHwm, SmartFanRoundTrip) {
  RunOptions o = shared();
  // The round trip needs a board that has a smart fan. The state file is new for this test, so no
  // other board's state is in it.
  o.env["ZEBAPI_SIM"] = "ZB-EC082A";
  auto tool = [&](std::vector<std::string> args) {
    args.insert(args.begin(), ZEBTOOL_PATH);
    return run(args, o);
  };
  ASSERT_EQ(tool({"fan", "0", "smart", "set", "35", "70", "25", "6"}).exit_code, 0);
  // Switching the smart fan off must keep its points. The four numbers are low temperature, high
  // temperature, low duty and extra; the high duty is not an argument and shows as 100 percent.
  ASSERT_EQ(tool({"fan", "0", "smart", "off"}).exit_code, 0);
  const RunResult off = tool({"fan", "0", "smart"});
  ASSERT_EQ(off.exit_code, 0) << off.err;
  EXPECT_EQ(off.out, "mode 0 (manual duty)\nlow 35 C 25 %\nhigh 70 C 100 %\nextra 6\n");
  ASSERT_EQ(tool({"fan", "0", "smart", "on"}).exit_code, 0);
  // Only the start of the line is compared, so the text describing mode 1 may change freely.
  EXPECT_EQ(tool({"fan", "0", "smart", "get"}).out.substr(0, 7), "mode 1 ");
}

}  // namespace
