// SPDX-License-Identifier: MIT
#include "maintenance/power_control.h"

#include <spdlog/spdlog.h>
#include <sys/reboot.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>

#include "frame/library.h"

namespace rzeb {

// Takes the machine down after a countdown, or only pretends to, depending on the switch that
// make_power_switch picked. start_countdown hands the wait to a detached thread running
// powerHandler, which counts the seconds, waits at the flash gate, and then calls flush and
// execute on the switch.
void KernelPowerSwitch::flush() { ::sync(); }

bool KernelPowerSwitch::execute(PowerOperation operation, std::string* reason) {
  ::reboot(operation == kPowerRestart ? RB_AUTOBOOT : RB_POWER_OFF);
  // Reached only when reboot has failed, as a successful call does not return.
  if (reason != nullptr) *reason = std::strerror(errno);
  return false;
}

bool SimulatedPowerSwitch::execute(PowerOperation operation, std::string* reason) {
  spdlog::warn(operation == kPowerRestart ? "simulated restart" : "simulated power off");
  // Held until the function returns, so the event is recorded while the library is shared.
  const auto library = library_->share();
  const int32_t status = ZEB_SIM_RecordPowerEvent(operation);
  // NOT_SUPPORT: a real board whose power is simulated (RZEB_POWER_SIMULATE); nothing to record.
  if (status != NOERROR && status != NOT_SUPPORT) {
    if (reason != nullptr) *reason = "the simulated board did not record it, code " + std::to_string(status);
    return false;
  }
  return true;
}

bool power_simulated(const char* zebapi_sim, const char* power_simulate) {
  if (zebapi_sim != nullptr) return true;
  return power_simulate != nullptr && *power_simulate != '\0' && std::string_view(power_simulate) != "0";
}

bool power_simulated_by_environment() {
  return power_simulated(std::getenv("ZEBAPI_SIM"), std::getenv("RZEB_POWER_SIMULATE"));
}

std::unique_ptr<PowerSwitch> make_power_switch(bool simulated, std::shared_ptr<LibraryAccess> library) {
  if (simulated) return std::make_unique<SimulatedPowerSwitch>(std::move(library));
  return std::make_unique<KernelPowerSwitch>();
}

void PowerControl::start_countdown(int seconds, int operation) {
  // Counted before the thread exists, so countdown_pending is already true when this returns.
  pending_.fetch_add(1);
  std::thread([self = shared_from_this(), seconds, operation] {
    self->powerHandler(seconds, operation);
  }).detach();
}

void PowerControl::powerHandler(int seconds, int operation) {
  // With 3 seconds it warns at 3, 2 and 1 and goes on after the third sleep; zero or less skips
  // the wait.
  for (int remaining = seconds; remaining > 0; --remaining) {
    spdlog::warn("Warning! system will reboot after {} seconds", remaining);
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  {
    // A flash that runs now finishes first; none starts until the machine is down.
    const std::unique_lock<std::mutex> no_flash = flash_->wait_until_idle();
    // Flushed only after the wait, so that what a flash wrote until its end is included.
    switch_->flush();
    if (operation != kPowerRestart && operation != kPowerOff) {
      spdlog::error("unknown operation!");
    } else if (std::string reason; !switch_->execute(static_cast<PowerOperation>(operation), &reason)) {
      spdlog::error("Unable to {} the machine: {}", operation == kPowerRestart ? "restart" : "power off",
                    reason);
    }
  }
  // Reached when the operation was simulated, failed or was unknown; the flash mutex is already
  // released, and updates are no longer refused on account of this countdown.
  pending_.fetch_sub(1);
}

}  // namespace rzeb
