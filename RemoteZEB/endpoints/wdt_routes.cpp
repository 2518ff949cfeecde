// SPDX-License-Identifier: MIT
#include "endpoints/wdt_routes.h"

#include <fmt/format.h>
#include <httplib.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string_view>
#include <thread>

#include "frame/envelope.h"
#include "frame/library.h"
#include "frame/request_body.h"
#include "frame/server_state.h"
#include "json/json_parser.h"
#include "util/numbers.h"

namespace rzeb {
namespace {

using namespace std::chrono_literals;

constexpr int kArmWaits = 100;  // one second each
constexpr auto kRetryPause = 100ms;
// With T = 1 the re-arm period T - 1 would be no pause at all; half a second keeps the keeper from
// monopolising the library lock while the two-second hardware time-out still holds.
constexpr auto kShortestPeriod = 500ms;
constexpr int32_t kMaxTimeout = 255;

// A value is taken only as the value of the member just named, so a member of the wrong type (a boolean
// time-out, a numeric "enabled") is refused rather than read as some other member's value.
bool takes(watchdogdata_checker& c, watchdogdata_checker::Member member) {
  const bool expected = c.awaiting == member;
  c.awaiting = watchdogdata_checker::kNone;
  return expected;
}

}  // namespace

int watchdogdata_checker_callback(void* userdata, int type, const char* data, unsigned int length) {
  auto& c = *static_cast<watchdogdata_checker*>(userdata);
  const std::string_view text = json::event_text(data, length);
  switch (type) {
    case JSONEV_NONE: return 0;
    case JSONEV_OBJECT_OPEN:
      if (c.in_object) return -1;
      c.in_object = true;
      return 0;
    case JSONEV_OBJECT_CLOSE:
      c.in_object = false;
      if (!c.enabled_seen) return -2;
      if (c.enabled && !c.timeout_seen) return -3;
      return 0;
    case JSONEV_KEY: {
      using Member = watchdogdata_checker::Member;
      const Member member = text == "timeout"    ? Member::kTimeout
                            : text == "timeunit" ? Member::kTimeunit
                            : text == "enabled"  ? Member::kEnabled
                                                 : Member::kNone;
      bool* seen = member == Member::kTimeout    ? &c.timeout_seen
                   : member == Member::kTimeunit ? &c.timeunit_seen
                   : member == Member::kEnabled  ? &c.enabled_seen
                                                 : nullptr;
      if (seen == nullptr || *seen) return -4;
      *seen = true;
      c.awaiting = member;
      return 0;
    }
    case JSONEV_INT: {
      if (!takes(c, watchdogdata_checker::kTimeout)) return -5;
      const std::optional<int32_t> n = parse_int32(text);
      if (!n || *n < 1 || *n > kMaxTimeout) return -6;
      c.timeout = *n;
      return 0;
    }
    case JSONEV_STRING:
      if (!takes(c, watchdogdata_checker::kTimeunit)) return -9;
      if (text == "second")
        c.minutes = 0;
      else if (text == "minute")
        c.minutes = 1;
      else
        return -10;
      return 0;
    case JSONEV_TRUE:
      if (!takes(c, watchdogdata_checker::kEnabled)) return -7;
      c.enabled = true;
      return 0;
    case JSONEV_FALSE:
      if (!takes(c, watchdogdata_checker::kEnabled)) return -8;
      c.enabled = false;
      return 0;
    default: return -11;
  }
}

int32_t WatchdogKeeper::disable_watchdog() {
  const auto library = library_->share();
  return ZEB_WDT_Disable();
}

void WatchdogKeeper::publish(uint64_t generation, ArmResult result) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (generation != generation_ || result_ != ArmResult::kPending) return;
  result_ = result;
  changed_.notify_all();
}

void WatchdogKeeper::nap(std::chrono::milliseconds duration) {
  std::unique_lock<std::mutex> hold(mutex_);
  changed_.wait_for(hold, duration, [this] { return !keeps_going(); });
}

void WatchdogKeeper::wdtHandler(int32_t unit, int32_t timeout, uint64_t generation) {
  if (isRunning.test_and_set()) {
    publish(generation, ArmResult::kFailed);  // another keeper is still ending
    return;
  }
  wdtRunning.store(true);
  if (doWDT.load()) spdlog::info("Start WDT");
  // The hardware time-out is T + 1 units; T = 255 has no T + 1 in a byte, so it stays 255.
  const auto configured = static_cast<uint8_t>(std::min(timeout + 1, kMaxTimeout));
  const auto period = std::max<std::chrono::milliseconds>(std::chrono::seconds(timeout - 1), kShortestPeriod);
  while (keeps_going()) {
    std::unique_lock<std::mutex> arming(arm_mutex_);
    if (!keeps_going()) break;
    auto library = library_->share();
    int32_t status = ZEB_WDT_SetConfig(static_cast<uint32_t>(unit), configured);
    if (status != NOERROR) {
      spdlog::error("WDT setting error, error code: {}", status);
      wdtRunning.store(false);
      publish(generation, ArmResult::kFailed);
      break;
    }
    status = ZEB_WDT_Trigger();
    library.unlock();
    arming.unlock();
    if (status != NOERROR) {
      nap(kRetryPause);
      spdlog::error("WDT trigger error, error code: {}. Do Retry!", status);
      continue;
    }
    publish(generation, ArmResult::kArmed);
    nap(period);
  }
  publish(generation, ArmResult::kFailed);  // stopped before the first trigger succeeded
  if (int32_t status = disable_watchdog(); status != NOERROR)
    spdlog::error("WDT Disable error, error code: {}", status);
  spdlog::info("WDT Disabled");
  wdtRunning.store(false);
  isRunning.clear();
}

WatchdogKeeper::ArmResult WatchdogKeeper::arm(int32_t unit, int32_t timeout) {
  std::lock_guard<std::mutex> one_at_a_time(request_mutex_);
  if (wdtRunning.load() || closed_.load()) return ArmResult::kBusy;
  uint64_t generation = 0;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    generation = ++generation_;
    result_ = ArmResult::kPending;
  }
  doWDT.store(true);
  WDTtype.store(unit);
  WDTinerval.store(timeout);
  // Detached: the keeper outlives the request that started it, and holds the shared state while it runs.
  std::thread([self = shared_from_this(), unit, timeout, generation] {
    self->wdtHandler(unit, timeout, generation);
  }).detach();

  std::unique_lock<std::mutex> hold(mutex_);
  for (int wait = 0; wait < kArmWaits && result_ == ArmResult::kPending; ++wait)
    changed_.wait_for(hold, 1s, [this] { return result_ != ArmResult::kPending; });
  const ArmResult result = result_;
  if (result != ArmResult::kArmed) {
    doWDT.store(false);  // a keeper still retrying its first trigger ends
    changed_.notify_all();
  }
  return result;
}

int32_t WatchdogKeeper::stop() {
  std::lock_guard<std::mutex> arming(arm_mutex_);
  doWDT.store(false);
  {
    std::lock_guard<std::mutex> hold(mutex_);
    changed_.notify_all();
  }
  // Re-initialising rewrites the library's contexts: no other request may be inside the library meanwhile.
  const auto library = library_->alone();
  int32_t status = ZEB_API_Init();
  if (status == NOERROR) status = ZEB_WDT_Disable();
  return status;
}

WatchdogKeeper::Release WatchdogKeeper::release_for_shutdown() {
  closed_.store(true);
  // Holding this, no keeper is between configuring and triggering; once it is released, every keeper
  // sees the server closed before it touches the watchdog again.
  std::lock_guard<std::mutex> arming(arm_mutex_);
  Release released;
  released.kept = wdtRunning.load() || doWDT.load();
  doWDT.store(false);
  {
    std::lock_guard<std::mutex> hold(mutex_);
    changed_.notify_all();
  }
  if (released.kept) released.status = disable_watchdog();
  return released;
}

void zebv1_wdt_post(ServerState& state, const httplib::Request& req, httplib::Response& res) {
  watchdogdata_checker record;
  std::memset(&record, 0, sizeof record);
  if (!take_json_body(req, res, watchdogdata_checker_callback, &record, "/wdt}")) return;
  WatchdogKeeper& keeper = *state.watchdog;
  if (!record.enabled) {
    if (int32_t status = keeper.stop(); status != NOERROR) return answer_library_error(res, "/wdt", status);
    res.status = 200;
    return;
  }
  switch (keeper.arm(record.minutes, record.timeout)) {
    case WatchdogKeeper::ArmResult::kArmed: res.status = 200; return;
    case WatchdogKeeper::ArmResult::kBusy:
      spdlog::debug("wdtRunning err");
      res.status = 400;
      return;
    default: return set_body(res, 500, compact_envelope("/wdt", UNKNOWN_ERROR, ERRMSG[UNKNOWN_ERROR]));
  }
}

void zebv1_wdt_get(ServerState& state, const httplib::Request&, httplib::Response& res) {
  const WatchdogKeeper& keeper = *state.watchdog;
  if (!keeper.wdtRunning.load()) return set_body(res, 200, "{\"enabled\":false}");
  set_body(res, 200,
           fmt::format("{{\"timeout\":\"{}\",\"timeunit\":\"{}\",\"enabled\":true}}",
                       keeper.WDTinerval.load(), keeper.WDTtype.load() != 0 ? "minute" : "second"));
}

}  // namespace rzeb
