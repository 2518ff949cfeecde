// SPDX-License-Identifier: MIT
// Failed logins per client address and per account, on a clock the tests move by hand.
#include "accounts/login_throttle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/log_capture.h"

namespace {

using namespace std::chrono_literals;
using rzeb::LoginThrottle;

// The returned function reads this object through its address, so the object must stay in place
// and outlive the throttle. The tests ensure that by declaring the clock first, since locals are
// destroyed in reverse order.
struct ManualClock {
  LoginThrottle::TimePoint now{};
  LoginThrottle::Clock clock() {
    return [this] { return now; };
  }
};

// Without an account argument a failure counts for the address only.
void fail(LoginThrottle& throttle, const std::string& address, int times) {
  for (int i = 0; i < times; ++i) throttle.record_failure(address);
}

TEST(LoginThrottle, TenFailuresWithinAMinuteCloseThatAddressForTheRestOfTheMinute) {
  // The minute runs from the first failure, not from the one that closes the address. Nine
  // failures at 0 s and a tenth at 30 s close it, it is still closed at 59 s, and it opens at 60
  // s, only 30 s after the block began.
  ManualClock time;
  LoginThrottle throttle(time.clock(), {});
  fail(throttle, "10.0.0.1", 9);
  EXPECT_FALSE(throttle.is_blocked("10.0.0.1"));
  time.now += 30s;
  fail(throttle, "10.0.0.1", 1);
  EXPECT_TRUE(throttle.is_blocked("10.0.0.1"));
  EXPECT_FALSE(throttle.is_blocked("10.0.0.2"));

  time.now += 29s;
  EXPECT_TRUE(throttle.is_blocked("10.0.0.1"));
  time.now += 1s;
  EXPECT_FALSE(throttle.is_blocked("10.0.0.1"));
  // A new minute counts from nothing.
  fail(throttle, "10.0.0.1", 9);
  // Had the earlier ten been carried over, these nine would make 19 and the address would be
  // closed.
  EXPECT_FALSE(throttle.is_blocked("10.0.0.1"));
}

TEST(LoginThrottle, FailuresOfDifferentMinutesDoNotAddUp) {
  ManualClock time;
  LoginThrottle throttle(time.clock(), {});
  fail(throttle, "10.0.0.1", 9);
  // At 61 s the first window is over, so the tenth failure overall is the first of a new window.
  time.now += 61s;
  fail(throttle, "10.0.0.1", 1);
  EXPECT_FALSE(throttle.is_blocked("10.0.0.1"));
}

TEST(LoginThrottle, TheBlockIsLoggedOnceAtWarning) {
  ManualClock time;
  LoginThrottle throttle(time.clock(), {});
  rzebtest::LogCapture log;
  // The tenth failure writes the line, and the fifteen after it must add none.
  fail(throttle, "10.0.0.7", 25);
  const std::string text = log.text();
  const std::string line = "[warning] Security: 10 failed logins from 10.0.0.7";
  ASSERT_NE(text.find(line), std::string::npos) << text;
  // The first and the last occurrence being the same position proves that there is just one.
  EXPECT_EQ(text.find(line), text.rfind(line)) << text;
}

TEST(LoginThrottle, AFloodFromManyAddressesStaysWithinTheBound) {
  ManualClock time;
  // Limits that are not named in the braces keep their defaults, here and in the tests below.
  LoginThrottle throttle(time.clock(), {.failures = 10, .window = 60s, .addresses = 100});
  fail(throttle, "10.0.0.1", 10);
  for (int i = 0; i < 99; ++i) fail(throttle, "flood" + std::to_string(i), 1);
  EXPECT_TRUE(throttle.is_blocked("10.0.0.1"));  // the table is full, not over-full

  // The first 99 names are tracked already, and the other 9,901 are new. The clock stands still,
  // so no window expires, and each new address can enter a full table only if another leaves it.
  for (int i = 0; i < 10000; ++i) fail(throttle, "flood" + std::to_string(i), 1);
  EXPECT_EQ(throttle.tracked_addresses(), 100u);

  time.now += 60s;  // every window has ended: all of them are dropped
  // One more failure is recorded before counting. Afterwards only its own address may be left of
  // the hundred.
  fail(throttle, "10.0.0.2", 1);
  EXPECT_EQ(throttle.tracked_addresses(), 1u);
}

// A guesser spread over many addresses: each address fails once, the account is closed after ten, for
// the rest of its minute only, and for nobody else.
TEST(LoginThrottle, TenFailuresForOneAccountFromAnywhereCloseThatAccountForTheRestOfTheMinute) {
  rzebtest::LogCapture log;
  ManualClock time;
  LoginThrottle throttle(time.clock(), {});
  // The second argument counts the same failure for the account as well as for the address.
  for (int i = 0; i < 9; ++i) throttle.record_failure("10.2.0." + std::to_string(i), "admin");
  EXPECT_FALSE(throttle.is_account_blocked("admin", "10.9.9.9"));
  time.now += 30s;
  throttle.record_failure("10.2.1.1", "admin");
  EXPECT_TRUE(throttle.is_account_blocked("admin", "10.9.9.9"));
  EXPECT_FALSE(throttle.is_account_blocked("operator", "10.9.9.9"));
  EXPECT_FALSE(throttle.is_blocked("10.2.1.1")) << "no address failed ten times";
  for (int i = 0; i < 200; ++i) throttle.record_failure("10.3.0." + std::to_string(i), "admin");
  const std::string line = "[warning] Security: 10 failed logins for the account admin";
  // The two positions would also be equal, both npos, if the line were missing. The assertion
  // after this one rules that out.
  EXPECT_EQ(log.text().find(line), log.text().rfind(line)) << "logged once: " << log.text();
  ASSERT_NE(log.text().find(line), std::string::npos) << log.text();

  time.now += 30s;  // the account's minute, which its first failure began, is over
  EXPECT_FALSE(throttle.is_account_blocked("admin", "10.9.9.9"));
}

// Where the account logged in lately, its user still gets in: the guesser cannot lock it out from there.
TEST(LoginThrottle, AClosedAccountStaysOpenFromWhereItLoggedInLately) {
  ManualClock time;
  // With room for two known addresses, the two successes below fill the list and a third has to
  // push one out.
  LoginThrottle throttle(time.clock(), {.known_addresses = 2});
  throttle.record_success("10.7.0.1", "admin");
  throttle.record_success("2001:db8:5:5::1", "admin");
  // Ten different addresses fail once each, which closes the account without closing any address.
  for (int i = 0; i < 10; ++i) throttle.record_failure("10.8.0." + std::to_string(i), "admin");
  EXPECT_FALSE(throttle.is_account_blocked("admin", "10.7.0.1"));
  EXPECT_FALSE(throttle.is_account_blocked("admin", "2001:db8:5:5::2")) << "the same /64";
  EXPECT_TRUE(throttle.is_account_blocked("admin", "10.8.0.99"));
  throttle.record_success("10.7.0.3", "admin");  // the oldest of the two goes
  EXPECT_TRUE(throttle.is_account_blocked("admin", "10.7.0.1"));
  EXPECT_FALSE(throttle.is_account_blocked("admin", "10.7.0.3"));
}

// An account name comes from the request: it is logged escaped and cut.
TEST(LoginThrottle, AnAccountNameIsLoggedFitForTheLog) {
  rzebtest::LogCapture log;
  ManualClock time;
  LoginThrottle throttle(time.clock(), {});
  // The length is 15 + 5000 = 5015 bytes, with the line feed as one byte. The log line must state
  // this size, which is that of the raw name and not of its escaped form.
  const std::string name = "x\n[2099] forged" + std::string(5000, 'n');
  for (int i = 0; i < 10; ++i) throttle.record_failure("10.4.0." + std::to_string(i), name);
  // Cutting concerns only the log: the account is still found under its full name.
  EXPECT_TRUE(throttle.is_account_blocked(name, "10.9.9.9"));
  const std::string text = log.text();
  EXPECT_NE(text.find("account x\\n[2099] forged"), std::string::npos) << text;
  EXPECT_NE(text.find("[cut from 5015 bytes]"), std::string::npos) << text;
}

TEST(LoginThrottle, AnIpv6SlashSixtyFourCountsAsOneAddress) {
  ManualClock time;
  LoginThrottle throttle(time.clock(), {});
  // The ten addresses ::1 to ::10 differ only in the lower 64 bits, so their failures add up to
  // ten. An address never seen, but with the same first four groups, is then closed too, while a
  // different fourth group is not.
  for (int i = 0; i < 10; ++i) throttle.record_failure("2001:db8:7:7::" + std::to_string(i + 1));
  EXPECT_TRUE(throttle.is_blocked("2001:db8:7:7:ffff::1"));
  EXPECT_FALSE(throttle.is_blocked("2001:db8:7:8::1"));
}

TEST(LoginThrottle, AFloodOfMadeUpAccountsStaysWithinTheBound) {
  ManualClock time;
  LoginThrottle throttle(time.clock(), {.addresses = 100, .accounts = 50});
  for (int i = 0; i < 10; ++i) throttle.record_failure("10.5.0.1", "admin");
  EXPECT_TRUE(throttle.is_account_blocked("admin", "10.9.9.9"));
  // Both tables are overrun at once: 10,000 account names against a bound of 50, and 200 addresses
  // against a bound of 100. Time does not pass, so the admin window disappears by eviction and not
  // by expiry.
  for (int i = 0; i < 10000; ++i) throttle.record_failure("10.6.0." + std::to_string(i % 200), "made-up" + std::to_string(i));
  EXPECT_FALSE(throttle.is_account_blocked("admin", "10.9.9.9")) << "its window made room, as the oldest";
  EXPECT_LE(throttle.tracked_addresses(), 100u);
}

TEST(LoginThrottleConcurrent, FailuresFromManyThreadsAreAllCounted) {
  ManualClock time;
  LoginThrottle throttle(time.clock(), {});
  std::vector<std::thread> clients;
  // Four threads record five failures each for the shared address, 20 in all and over the limit of
  // ten, but only five for their own. The threads only read the manual clock, so it needs no lock.
  for (int c = 0; c < 4; ++c)
    clients.emplace_back([&throttle, c] {
      for (int i = 0; i < 5; ++i) {
        throttle.record_failure("shared");
        throttle.record_failure("own" + std::to_string(c));
        // The answer is ignored. The call makes lookups run alongside the other threads' writes.
        throttle.is_blocked("shared");
      }
    });
  for (std::thread& t : clients) t.join();
  EXPECT_TRUE(throttle.is_blocked("shared"));  // 20 failures
  EXPECT_FALSE(throttle.is_blocked("own0"));   // 5 failures
}

}  // namespace
