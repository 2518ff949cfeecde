// SPDX-License-Identifier: MIT
#include "endpoints/metrics_routes.h"

#include <httplib.h>

#include <array>
#include <string>

#include "exposition.h"
#include "frame/server_state.h"

namespace rzeb {
namespace {

using zebreadings::Labels;
using zebreadings::Metric;

// One sample is written per entry and target. A state missing from this list would leave a target
// with 0 in every sample, so a new state has to be added here too.
constexpr std::array<std::string_view, 6> kFirmwareStates = {kFwReady, kFwUpdating, kFwFlashed,
                                                              kFwDone,  kFwFailed,   kFwInterrupted};

void request_metrics(const ServerMetrics& metrics, std::string& out) {
  // Both counter families below are written from this one reading of the counts.
  const ServerMetrics::Counts counts = metrics.counts();
  Metric answers("zeb_server_requests_total", "counter", "Answers the server gave, by route group and status.");
  for (const auto& [key, count] : counts.answers)
    answers.sample({{"group", key.first}, {"status", std::to_string(key.second)}}, static_cast<double>(count));
  answers.append_to(out);
  Metric logins("zeb_server_failed_logins_total", "counter", "Logins refused for a wrong name or password.");
  logins.sample({}, static_cast<double>(counts.failed_logins));
  logins.append_to(out);
  Metric start("zeb_server_start_time_seconds", "gauge", "When the server started, in seconds since the epoch.");
  start.sample({}, metrics.start_time_seconds(), 3);
  start.append_to(out);
}

void keeper_metrics(const WatchdogKeeper& keeper, std::string& out) {
  // Read once, so the gauge and the decision to add the time-out cannot disagree if the keeper
  // stops in between.
  const bool running = keeper.wdtRunning.load();
  Metric kept("zeb_server_watchdog_keeper_running", "gauge", "1 while the server re-arms the board's watchdog.");
  kept.sample({}, running ? 1 : 0);
  kept.append_to(out);
  if (!running) return;
  Metric timeout("zeb_server_watchdog_keeper_timeout_seconds", "gauge", "The time-out the keeper re-arms with.");
  // Type 1 counts in minutes, so an interval of 2 is reported as 120; for any other type the
  // interval is taken as seconds.
  timeout.sample({}, keeper.WDTtype.load() == 1 ? keeper.WDTinerval.load() * 60.0 : keeper.WDTinerval.load());
  timeout.append_to(out);
}

void firmware_metrics(const Maintenance& maintenance, std::string& out) {
  // The updater and the image store are each optional; without one, its metrics are left out
  // instead of being reported as 0.
  if (maintenance.flash) {
    Metric flash("zeb_server_flash_running", "gauge", "1 while a firmware update is claimed or being written.");
    flash.sample({}, maintenance.flash->isUpdating.load() ? 1 : 0);
    flash.append_to(out);
  }
  if (!maintenance.firmware || !maintenance.firmware->loaded()) return;
  // Both targets are described from this single snapshot.
  const FwStatus status = maintenance.firmware->snapshot();
  Metric stored("zeb_server_firmware_image_stored", "gauge", "1 while an uploaded image waits in the store.");
  Metric state("zeb_server_firmware_state", "gauge", "The state of the stored image: 1 for the current one.");
  // Samples for both targets are collected before either metric is written, because the text
  // format wants all samples of a metric in one group. A target whose status is kFwReady gets 1
  // for that state and 0 for the other five.
  for (FwTarget target : {FwTarget::kBios, FwTarget::kEc}) {
    const std::string name = target == FwTarget::kBios ? "bios" : "ec";
    stored.sample({{"target", name}}, status.md5(target).empty() ? 0 : 1);
    for (std::string_view s : kFirmwareStates)
      state.sample({{"target", name}, {"state", std::string(s)}}, status.status(target) == s ? 1 : 0);
  }
  stored.append_to(out);
  state.append_to(out);
}

}  // namespace

void zebv1_metrics_get(ServerState& state, const httplib::Request&, httplib::Response& res) {
  std::string out;
  {
    // Only the board readings need the library. The block releases it before the server's own
    // figures are added, so a re-initialisation waits no longer than necessary.
    auto hold = state.library->share();
    out = zebreadings::board_exposition(zebreadings::read_families());
  }
  request_metrics(state.metrics, out);
  // The keeper is dereferenced without a test, so the state must have one by the time this route
  // is served.
  keeper_metrics(*state.watchdog, out);
  firmware_metrics(state.maintenance, out);
  res.status = 200;
  // This content type announces the Prometheus text format, which scrapers use to choose their
  // parser.
  res.set_content(out, "text/plain; version=0.0.4; charset=utf-8");
}

}  // namespace rzeb
