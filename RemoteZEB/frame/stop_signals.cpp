#include "frame/stop_signals.h"

#include <pthread.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include "endpoints/wdt_routes.h"
#include "frame/library.h"

namespace rzeb {

namespace {

sigset_t stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

[[noreturn]] void stop(const std::shared_ptr<WatchdogKeeper>& watchdog, int signal) {
  const char* name = signal == SIGINT ? "SIGINT" : "SIGTERM";
  spdlog::info("Stopping on {}", name);
  const WatchdogKeeper::Release released = watchdog->release_for_shutdown();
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

void stop_cleanly_on_signals(std::shared_ptr<WatchdogKeeper> watchdog) {
  const sigset_t set = stop_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set, watchdog = std::move(watchdog)] {
    int signal = 0;
    while (sigwait(&set, &signal) != 0) {
    }
    stop(watchdog, signal);
  }).detach();
}

}  // namespace rzeb
