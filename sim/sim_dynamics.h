// SPDX-License-Identifier: MIT
// What the simulated chips' firmware does on simulated time: watchdogs that run out and reset the
// board, fans that approach the speed their duty gives.
#pragma once

#include <cmath>
#include <cstdint>

#include "sim/ec_model.h"
#include "sim/sim_control.h"
#include "sim/sim_state.h"

namespace zeb::sim {

inline constexpr int64_t kSecondNs = 1'000'000'000LL;
inline constexpr int64_t kMinuteNs = 60 * kSecondNs;

inline void watchdog_arm(WatchdogSim& w, int64_t span_ns) {
  w.armed = 1;
  w.deadline_ns = watchdog_now_ns() + span_ns;
}

// True when the watchdog ran out just now: the board resets, and any EC on it restarts with it.
inline bool watchdog_tick(SimState& s, WatchdogSim& w) {
  if (!w.armed || watchdog_now_ns() < w.deadline_ns) return false;
  w.armed = 0;
  w.last_reset_ns = w.deadline_ns;
  ++w.resets;
  ++w.boots;
  count_boot(s);
  return true;
}

inline int64_t watchdog_left_ms(const WatchdogSim& w) {
  return w.armed ? (w.deadline_ns - watchdog_now_ns()) / 1'000'000 : 0;
}

inline constexpr double kFanTimeConstantS = 1.5;

inline void fan_advance(FanSim& f, double target_rpm) {
  const int64_t now = now_ns();
  const double dt = static_cast<double>(now - f.updated_ns) / kSecondNs;
  if (dt > 0) f.rpm = target_rpm + (f.rpm - target_rpm) * std::exp(-dt / kFanTimeConstantS);
  f.updated_ns = now;
}

}  // namespace zeb::sim
