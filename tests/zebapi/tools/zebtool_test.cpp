// zebtool from the shell: listings, exit statuses, usage.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "core/board_table.h"
#include "support/process.h"
#include "support/sim_board.h"

using zebtest::run;
using zebtest::RunOptions;

namespace {

// Checks zebtool from the outside: the board listing against the library's own table, exit
// statuses, and the usage text for bad arguments. on_board() picks the simulated board through the
// environment and removes the state file variable, so runs share nothing and each starts with a
// fresh board.
RunOptions on_board(const std::string& product) {
  RunOptions o;
  o.env = {{"ZEBAPI_SIM", product}, {"ZEBAPI_SIM_STATE", std::nullopt}};
  return o;
}

TEST(Zebtool, BoardsListsTheTableInOrderAsColumns) {
  zebtest::RunResult r = run({ZEBTOOL_PATH, "boards"});
  ASSERT_EQ(r.exit_code, 0);
  std::istringstream lines(r.out);
  std::string line;
  std::map<int, int> per_type;
  size_t index = 0;
  while (std::getline(lines, line)) {
    // Checked before the index is used, so a listing longer than the table fails here instead of
    // reading past its end.
    ASSERT_LT(index, zeb::board_table().size());
    const zeb::BoardRow& row = zeb::board_table()[index++];
    std::istringstream cols(line);
    std::string prefix;
    int type, variant, platform, id, secondary;
    // The prefix is read up to the tab because it may contain spaces, at which >> would stop.
    std::getline(cols, prefix, '\t');
    cols >> type >> variant >> platform >> id >> secondary;
    EXPECT_EQ(prefix, row.product_prefix);
    EXPECT_EQ(id, row[zeb::col::kBoardId]);
    EXPECT_EQ(secondary, row[zeb::col::kSecondaryType]);
    ++per_type[type];
  }
  // The loop checks only the lines that were printed, so the total catches a listing that ends
  // early. The counts per type add up to the same 169.
  EXPECT_EQ(index, 169u);
  EXPECT_EQ(per_type, (std::map<int, int>{{1, 38}, {2, 19}, {3, 107}, {4, 2}, {5, 3}}));
}

TEST(Zebtool, ExitStatusIsTheLibraryStatus) {
  const std::string product = zeb::board_table().front().product_prefix;
  zebtest::RunResult info = run({ZEBTOOL_PATH, "info"}, on_board(product));
  EXPECT_EQ(info.exit_code, 0) << info.err;
  EXPECT_NE(info.out.find("4.7.21.20240816"), std::string::npos);
  EXPECT_NE(info.out.find("Embedded Board"), std::string::npos);

  // A product name that matches no board ends with status 10, not with the usage status 64.
  EXPECT_EQ(run({ZEBTOOL_PATH, "info"}, on_board("NOT A BOARD")).exit_code, 10);
  zebtest::RunResult io = run({ZEBTOOL_PATH, "io", "read", "0x80"}, on_board(product));
  EXPECT_EQ(io.exit_code, 0);
  EXPECT_EQ(io.out, "0xFF\n");
  EXPECT_EQ(run({ZEBTOOL_PATH, "io", "write", "0x80", "0x12", "w"}, on_board(product)).exit_code, 0);
  EXPECT_EQ(run({ZEBTOOL_PATH, "msr", "read", "0x198"}, on_board(product)).exit_code, 0);
}

TEST(Zebtool, BadArgumentsPrintUsage) {
  // In order: no command, an unknown command, a missing port, a port just past 16 bits, a value
  // just past one byte, an unknown width and a surplus argument.
  for (std::vector<std::string> args : {std::vector<std::string>{}, {"nope"}, {"io", "read"}, {"io", "read", "0x10000"},
                                        {"io", "write", "0x80", "256"}, {"io", "read", "0x80", "q"}, {"boards", "x"}}) {
    args.insert(args.begin(), ZEBTOOL_PATH);
    zebtest::RunResult r = run(args, on_board(zeb::board_table().front().product_prefix));
    // The argument count, program path included, helps to tell which case failed.
    EXPECT_EQ(r.exit_code, 64) << args.size();
    EXPECT_NE(r.err.find("usage: zebtool"), std::string::npos);
  }
}

}  // namespace
