// SPDX-License-Identifier: MIT
#include "maintenance/power_routes.h"

#include <httplib.h>
#include <spdlog/spdlog.h>

#include <cstring>
#include <optional>
#include <string_view>

#include "frame/envelope.h"
#include "frame/library.h"
#include "frame/request_body.h"
#include "frame/server_state.h"
#include "json/json_parser.h"
#include "util/numbers.h"

namespace rzeb {
namespace {

// A reboot settles flashed images: they take effect with it.
void settle_flashed(FwStatus& s) {
  for (FwTarget target : {FwTarget::kBios, FwTarget::kEc})
    if (s.status(target) == kFwFlashed) s.status(target) = std::string(kFwDone);
}

void power_route(ServerState& state, const httplib::Request& req, httplib::Response& res,
                 PowerOperation operation, std::string_view label) {
  const Maintenance& m = state.maintenance;
  if (m.flash->isUpdating.load())
    return set_body(res, 500, compact_envelope(label, NOT_READY, ERRMSG[NOT_READY]));
  reboottimer_checker record;
  std::memset(&record, 0, sizeof record);
  if (!take_json_body(req, res, reboottimer_checker_callback, &record, label)) return;
  // The record is written whatever its change; its failure is logged and does not hold the countdown.
  // A store that could not be read at start-up is not the file's content: it is not written over it.
  FirmwareStore& store = *m.firmware;
  if (store.loaded()) {
    if (operation == kPowerRestart)
      store.change(settle_flashed);
    else
      store.writeFwStatusToFile();
  }
  m.power->start_countdown(record.timer, operation);
  res.status = 200;
}

}  // namespace

int reboottimer_checker_callback(void* userdata, int type, const char* data, unsigned int length) {
  auto& c = *static_cast<reboottimer_checker*>(userdata);
  switch (type) {
    case JSONEV_OBJECT_OPEN:
      if (c.state != 0) return -1;
      c.state = 1;
      return 0;
    case JSONEV_KEY:
      if (c.state != 1) return -3;
      if (json::event_text(data, length) != "timer") return -4;
      c.state = 2;
      return 0;
    case JSONEV_INT: {
      if (c.state != 2) return -5;
      const std::optional<int32_t> timer = parse_leading_int32(json::event_text(data, length));
      if (!timer || *timer < kMinPowerTimer || *timer > kMaxPowerTimer) return -6;
      c.timer = *timer;
      c.state = 3;
      return 0;
    }
    case JSONEV_OBJECT_CLOSE:
      if (c.state != 3) return -2;
      c.state = 4;
      return 0;
    default: return type > JSONEV_NULL ? 0 : -7;
  }
}

void zebv1_power_reboot(ServerState& state, const httplib::Request& req, httplib::Response& res) {
  power_route(state, req, res, kPowerRestart, "/power/reboot}");
}

void zebv1_power_off(ServerState& state, const httplib::Request& req, httplib::Response& res) {
  power_route(state, req, res, kPowerOff, "/power/off}");
}

}  // namespace rzeb
