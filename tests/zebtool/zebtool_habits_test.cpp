// SPDX-License-Identifier: MIT
// zebtool as users of i2c-tools, libgpiod and lm-sensors expect it: exit statuses with one meaning each,
// names for fans and sensors, hints for 7-bit addresses, JSON scans, a note of the board features, and a
// word when a change to a throw-away simulated board is lost.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>

#include "core/board_table.h"
#include "support/process.h"
#include "support/sim_board.h"
#include "zebtool_run.h"

using zebtest::RunResult;
using zebtest::zebtool;

namespace {

std::string shown(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& a : args) text += a + " ";
  return text;
}

// A failing EC I2C read answers 0x800 plus the controller's status, which would wrap to another exit
// status (2052 to 4, DRIVER_NOT_LOADED_ON_NETWORK); it has an exit status of its own.
TEST(ZebtoolHabits, ExitStatusesNeverCollideAndAMissedAddressHintsAtSevenBits) {
  const RunResult miss = zebtool({"i2c", "get", "0x50", "0"});
  EXPECT_EQ(miss.exit_code, 65) << miss.err;
  EXPECT_NE(miss.err.find("status 2052"), std::string::npos) << miss.err;
  EXPECT_NE(miss.err.find("hint: 0x50 was taken as an 8-bit address (7-bit 0x28); for the 7-bit address 0x50 "
                          "give -7 or 0xA0"),
            std::string::npos)
      << miss.err;
  EXPECT_EQ(miss.out, "");  // the library's diagnostic goes to standard error only

  const RunResult seven = zebtool({"i2c", "-7", "get", "0x50", "0"});
  EXPECT_EQ(seven.exit_code, 0) << seven.err;
  EXPECT_EQ(seven.err.find("hint"), std::string::npos) << seven.err;
  EXPECT_EQ(zebtool({"i2c", "get", "0xA0", "0"}).exit_code, 0);
  // An address that cannot be 7-bit gets no hint.
  EXPECT_EQ(zebtool({"i2c", "get", "0xB0", "0"}).err.find("hint"), std::string::npos);
}

TEST(ZebtoolHabits, InvalidParameterNamesTheArgumentsGiven) {
  struct Case {
    std::vector<std::string> args;
    const char* named;
  };
  const Case cases[] = {
      {{"gpio", "read", "99"}, "zebtool gpio read: INVALID_PARAMETER is about one of: set 99"},
      {{"gpio", "writepin", "1", "9", "1"}, "INVALID_PARAMETER is about one of: set 1, pin 9, value 1"},
  };
  for (const Case& c : cases) {
    const RunResult r = zebtool(c.args);
    EXPECT_EQ(r.exit_code, 7) << shown(c.args) << r.err;
    EXPECT_NE(r.err.find(c.named), std::string::npos) << shown(c.args) << "\n" << r.err;
  }
}

TEST(ZebtoolHabits, FansAndSensorsByTheirNames) {
  const std::string product = "TRX-Q001A";  // a board with automatic fan control
  const RunResult by_number = zebtool({"fan", "0", "smart"}, product);
  const RunResult by_name = zebtool({"fan", "cpu", "smart"}, product);
  EXPECT_EQ(by_name.exit_code, by_number.exit_code);
  EXPECT_EQ(by_name.out, by_number.out);
  const RunResult bad = zebtool({"fan", "blower", "smart"}, product);
  EXPECT_EQ(bad.exit_code, 64);
  EXPECT_NE(bad.err.find("not a fan: 'blower'"), std::string::npos) << bad.err;

  const RunResult some = zebtool({"sensors", "12v", "vcore", "--json"});
  ASSERT_EQ(some.exit_code, 0) << some.err;
  const nlohmann::json doc = nlohmann::json::parse(some.out);
  std::set<std::string> names;
  for (const auto& [family, readings] : doc.items())
    for (const nlohmann::json& r : readings) names.insert(r["name"].get<std::string>());
  EXPECT_EQ(names, (std::set<std::string>{"12v", "vcore"}));
  const RunResult unknown = zebtool({"sensors", "warp"});
  EXPECT_EQ(unknown.exit_code, 64);
  EXPECT_NE(unknown.err.find("sensor 'warp': this board has cpu, processor, system, vcore"),
            std::string::npos)
      << unknown.err;
}

TEST(ZebtoolHabits, ScansAsJson) {
  for (const char* bus : {"i2c", "smbus"}) {
    const RunResult r = zebtool({bus, "scan", "--json"});
    ASSERT_EQ(r.exit_code, 0) << bus << r.err;
    const nlohmann::json found = nlohmann::json::parse(r.out);
    ASSERT_TRUE(found.is_array()) << r.out;
    for (const nlohmann::json& a : found)
      EXPECT_EQ(a["address_7bit"].get<int>() * 2, a["address"].get<int>());
  }
  const nlohmann::json ec = nlohmann::json::parse(zebtool({"i2c", "scan", "--json"}).out);
  EXPECT_EQ(ec, nlohmann::json::parse(R"([{"address":160,"address_7bit":80}])"));
}

TEST(ZebtoolHabits, BoardsShowWhatEachSimulatedBoardHas) {
  const RunResult r = zebtool({"boards", "--json"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::map<std::string, nlohmann::json> features;
  for (const nlohmann::json& row : nlohmann::json::parse(r.out)) features[row["product"]] = row["features"];
  ASSERT_EQ(features.size(), zeb::board_table().size());
  const nlohmann::json& plain = features["ZB-EC112A"];
  EXPECT_GT(plain["gpio_sets"].get<int>(), 0);
  EXPECT_TRUE(plain["watchdog"].get<bool>());
  EXPECT_FALSE(plain["smart_fan"].get<bool>());
  EXPECT_TRUE(plain["ec_i2c"].get<bool>());
  EXPECT_TRUE(features["ZB-EC013A"]["smart_fan"].get<bool>());
  EXPECT_EQ(features[zebtest::row_with_id(88).product_prefix]["gpio_sets"], 9);
  EXPECT_TRUE(features[zebtest::row_with_id(112).product_prefix]["battery"].get<bool>());
  // The table alone, as before, when the features are not wanted.
  const RunResult table = zebtool({"boards", "--table-only", "--json"});
  EXPECT_FALSE(nlohmann::json::parse(table.out)[0].contains("features"));
}

TEST(ZebtoolHabits, AChangeToAThrowAwayBoardSaysHowToKeepIt) {
  const RunResult lost = zebtool({"gpio", "setpindir", "1", "1", "out"});
  ASSERT_EQ(lost.exit_code, 0) << lost.err;
  EXPECT_NE(lost.err.find("export ZEBAPI_SIM_STATE="), std::string::npos) << lost.err;
  EXPECT_NE(lost.err.find("/zeb-ZB-EC112A.state"), std::string::npos) << lost.err;
  EXPECT_EQ(zebtool({"gpio", "read", "1"}).err, "");  // reading changes nothing: no note

  zebtest::TempDir dir;
  const RunResult kept =
      zebtool({"gpio", "setpindir", "1", "1", "out"}, "ZB-EC112A", dir.path() + "/b.state");
  ASSERT_EQ(kept.exit_code, 0) << kept.err;
  EXPECT_EQ(kept.err, "");
}

// Every command the tool has is in its manual page, and every option in the help has a description.
TEST(ZebtoolHabits, ManualAndHelpDescribeEveryCommandAndOption) {
  const std::string header = ZEB_PUBLIC_HEADER;
  std::ifstream in(header.substr(0, header.size() - std::string("zebapi/include/zebapi.h").size()) +
                   "man/zebtool.1");
  ASSERT_TRUE(in) << "man/zebtool.1";
  std::stringstream manual;
  manual << in.rdbuf();

  std::vector<std::vector<std::string>> pending = {{}};
  int pages = 0;
  while (!pending.empty()) {
    std::vector<std::string> command = pending.back();
    pending.pop_back();
    std::vector<std::string> args = command;
    if (!command.empty() && command[0] == "fan") args.insert(args.begin() + 1, "0");
    args.push_back("--help");
    const RunResult r = zebtool(args);
    ASSERT_EQ(r.exit_code, 0) << shown(args);
    ++pages;
    EXPECT_EQ(r.out.find("INT:-2147483648"), std::string::npos) << shown(args) << r.out;
    // CLI11 puts an option's description after its name and type; a line with only "NAME TYPE" and no
    // description on the next indented line is a bare option.
    const std::regex bare(R"(\n  [-\w]+( [A-Z]+(:[^ \n]+)?)*( REQUIRED)?\n(  [-\w]|\n|[A-Z]))");
    EXPECT_FALSE(std::regex_search(r.out, bare)) << shown(args) << r.out;
    const size_t subs = r.out.find("\nSUBCOMMANDS:\n") != std::string::npos ? r.out.find("\nSUBCOMMANDS:\n")
                                                                            : r.out.find("\nSubcommands:\n");
    if (subs == std::string::npos) continue;
    std::istringstream lines(r.out.substr(subs + 14));
    std::string line;
    while (std::getline(lines, line) && line.rfind("  ", 0) == 0) {
      std::istringstream words(line);
      std::string name;
      words >> name;
      std::vector<std::string> sub = command;
      sub.push_back(name);
      if (command.empty()) {
        EXPECT_TRUE(std::regex_search(manual.str(), std::regex("\n\\.B[RI]? \"?" + name + "[ \"\n]")))
            << name << " is not in zebtool(1)";
      }
      pending.push_back(sub);
    }
  }
  EXPECT_GT(pages, 40);
}

}  // namespace
