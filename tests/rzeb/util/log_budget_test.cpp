// SPDX-License-Identifier: MIT
// The log bytes that clients without a key may cause, on a clock the tests move by hand.
#include "util/log_budget.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/log_capture.h"
#include "util/client_address.h"

namespace {

using namespace std::chrono_literals;
using rzeb::LogBudget;

struct ManualClock {
  LogBudget::TimePoint now{};
  LogBudget::Clock clock() {
    return [this] { return now; };
  }
};

// The bytes admitted of `lines` lines of `bytes` bytes each.
size_t admitted(LogBudget& budget, const std::string& address, int lines, size_t bytes = 100) {
  size_t n = 0;
  for (int i = 0; i < lines; ++i) n += budget.admit(address, bytes) ? bytes : 0;
  return n;
}

TEST(LogBudget, AnAddressGetsItsShareAPeriodThenOneLineCountsTheRest) {
  rzebtest::LogCapture log;
  ManualClock time;
  LogBudget budget(time.clock(), {.bytes = 8000, .address_bytes = 1000});
  EXPECT_EQ(admitted(budget, "10.0.0.1", 1000), 1000u);
  EXPECT_EQ(admitted(budget, "10.0.0.2", 3), 300u) << "other addresses have their own share";
  EXPECT_EQ(log.text(), "") << "nothing is said while the period runs";

  time.now += 1s;
  EXPECT_EQ(admitted(budget, "10.0.0.1", 1000), 1000u);
  const std::string said = log.text();
  EXPECT_NE(said.find("Dropped 990 log lines (99000 bytes) about requests without a key from 10.0.0.1:"), std::string::npos)
      << said;
  EXPECT_EQ(said.find("10.0.0.2"), std::string::npos) << "nothing was dropped for it";

  // The count also comes when the flood is over and another address logs.
  time.now += 1s;
  EXPECT_TRUE(budget.admit("10.0.0.3", 100));
  EXPECT_NE(log.text().find("Dropped 990 log lines (99000 bytes) about requests without a key from 10.0.0.1:", said.size()), std::string::npos);
}

// 1,900 addresses (a loopback /8 gives millions) flooding together get the budget, not 1,900 shares;
// the dropped lines are summed up in one line, not one per address.
TEST(LogBudget, ManyAddressesTogetherStayWithinTheBudget) {
  rzebtest::LogCapture log;
  ManualClock time;
  const LogBudget::Limits limits{.bytes = 8192, .address_bytes = 1024};
  LogBudget budget(time.clock(), limits);
  size_t written = 0;
  for (int round = 0; round < 5; ++round)
    for (int a = 0; a < 1900; ++a)
      written += admitted(budget, "127.0." + std::to_string(a / 250) + "." + std::to_string(a % 250), 1, 180);
  EXPECT_LE(written, limits.bytes);
  EXPECT_GT(written, limits.bytes - 180) << "the budget is used, not wasted";
  time.now += 1s;
  size_t next = 0;
  for (int a = 0; a < 1900; ++a)
    next += admitted(budget, "127.0." + std::to_string(a / 250) + "." + std::to_string(a % 250), 1, 180);
  const std::string said = log.text();
  EXPECT_NE(said.find("from 1900 addresses, the most from 127.0."), std::string::npos) << said;
  EXPECT_EQ(said.find('\n'), said.rfind('\n')) << "one line: " << said;
  // The line about the dropped ones is paid from the next period's budget.
  const size_t summary = said.size() - said.find("Dropped") + LogBudget::kLineLayoutBytes - 1;
  EXPECT_LE(next + summary, limits.bytes);
  EXPECT_GT(next + summary, limits.bytes - 180);
}

TEST(LogBudget, AnIpv6SlashSixtyFourIsOneAddress) {
  ManualClock time;
  LogBudget budget(time.clock(), {.bytes = 100000, .address_bytes = 1000});
  size_t one_network = 0;
  for (int i = 0; i < 50; ++i)
    one_network += admitted(budget, "2001:db8:1:2::" + std::to_string(i + 1), 1);
  EXPECT_EQ(one_network, 1000u);
  EXPECT_EQ(admitted(budget, "2001:db8:1:3::1", 1), 100u) << "the next /64 has its own share";
  EXPECT_EQ(admitted(budget, "::ffff:10.0.0.1", 10), 1000u);
  EXPECT_EQ(admitted(budget, "10.0.0.1", 1), 0u) << "an IPv4-mapped address is its IPv4 address";
}

TEST(ClientAddress, KeysCountAnIpv6AddressAsItsSlashSixtyFour) {
  struct Case {
    std::string address, key;
  } cases[] = {
      {"10.1.2.3", "10.1.2.3"},
      {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"},
      {"2001:DB8:1:2::1", "2001:db8:1:2::/64"},
      {"::1", "::/64"},
      {"::ffff:192.0.2.7", "192.0.2.7"},
      {"fe80::1", "fe80::/64"},
      {"", ""},
      {"not an address", "not an address"},
  };
  for (const Case& c : cases) EXPECT_EQ(rzeb::address_share_key(c.address), c.key) << c.address;
}

// While the table is full, addresses it does not hold share one entry, so many addresses cannot add up
// to more than one share either.
TEST(LogBudget, AddressesBeyondTheTableShareOneEntry) {
  rzebtest::LogCapture log;
  ManualClock time;
  LogBudget budget(time.clock(), {.bytes = 100000, .address_bytes = 200, .period = 1s, .addresses = 3});
  for (const char* address : {"10.0.0.1", "10.0.0.2", "10.0.0.3"}) EXPECT_EQ(admitted(budget, address, 1), 100u);
  size_t shared = 0;
  for (int i = 0; i < 100; ++i) shared += admitted(budget, "10.1.0." + std::to_string(i), 1);
  EXPECT_EQ(shared, 200u);
  EXPECT_EQ(admitted(budget, "10.0.0.1", 5), 100u) << "a held address keeps its own share";
  time.now += 1s;
  EXPECT_TRUE(budget.admit("10.1.0.1", 100)) << "the period is over: room for new addresses";
  EXPECT_NE(log.text().find("Dropped 102 log lines (10200 bytes) about requests without a key from 2 addresses, the most from "
                          "addresses beyond the table:"),
            std::string::npos)
      << log.text();
}

}  // namespace
