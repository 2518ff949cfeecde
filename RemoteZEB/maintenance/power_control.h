// SPDX-License-Identifier: MIT
// Restarting and switching off the board after a delay: the countdown worker, and the switch that does
// the final step.
//
// On a real board the final step flushes the file systems and asks the kernel to restart or power off.
// Whenever the library runs on a simulated board (ZEBAPI_SIM) or RZEB_POWER_SIMULATE is set, the
// simulated switch takes its place: it logs the operation and records it on the simulated board, so no
// test and no demo can ever take the host down. The switch is chosen once, at start-up.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "frame/library_access.h"
#include "maintenance/flash_gate.h"

namespace rzeb {

enum PowerOperation : int { kPowerRestart = 0, kPowerOff = 1 };

class PowerSwitch {
 public:
  virtual ~PowerSwitch() = default;
  // Flushes the file systems before the machine goes down.
  virtual void flush() = 0;
  // Restarts or powers off. Returns only when that failed (reason says why) or when it was simulated.
  virtual bool execute(PowerOperation operation, std::string* reason) = 0;
};

// sync(2) and reboot(2).
class KernelPowerSwitch final : public PowerSwitch {
 public:
  void flush() override;
  bool execute(PowerOperation operation, std::string* reason) override;
};

// Logs "simulated restart" or "simulated power off" and records the event on the simulated board.
class SimulatedPowerSwitch final : public PowerSwitch {
 public:
  explicit SimulatedPowerSwitch(std::shared_ptr<LibraryAccess> library) : library_(std::move(library)) {}
  void flush() override {}
  bool execute(PowerOperation operation, std::string* reason) override;

 private:
  const std::shared_ptr<LibraryAccess> library_;
};

// Whether power operations are simulated, from the values of ZEBAPI_SIM and RZEB_POWER_SIMULATE (null
// when unset). Any ZEBAPI_SIM, even an empty one, and any RZEB_POWER_SIMULATE but "" and "0" simulate:
// when in doubt, the host stays up.
bool power_simulated(const char* zebapi_sim, const char* power_simulate);
// The same, from this process's environment.
bool power_simulated_by_environment();

std::unique_ptr<PowerSwitch> make_power_switch(bool simulated, std::shared_ptr<LibraryAccess> library);

// Countdowns share the flash gate with the firmware worker: a restart never happens during a flash.
// Held by shared pointer: a detached countdown keeps it alive for as long as it runs.
class PowerControl : public std::enable_shared_from_this<PowerControl> {
 public:
  PowerControl(std::shared_ptr<FlashGate> flash, std::unique_ptr<PowerSwitch> power_switch)
      : flash_(std::move(flash)), switch_(std::move(power_switch)) {}

  // Starts powerHandler on a detached thread.
  void start_countdown(int seconds, int operation);
  // Whether a countdown runs; a firmware update is refused meanwhile.
  bool countdown_pending() const { return pending_.load() > 0; }

  // The countdown: one warning a second, then, once no flash runs, flush and the operation.
  void powerHandler(int seconds, int operation);

  const PowerSwitch& power_switch() const { return *switch_; }

 private:
  const std::shared_ptr<FlashGate> flash_;
  const std::unique_ptr<PowerSwitch> switch_;
  std::atomic<int> pending_{0};
};

}  // namespace rzeb
