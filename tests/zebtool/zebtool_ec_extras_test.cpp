// SPDX-License-Identifier: MIT
// zebtool led, button, lanbypass, hwconfig, battery and the speaker commands on a shared simulated board.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "support/process.h"
#include "support/sim_board.h"

using zebtest::run;
using zebtest::RunOptions;
using zebtest::RunResult;

namespace {

// Drives EC features and the speaker through separate zebtool processes, then checks them from two
// sides: what the tool reads back, and what the simulator holds in its registers and tone record.
// The processes share a board only through a state file in the fixture's temporary directory, so a
// set must come before the get that relies on it. GoogleTest builds a new fixture for each test,
// so no state passes from one test to the next.
class ZebtoolEcExtras : public ::testing::Test {
 protected:
  RunResult zebtool(int board_id, std::vector<std::string> args) const {
    RunOptions o;
    // The state file is named after the board id, so two boards used in one test would not
    // overwrite each other's state.
    o.env = {{"ZEBAPI_SIM", std::string(zebtest::row_with_id(board_id).product_prefix)},
             {"ZEBAPI_SIM_STATE", dir_.path() + "/board" + std::to_string(board_id) + ".state"}};
    args.insert(args.begin(), ZEBTOOL_PATH);
    return run(args, o);
  }
  std::string sim_get(int board_id, const std::string& key) const {
    const RunResult r = zebtool(board_id, {"sim", "get", key});
    // A failed read comes back as its error text in angle brackets, so a comparison with a
    // register value fails and shows the cause.
    return r.exit_code == 0 ? r.out : "<" + r.err + ">";
  }

  zebtest::TempDir dir_;
};

TEST_F(ZebtoolEcExtras, BatteryDecodesItsFiguresWithUnitsAndAsJson) {
  const RunResult text = zebtool(112, {"battery"});
  ASSERT_EQ(text.exit_code, 0) << text.err;
  EXPECT_NE(text.out.find("chemistry: LION\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("relative_charge: 87 %\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("voltage: 12.1"), std::string::npos) << text.out;
  for (const char* count : {"remaining_capacity: ", "full_capacity: ", "cycle_count: ", "design_capacity: "}) {
    const size_t at = text.out.find(count);
    // This must stop the test when the label is missing: substr with npos as its start would
    // throw.
    ASSERT_NE(at, std::string::npos) << count;
    const std::string line = text.out.substr(at, text.out.find('\n', at) - at);
    EXPECT_EQ(line.find('.'), std::string::npos) << line;  // counts are whole numbers
  }
  const RunResult json = zebtool(112, {"battery", "--json"});
  ASSERT_EQ(json.exit_code, 0) << json.err;
  const nlohmann::json doc = nlohmann::json::parse(json.out);
  EXPECT_EQ(doc["manufacturer"], "ZEB Power");
  EXPECT_NEAR(doc["voltage"].get<double>(), 12.12, 0.01);
  EXPECT_NEAR(doc["current"].get<double>(), -0.85, 0.001);
  EXPECT_NEAR(doc["temperature"].get<double>(), 29.5, 1.0);
  // The JSON type matters here, not just the value: 87 parses as an integer, while 87.0 would
  // parse as a float and fail.
  for (const char* count : {"relative_charge", "remaining_capacity", "full_capacity", "cycle_count", "design_capacity"})
    EXPECT_TRUE(doc[count].is_number_integer()) << count << ": " << doc[count];
}

TEST_F(ZebtoolEcExtras, LedsAndLanBypassReachTheEc) {
  ASSERT_EQ(zebtool(117, {"led", "set", "3", "1"}).exit_code, 0);
  EXPECT_EQ(zebtool(117, {"led", "get", "3"}).out, "1\n");
  EXPECT_EQ(zebtool(117, {"led", "get", "9"}).exit_code, 10);
  ASSERT_EQ(zebtool(117, {"lanbypass", "set", "6", "125"}).exit_code, 0);
  // The 125 seconds are split into minutes and seconds: 125 = 2 * 60 + 5, so 0x51 holds 2 and 0x52
  // holds 5.
  EXPECT_EQ(sim_get(117, "ec.ram.0x52"), "0x05\n");
  EXPECT_EQ(sim_get(117, "ec.ram.0x51"), "0x02\n");
  EXPECT_EQ(zebtool(117, {"lanbypass", "get", "6"}).out, "125\n");
  // 15360 / 60 = 256 minutes, one more than a byte can hold; 15359 would still split into 255 and
  // 59.
  EXPECT_EQ(zebtool(117, {"lanbypass", "set", "6", "15360"}).exit_code, 64);
  ASSERT_EQ(zebtool(117, {"lanbypass", "trigger"}).exit_code, 0);
  EXPECT_EQ(sim_get(117, "ec.lanbypass.armed"), "1\n");
  EXPECT_EQ(zebtool(117, {"lanbypass", "set", "4", "1", "0"}).exit_code, 14);
  ASSERT_EQ(zebtool(117, {"lanbypass", "disable"}).exit_code, 0);
  EXPECT_EQ(zebtool(117, {"button"}).exit_code, 10);
}

TEST_F(ZebtoolEcExtras, HardwareConfigurationOnTheTwoEcBoard) {
  ASSERT_EQ(zebtool(95, {"hwconfig", "set", "8", "0x5A"}).exit_code, 0);
  EXPECT_EQ(zebtool(95, {"hwconfig", "get", "8"}).out, "90\n");
  // The value must land in the second EC's RAM, hence the ec2 key. The tool prints the same byte
  // in decimal, 0x5A = 90.
  EXPECT_EQ(sim_get(95, "ec2.ram.0x60"), "0x5A\n");
}

TEST_F(ZebtoolEcExtras, SpeakerCommandsAreRecordedAndRenderedToAWaveFile) {
  EXPECT_EQ(zebtool(112, {"beep", "440", "1"}).exit_code, 15);
  ASSERT_EQ(zebtool(112, {"beep", "500", "1"}).exit_code, 0);
  ASSERT_EQ(zebtool(112, {"note", "0", "6", "2", "--bpm", "120"}).exit_code, 0);
  // Without a tempo a note would last no time at all: refused before the board is touched.
  const RunResult no_tempo = zebtool(112, {"note", "0", "6", "2"});
  EXPECT_EQ(no_tempo.exit_code, 64);
  EXPECT_NE(no_tempo.err.find("--bpm"), std::string::npos) << no_tempo.err;
  const std::string tones = sim_get(112, "speaker.tones");
  // Both pitches fit a 1193182 Hz PC timer clock divided by a whole number: 1193182 / 2386 =
  // 500.08 and 1193182 / 2711 = 440.13. The second can only come from the note, as the 440 beep
  // was refused.
  EXPECT_NE(tones.find("500.08 Hz"), std::string::npos) << tones;
  EXPECT_NE(tones.find("440.13 Hz"), std::string::npos) << tones;
  EXPECT_NE(tones.find("for 1.000 s"), std::string::npos) << tones;
  const std::string wav = dir_.path() + "/tones.wav";
  const RunResult r = zebtool(112, {"sim", "speaker", "--wav", wav});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::ifstream in(wav, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  EXPECT_GT(bytes.size(), 44u + 22050u * 2);  // a second of beep and a second of note at least
}

}  // namespace
