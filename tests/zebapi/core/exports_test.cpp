// SPDX-License-Identifier: MIT
// The shared library exports every function its header declares, and a C program can call them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "core/board_table.h"
#include "support/process.h"
#include "support/sim_board.h"

namespace {

// The library is checked from outside: names marked ZEB_EXPORT in the public header are looked up
// among the dynamic symbols that nm lists, then a C client runs as a separate process and its
// printed statuses are compared. The lookup goes one way, so an exported symbol that the header
// lacks passes unnoticed.
std::set<std::string> declared_exports() {
  std::ifstream in(ZEB_PUBLIC_HEADER);
  EXPECT_TRUE(in.is_open()) << ZEB_PUBLIC_HEADER;
  std::stringstream text;
  text << in.rdbuf();
  const std::string s = text.str();
  std::set<std::string> names;
  // A line such as "ZEB_EXPORT int32_t ZEB_LED_Get(" yields ZEB_LED_Get. The return type must be a
  // single word with at most one star; a declaration with a longer type is passed over.
  const std::regex declaration(R"(ZEB_EXPORT\s+[A-Za-z0-9_]+\s*\*?\s*(ZEB_[A-Za-z0-9_]+)\s*\()");
  for (auto it = std::sregex_iterator(s.begin(), s.end(), declaration); it != std::sregex_iterator(); ++it)
    names.insert((*it)[1].str());
  return names;
}

TEST(SharedLibrary, DynamicTableHoldsEveryDeclaredExport) {
  const std::set<std::string> declared = declared_exports();
  // Without this floor, a pattern that matched nothing would let the loop over the declared names
  // pass with no check made.
  ASSERT_GT(declared.size(), 80u);
  for (const char* name :
       {"ZEB_LED_Set", "ZEB_LANBYPASS_WDT_Trigger", "ZEB_HW_Config_Get", "ZEB_EC_SmartBattery",
        "ZEB_HWM_SetBeep", "ZEB_HWM_PlayNote", "ZEB_HWM_SetMetronome"})
    EXPECT_TRUE(declared.count(name)) << name;
  const zebtest::RunResult nm =
      zebtest::run({"/bin/sh", "-c", std::string("nm -D --defined-only ") + ZEB_SHARED_LIBRARY});
  ASSERT_EQ(nm.exit_code, 0) << nm.err;
  std::set<std::string> exported;
  std::istringstream lines(nm.out);
  // The symbol name is whatever follows the last space of a line.
  for (std::string line; std::getline(lines, line);) exported.insert(line.substr(line.rfind(' ') + 1));
  for (const std::string& name : declared) EXPECT_TRUE(exported.count(name)) << name << " is not exported";
}

struct FeatureBoard {
  int board_id;
  const char* statuses;  // init, then the calls of `c_client features` in order
};

// 117: EC LEDs and LAN bypass; 95: the two-EC board's configuration switches, no LEDs or battery.
TEST(CClient, CallsTheFeatureExportsOnSimulatedBoards) {
  const FeatureBoard cases[] = {{117, "0 0 0 10 0 0 0 0 10 10 0 0 0 0 0 0\n"},
                                {95, "0 10 10 10 10 10 10 10 0 0 10 0 0 0 0 0\n"}};
  for (const FeatureBoard& c : cases) {
    zebtest::RunOptions o;
    o.env = {{"ZEBAPI_SIM", std::string(zebtest::row_with_id(c.board_id).product_prefix)}};
    const zebtest::RunResult r = zebtest::run({ZEB_C_CLIENT, "features"}, o);
    EXPECT_EQ(r.out, c.statuses) << c.board_id << r.err;
    // The client exits with the init status alone, so the 10s among the later calls do not affect
    // it.
    EXPECT_EQ(r.exit_code, 0);
  }
}

}  // namespace
