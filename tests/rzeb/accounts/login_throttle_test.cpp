// SPDX-License-Identifier: MIT
// Failed logins per client address, on a clock the tests move by hand.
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

struct ManualClock {
  LoginThrottle::TimePoint now{};
  LoginThrottle::Clock clock() {
    return [this] { return now; };
  }
};

void fail(LoginThrottle& throttle, const std::string& address, int times) {
  for (int i = 0; i < times; ++i) throttle.record_failure(address);
}

TEST(LoginThrottle, TenFailuresWithinAMinuteCloseThatAddressForTheRestOfTheMinute) {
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
  EXPECT_FALSE(throttle.is_blocked("10.0.0.1"));
}

TEST(LoginThrottle, FailuresOfDifferentMinutesDoNotAddUp) {
  ManualClock time;
  LoginThrottle throttle(time.clock(), {});
  fail(throttle, "10.0.0.1", 9);
  time.now += 61s;
  fail(throttle, "10.0.0.1", 1);
  EXPECT_FALSE(throttle.is_blocked("10.0.0.1"));
}

TEST(LoginThrottle, TheBlockIsLoggedOnceAtWarning) {
  ManualClock time;
  LoginThrottle throttle(time.clock(), {});
  rzebtest::LogCapture log;
  fail(throttle, "10.0.0.7", 25);
  const std::string text = log.text();
  const std::string line = "[warning] 10 failed logins from 10.0.0.7";
  ASSERT_NE(text.find(line), std::string::npos) << text;
  EXPECT_EQ(text.find(line), text.rfind(line)) << text;
}

TEST(LoginThrottle, AFloodFromManyAddressesStaysWithinTheBound) {
  ManualClock time;
  LoginThrottle throttle(time.clock(), {.failures = 10, .window = 60s, .addresses = 100});
  fail(throttle, "10.0.0.1", 10);
  for (int i = 0; i < 99; ++i) fail(throttle, "flood" + std::to_string(i), 1);
  EXPECT_TRUE(throttle.is_blocked("10.0.0.1"));  // the table is full, not over-full

  for (int i = 0; i < 10000; ++i) fail(throttle, "flood" + std::to_string(i), 1);
  EXPECT_EQ(throttle.tracked_addresses(), 100u);

  time.now += 60s;  // every window has ended: all of them are dropped
  fail(throttle, "10.0.0.2", 1);
  EXPECT_EQ(throttle.tracked_addresses(), 1u);
}

TEST(LoginThrottleConcurrent, FailuresFromManyThreadsAreAllCounted) {
  ManualClock time;
  LoginThrottle throttle(time.clock(), {});
  std::vector<std::thread> clients;
  for (int c = 0; c < 4; ++c)
    clients.emplace_back([&throttle, c] {
      for (int i = 0; i < 5; ++i) {
        throttle.record_failure("shared");
        throttle.record_failure("own" + std::to_string(c));
        throttle.is_blocked("shared");
      }
    });
  for (std::thread& t : clients) t.join();
  EXPECT_TRUE(throttle.is_blocked("shared"));  // 20 failures
  EXPECT_FALSE(throttle.is_blocked("own0"));   // 5 failures
}

}  // namespace
