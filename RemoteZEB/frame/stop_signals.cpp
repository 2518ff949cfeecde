// SPDX-License-Identifier: MIT
#include "frame/stop_signals.h"

#include <pthread.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include "endpoints/wdt_routes.h"
#include "frame/library.h"
#include "frame/server_state.h"

namespace rzeb {

namespace {

sigset_t stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

// Held until the process ends, so that no flash starts after the wait.
std::unique_lock<std::mutex> wait_for_flash(const std::shared_ptr<FlashGate>& flash, const char* name) {
  if (!flash) return {};
  if (flash->isUpdating) {
    spdlog::warn("Stopping on {}: waiting for the firmware flash to end", name);
    spdlog::default_logger()->flush();
  }
  return flash->wait_until_idle();
}

[[noreturn]] void stop(ServerState& state, int signal) {
  const char* name = signal == SIGINT ? "SIGINT" : "SIGTERM";
  spdlog::info("Stopping on {}", name);
  const std::unique_lock<std::mutex> no_flash = wait_for_flash(state.maintenance.flash, name);
  const WatchdogKeeper::Release released = state.watchdog->release_for_shutdown();
  if (released.kept && released.status == NOERROR)
    spdlog::warn("Stopping on {}: the watchdog the server kept is disarmed", name);
  else if (released.kept)
    spdlog::error("Stopping on {}: the watchdog the server kept could not be disarmed, error code: {}", name,
                  released.status);
  spdlog::default_logger()->flush();

  // End by the signal itself: a second stop signal pending meanwhile changes nothing.
  std::signal(signal, SIG_DFL);
  const sigset_t set = stop_signals();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  pthread_kill(pthread_self(), signal);
  _exit(128 + signal);  // not reached: the default action ends the process
}

}  // namespace

void stop_cleanly_on_signals(ServerState& state) {
  const sigset_t set = stop_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set, &state] {
    int signal = 0;
    while (sigwait(&set, &signal) != 0) {
    }
    stop(state, signal);
  }).detach();
}

}  // namespace rzeb
