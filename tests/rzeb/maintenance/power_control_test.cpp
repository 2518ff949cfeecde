// SPDX-License-Identifier: MIT
// The countdown worker and the switch that ends it: which switch is chosen, what the worker does at the
// end, and that it never restarts during a flash.
#include "maintenance/power_control.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "maintenance/maintenance.h"
#include "support/log_capture.h"
#include "support/rzeb_server.h"

namespace {

using namespace std::chrono_literals;
using rzeb::FlashGate;
using rzeb::PowerControl;

// Drives the countdown, the flash gate and the choice of power switch in-process, with a recording
// switch where a countdown really runs. powerHandler does its work in the calling thread, so the
// PowerCountdown tests read the recorded steps or the captured log as soon as it returns. The gate
// is shared by countdown and flash: a claim holds the restart back until it is abandoned or its
// Run ends. Only the concurrent tests start threads.
TEST(PowerSwitchChoice, SimulatedWheneverTheBoardIsOrTheSettingSaysSo) {
  struct Case {
    const char* zebapi_sim;
    const char* power_simulate;
    bool simulated;
  } cases[] = {
      {nullptr, nullptr, false}, {nullptr, "", false},     {nullptr, "0", false},
      {nullptr, "1", true},      {nullptr, "yes", true},   {"ZB-EC005A", nullptr, true},
      {"", nullptr, true},       {"ZB-EC005A", "0", true},
  };
  // The two settings are joined by "or": "0" turns off only the power setting, so a board named in
  // zebapi_sim stays simulated with it.
  for (const Case& c : cases)
    EXPECT_EQ(rzeb::power_simulated(c.zebapi_sim, c.power_simulate), c.simulated)
        << (c.zebapi_sim ? c.zebapi_sim : "(unset)") << " / "
        << (c.power_simulate ? c.power_simulate : "(unset)");
}

// Restores an environment variable when the test ends.
class ScopedEnv {
 public:
  // A null value unsets the variable. The old value is copied because setenv may invalidate what
  // getenv returned; the name is kept as a bare pointer, so it must outlive the object, as a
  // literal does.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  // An empty old_ means the variable was not set before, so it is removed again rather than set to
  // an empty value.
  ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// What the server builds at start-up: in either simulated setting the kernel switch is never the one
// its countdowns end with. (Only the type is looked at; nothing is executed.)
TEST(PowerSwitchChoice, ServerSetUpNeverHoldsTheKernelSwitchWhenSimulated) {
  rzebtest::TempRoot root;
  struct Case {
    const char* zebapi_sim;
    const char* power_simulate;
  } cases[] = {{"ZB-EC005A", nullptr}, {nullptr, "1"}, {"ZB-EC005A", "0"}};
  for (const Case& c : cases) {
    ScopedEnv sim("ZEBAPI_SIM", c.zebapi_sim);
    ScopedEnv power("RZEB_POWER_SIMULATE", c.power_simulate);
    const rzeb::Maintenance m = rzeb::make_maintenance(rzeb::maintenance_settings(root.root()),
                                                       std::make_shared<rzeb::LibraryAccess>());
    const rzeb::PowerSwitch& chosen = m.power->power_switch();
    EXPECT_EQ(dynamic_cast<const rzeb::KernelPowerSwitch*>(&chosen), nullptr);
    EXPECT_NE(dynamic_cast<const rzeb::SimulatedPowerSwitch*>(&chosen), nullptr);
  }
  // Both variables are cleared, so settings from the environment the tests run in cannot turn the
  // expected kernel switch into a simulated one.
  ScopedEnv sim("ZEBAPI_SIM", nullptr);
  ScopedEnv power("RZEB_POWER_SIMULATE", nullptr);
  const auto real = rzeb::make_power_switch(rzeb::maintenance_settings(root.root()).power_simulated, nullptr);
  EXPECT_NE(dynamic_cast<const rzeb::KernelPowerSwitch*>(real.get()), nullptr) << "a real board is restarted";
}

// Records what the countdown asks of it.
class RecordingSwitch final : public rzeb::PowerSwitch {
 public:
  explicit RecordingSwitch(bool succeed) : succeed_(succeed) {}
  void flush() override { note("flush"); }
  // The step is noted before the outcome is decided, so a refused attempt is recorded too. A
  // refusal writes through reason, which must then not be null.
  bool execute(rzeb::PowerOperation operation, std::string* reason) override {
    note(operation == rzeb::kPowerRestart ? "restart" : "power off");
    if (!succeed_) *reason = "Operation not permitted";
    return succeed_;
  }
  std::vector<std::string> steps() const {
    // Steps may be added by the countdown thread while the test thread reads them, so both sides
    // take the mutex and the reader gets a copy.
    std::lock_guard<std::mutex> hold(mutex_);
    return steps_;
  }

 private:
  void note(std::string step) {
    std::lock_guard<std::mutex> hold(mutex_);
    steps_.push_back(std::move(step));
  }
  const bool succeed_;
  mutable std::mutex mutex_;
  std::vector<std::string> steps_;
};

struct Countdown {
  explicit Countdown(bool succeed = true) {
    auto recording = std::make_unique<RecordingSwitch>(succeed);
    // The raw pointer is taken before the move empties recording. It serves only to read the steps
    // while control still holds the switch.
    power_switch = recording.get();
    control = std::make_shared<PowerControl>(gate, std::move(recording));
  }
  std::shared_ptr<FlashGate> gate = std::make_shared<FlashGate>();
  RecordingSwitch* power_switch;
  std::shared_ptr<PowerControl> control;
};

TEST(PowerCountdown, FlushesThenRestartsOrPowersOff) {
  Countdown c;
  c.control->powerHandler(0, rzeb::kPowerRestart);
  c.control->powerHandler(0, rzeb::kPowerOff);
  EXPECT_EQ(c.power_switch->steps(), (std::vector<std::string>{"flush", "restart", "flush", "power off"}));
}

TEST(PowerCountdown, UnknownOperationIsLoggedAndNothingElse) {
  Countdown c;
  rzebtest::LogCapture log;
  c.control->powerHandler(0, 7);
  // The flush comes before the operation is looked at, so it is recorded even for 7; execute is
  // not reached, or a "power off" would follow.
  EXPECT_EQ(c.power_switch->steps(), std::vector<std::string>{"flush"});
  EXPECT_NE(log.text().find("unknown operation!"), std::string::npos);
}

TEST(PowerCountdown, RefusedKernelCallIsLoggedWithItsReason) {
  Countdown c(/*succeed=*/false);
  rzebtest::LogCapture log;
  c.control->powerHandler(0, rzeb::kPowerRestart);
  EXPECT_NE(log.text().find("Unable to restart the machine: Operation not permitted"), std::string::npos)
      << log.text();
  EXPECT_FALSE(c.control->countdown_pending());
}

TEST(PowerCountdown, WarnsOncePerSecond) {
  Countdown c;
  rzebtest::LogCapture log;
  c.control->powerHandler(1, rzeb::kPowerOff);
  EXPECT_NE(log.text().find("Warning! system will reboot after 1 seconds"), std::string::npos);
  EXPECT_EQ(log.text().find("after 2 seconds"), std::string::npos);
}

// A restart that comes due while a flash is claimed or running waits until the flash has ended.
TEST(PowerCountdownConcurrent, WaitsForAFlashToEnd) {
  // Both ways a flash can hold the gate are tried: a claim alone, which abandon_claim ends, and a
  // claim with a Run, which ends when the Run is destroyed.
  for (bool started_worker : {false, true}) {
    Countdown c;
    ASSERT_TRUE(c.gate->claim());
    std::optional<FlashGate::Run> run;
    if (started_worker) run.emplace(*c.gate);
    std::atomic<bool> done{false};
    std::thread countdown([&] {
      c.control->powerHandler(0, rzeb::kPowerRestart);
      done = true;
    });
    std::this_thread::sleep_for(100ms);
    // Checks up to the join must not leave the test early: destroying a thread that is still
    // joinable terminates the program.
    EXPECT_FALSE(done.load()) << "restarted during a flash";
    // Not even the flush may have happened, so the wait has to come before the first step.
    EXPECT_TRUE(c.power_switch->steps().empty());
    if (started_worker)
      run.reset();
    else
      c.gate->abandon_claim();
    countdown.join();
    EXPECT_EQ(c.power_switch->steps(), (std::vector<std::string>{"flush", "restart"}));
  }
}

TEST(FlashGateConcurrent, OneClaimAmongMany) {
  FlashGate gate;
  std::atomic<int> claims{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; ++i)
    threads.emplace_back([&] {
      if (gate.claim()) ++claims;
    });
  // All 16 threads use gate and claims by reference, so they are joined before the count is read.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(claims.load(), 1);
  EXPECT_TRUE(gate.isUpdating.load());
  gate.abandon_claim();
  EXPECT_TRUE(gate.claim());
}

}  // namespace
