// SPDX-License-Identifier: MIT
// The log lines one client address may cause, on a clock the tests move by hand.
#include "util/log_budget.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/log_capture.h"

namespace {

using namespace std::chrono_literals;
using rzeb::LogBudget;

struct ManualClock {
  LogBudget::TimePoint now{};
  LogBudget::Clock clock() {
    return [this] { return now; };
  }
};

int admitted(LogBudget& budget, const std::string& address, int lines) {
  int n = 0;
  for (int i = 0; i < lines; ++i) n += budget.admit(address);
  return n;
}

TEST(LogBudget, AFewLinesAPeriodThenOneLineCountingTheRest) {
  rzebtest::LogCapture log;
  ManualClock time;
  LogBudget budget(time.clock(), {});
  EXPECT_EQ(admitted(budget, "10.0.0.1", 1000), 5);
  EXPECT_EQ(admitted(budget, "10.0.0.2", 3), 3) << "other addresses keep their own budget";
  EXPECT_EQ(log.text(), "") << "nothing is said while the period runs";

  time.now += 1s;
  EXPECT_EQ(admitted(budget, "10.0.0.1", 1000), 5);
  const std::string said = log.text();
  EXPECT_NE(said.find("Dropped 995 log lines about requests from 10.0.0.1"), std::string::npos) << said;
  EXPECT_EQ(said.find("10.0.0.2"), std::string::npos) << "nothing was dropped for it";

  // The count also comes when the flood is over and another address logs.
  time.now += 1s;
  EXPECT_TRUE(budget.admit("10.0.0.3"));
  EXPECT_NE(log.text().find("Dropped 995 log lines about requests from 10.0.0.1", said.size()),
            std::string::npos);
}

// While the table is full, addresses it does not hold share one budget, so many addresses cannot add up
// to a flood either.
TEST(LogBudget, AddressesBeyondTheTableShareOneBudget) {
  rzebtest::LogCapture log;
  ManualClock time;
  LogBudget budget(time.clock(), {.lines = 2, .period = 1s, .addresses = 3});
  for (const char* address : {"10.0.0.1", "10.0.0.2", "10.0.0.3"}) EXPECT_EQ(admitted(budget, address, 1), 1);
  int shared = 0;
  for (int i = 0; i < 100; ++i) shared += budget.admit("10.1.0." + std::to_string(i));
  EXPECT_EQ(shared, 2);
  EXPECT_EQ(admitted(budget, "10.0.0.1", 5), 1) << "a held address keeps its own budget";
  time.now += 1s;
  EXPECT_TRUE(budget.admit("10.1.0.1")) << "the periods are over: room for new addresses";
  EXPECT_NE(log.text().find("Dropped 98 log lines about requests from other addresses"), std::string::npos)
      << log.text();
}

}  // namespace
