// SPDX-License-Identifier: MIT
// zebtool from the shell: listings, JSON, help, exit statuses and the messages of bad invocations.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/board_table.h"
#include "support/process.h"
#include "support/sim_board.h"
#include "zebtool_run.h"

using zebtest::RunResult;
using zebtest::zebtool;

namespace {

// The check on the exit status is an EXPECT because gtest's ASSERT macros work only in functions
// that return void. After a failed run the parse therefore still goes ahead, and the child's error
// text is already in the test log by the time it throws.
nlohmann::json json_of(const RunResult& r) {
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return nlohmann::json::parse(r.out);  // throws, and fails the test, on anything but one JSON document
}

// Rows are compared by index, so the order of the listing is checked along with its values. The
// expected side is the table linked into the test, the actual side is what the separate process
// printed.
TEST(Zebtool, BoardsJsonIsTheTableWithBackendNames) {
  const nlohmann::json rows = json_of(zebtool({"boards", "--json"}));
  // Has to stop the test when it fails: the loop below uses one index for both tables.
  ASSERT_EQ(rows.size(), zeb::board_table().size());
  std::map<std::string, int> per_name;
  for (size_t i = 0; i < rows.size(); ++i) {
    const zeb::BoardRow& row = zeb::board_table()[i];
    EXPECT_EQ(rows[i]["product"], row.product_prefix);
    EXPECT_EQ(rows[i]["backend"], row[zeb::col::kBackendType]);
    EXPECT_EQ(rows[i]["board_id"], row[zeb::col::kBoardId]);
    EXPECT_EQ(rows[i]["secondary"], row[zeb::col::kSecondaryType]);
    ++per_name[rows[i]["backend_name"]];
  }
  // Comparing whole maps also fails on a back-end name that is not listed here. The counts add up
  // to 169 rows, so a board added to the table needs its count raised.
  EXPECT_EQ(per_name, (std::map<std::string, int>{{"Super I/O type 1", 38}, {"Super I/O type 2", 19}, {"EC", 107},
                                                  {"chipset type 4", 2}, {"Super I/O type 5", 3}}));
  const RunResult text = zebtool({"boards"});
  // The leading newline ties the match to the start of a line. The product column is 14 wide plus
  // a space, so the 9 letters of ZB-EC112A are followed by 6 spaces.
  EXPECT_NE(text.out.find("\nZB-EC112A      3 EC "), std::string::npos) << text.out.substr(0, 300);
}

TEST(Zebtool, InfoAndGpioJson) {
  const nlohmann::json info = json_of(zebtool({"info", "--json"}));
  EXPECT_EQ(info["library_version"], "4.7.21.20240816");
  EXPECT_EQ(info["platform_type"], "Embedded Board");
  EXPECT_TRUE(info["second_ec_version"].is_null());

  const nlohmann::json gpio = json_of(zebtool({"gpio", "--json"}));
  // Guards the index 0 used from here on.
  ASSERT_FALSE(gpio["sets"].empty());
  const nlohmann::json& set = gpio["sets"][0];
  EXPECT_EQ(set["pin"].size(), set["pins"].get<size_t>());
  // Each call is a new process with its own board, so this holds only because fresh simulated
  // boards start in the same state.
  EXPECT_EQ(json_of(zebtool({"gpio", "read", "1", "--json"}))["level"], set["level"]);
  // The listing gives the direction as a word, pindir as a number with 1 for input. The set is
  // passed as 0x1 to cover hexadecimal input as well.
  EXPECT_EQ(json_of(zebtool({"gpio", "pindir", "0x1", "1", "--json"}))["direction"],
            set["pin"][0]["direction"] == "in" ? 1 : 0);
}

TEST(Zebtool, ExitStatusIsTheLibraryStatus) {
  const RunResult info = zebtool({"info"});
  EXPECT_EQ(info.exit_code, 0) << info.err;
  EXPECT_NE(info.out.find("4.7.21.20240816"), std::string::npos);
  // A product the library does not know must surface as its own status, 10, and not as the usage
  // status 64.
  EXPECT_EQ(zebtool({"info"}, "NOT A BOARD").exit_code, 10);
  const RunResult io = zebtool({"io", "read", "0x80"});
  EXPECT_EQ(io.exit_code, 0);
  EXPECT_EQ(io.out, "0xFF\n");
  // 128 is port 0x80 in decimal, so this line covers decimal input and the width argument
  // together.
  EXPECT_EQ(zebtool({"io", "write", "128", "0x12", "w"}).exit_code, 0);
  EXPECT_EQ(zebtool({"msr", "read", "0x198"}).exit_code, 0);
  // Set 99 lies within the range the argument parser accepts, 0..2147483647, so the refusal comes
  // from the library as 7 and not from the parser as 64.
  EXPECT_EQ(zebtool({"gpio", "read", "99"}).exit_code, 7);
}

TEST(Zebtool, VersionAndHelpOfEveryCommand) {
  const RunResult version = zebtool({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(version.out.rfind("zebtool 4.7.21", 0), 0u) << version.out;
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{}, {"boards"}, {"info"}, {"gpio"}, {"gpio", "writepin"}, {"wdt"}, {"wdt", "arm"},
        {"wdt", "status"}, {"sensors"}, {"fan"}, {"fan", "0", "smart", "set"}, {"metrics"}, {"smbus"},
        {"smbus", "eeprom-read"}, {"i2c", "wget"}, {"io", "write"}, {"msr", "read"}, {"cpu"}, {"brightness", "set"},
        {"sim", "set"}}) {
    std::vector<std::string> args = command;
    // Added last, so the help asked for is that of the innermost subcommand. With the empty
    // command it is the sole argument, which keeps args[0] below valid.
    args.push_back("--help");
    const RunResult r = zebtool(args);
    EXPECT_EQ(r.exit_code, 0) << args[0];
    // The 0 in the fan commands is a fan number and does not belong to the command's name: fan 0
    // smart set must show "Usage: zebtool fan smart set".
    std::string usage = "Usage: zebtool";
    for (const std::string& word : command)
      if (word != "0") usage += " " + word;
    EXPECT_NE(r.out.find(usage), std::string::npos) << usage << "\n" << r.out;
  }
}

// Each mistake: exit 64 and a message that names it, before the board is touched.
TEST(Zebtool, BadInvocationsSayWhatIsWrong) {
  // The message is a fragment to be found anywhere in the error output, so a case can quote just
  // the part that matters.
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // The numeric cases sit just outside the accepted range where they can, such as 0 and 256 for a
  // timeout of 1..255, so a limit that moves by one is noticed.
  const Case cases[] = {
      {{}, "zebtool: A subcommand is required"},
      {{"nope"}, "zebtool: unknown command 'nope' (commands: boards, info, gpio, wdt,"},
      {{"boards", "x"}, "The following argument was not expected: x"},
      {{"wdt", "arm", "256", "s"}, "zebtool wdt arm: timeout: must be 1..255 (decimal or 0x-hex), not '256'"},
      {{"wdt", "arm", "0", "s"}, "timeout: must be 1..255"},
      {{"wdt", "arm", "10", "h"}, "unit: h not in {s,m,seconds,minutes}"},
      {{"wdt", "arm", "10"}, "unit is required"},
      {{"wdt", "config", "10", "s"}, "use 'zebtool wdt arm <timeout> <s|m>'"},
      {{"wdt", "trigger"}, "use 'zebtool wdt arm <timeout> <s|m>'"},
      {{"gpio", "write", "1", "0x1FF"}, "zebtool gpio write: mask: must be 0x0..0xFF (decimal or 0x-hex), not '0x1FF'"},
      {{"gpio", "writepin", "1", "2", "2"}, "value: must be 0..1"},
      {{"gpio", "setpindir", "1", "2", "up"}, "direction: up not in {in,out,1,0}"},
      {{"gpio", "read", "1x"}, "set: must be 0..2147483647 (decimal or 0x-hex), not '1x'"},
      {{"io", "read"}, "port is required"},
      {{"io", "read", "0x10000"}, "port: must be 0x0..0xFFFF"},
      {{"io", "write", "0x80", "256"}, "value: must be 0x0..0xFF"},
      {{"io", "read", "0x80", "q"}, "width: q not in {b,w,d}"},
      {{"fan", "0", "duty", "101"}, "percent: must be 0..100"},
      {{"fan", "0", "smart", "set", "40", "300", "20"}, "a temperature point: must be 0..255"},
      {{"fan", "0", "smart", "set", "1", "2"}, "smart set takes 3 or 4 values (two-point) or 8 (four-point curve), not 2"},
      {{"fan", "0", "spin"}, "zebtool fan: unknown command 'spin' (commands: duty, smart)"},
      {{"cpu", "extra"}, "The following argument was not expected: extra"},
      {{"smbus"}, "A subcommand is required"},
      {{"smbus", "get", "0xA1", "0"}, "0xA1 is not an 8-bit address (bit 0 set)"},
      {{"smbus", "-7", "get", "0x80", "0"}, "7-bit address: must be 0x1..0x7F"},
      {{"smbus", "get", "0xA0", "0x100"}, "command: must be 0x0..0xFF"},
      {{"smbus", "block-read", "0xA0", "0", "33"}, "count: must be 1..32"},
      {{"smbus", "set", "0xA0", "0", "0x100"}, "a byte write takes 0..0xFF"},
      {{"i2c", "clock", "200"}, "khz: 200 not in {400,100,50}"},
      {{"i2c", "set", "0xA0", "0", "zz"}, "byte: must be 0x0..0xFF (decimal or 0x-hex), not 'zz'"},
      {{"i2c", "eeprom-read", "0xA0", "0xFFFF", "2"}, "offset + count must stay within 0x10000"},
      {{"brightness", "set", "256"}, "level: must be 0..255"},
      {{"metrics", "extra"}, "The following argument was not expected: extra"},
  };
  for (const Case& c : cases) {
    const RunResult r = zebtool(c.args);
    // Joins the arguments for the failure text, since all cases share the same three checks.
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    EXPECT_EQ(r.exit_code, 64) << shown;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << shown << "\n" << r.err;
    // Whatever the mistake, the message must also point the user to the help.
    EXPECT_NE(r.err.find("--help' for the usage"), std::string::npos) << shown;
  }
}

}  // namespace
