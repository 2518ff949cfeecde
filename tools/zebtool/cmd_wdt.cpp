// SPDX-License-Identifier: MIT
// The watchdog from the shell. The library records the time-out only in the process that sets it, so
// arming is one command (configure and trigger together), and the status is read from the hardware,
// whichever process armed it.
#include <cstdio>
#include <memory>

#include "commands.h"
#include "json_writer.h"
#include "zebapi.h"

namespace zebtool {
namespace {

const char* unit_name(int32_t unit) { return unit == 1 ? "minutes" : "seconds"; }

int range() {
  int32_t worst = NOERROR;
  for (int32_t unit : {0, 1}) {
    uint8_t lo = 0, hi = 0;
    const int32_t status = report("wdt range", ZEB_WDT_GetRange(unit, &lo, &hi));
    if (status == NOERROR) std::printf("%s %u..%u\n", unit_name(unit), lo, hi);
    else if (worst == NOERROR) worst = status;
  }
  return worst;
}

int arm(int64_t timeout, const std::string& unit) {
  const uint32_t u = unit[0] == 'm' ? 1 : 0;
  if (int32_t status = report("wdt arm", ZEB_WDT_SetConfig(u, static_cast<uint8_t>(timeout))); status != NOERROR)
    return status;
  return report("wdt arm", ZEB_WDT_Trigger());
}

int status(bool json) {
  int32_t armed = 0, unit = 0, left = -1;
  const int32_t st = report("wdt status", ZEB_WDT_GetState(&armed, &unit, &left));
  if (st != NOERROR) return st;
  if (json) {
    JsonWriter w;
    w.begin_object().key("armed").boolean(armed != 0).key("unit").string(unit_name(unit)).key("left");
    armed != 0 && left >= 0 ? w.integer(left) : w.null();
    w.end_object();
  } else if (armed == 0) {
    std::printf("disarmed\n");
  } else if (left < 0) {
    std::printf("armed, counting in %s (this board's watchdog does not show the time left)\n", unit_name(unit));
  } else {
    std::printf("armed, %d %s left\n", left, unit_name(unit));
  }
  return NOERROR;
}

struct Args {
  int64_t timeout = 0;
  std::string unit;
  bool json = false;
};

}  // namespace

void add_wdt_commands(CLI::App& app, Context& ctx) {
  auto a = std::make_shared<Args>();
  CLI::App* wdt = app.add_subcommand("wdt", "the board's hardware watchdog");
  wdt->require_subcommand(1);

  wdt->add_subcommand("range", "the time-outs the watchdog takes, in seconds and in minutes")
      ->callback([&ctx] { ctx.status = with_library(range); });

  CLI::App* arm_cmd = wdt->add_subcommand(
      "arm", "set the time-out and start the count-down; arming again restarts it. The board resets when "
             "it runs out: keep re-arming, or disable");
  arm_cmd->add_option("timeout", a->timeout, "1..255")->required()->check(number_in(1, 255));
  arm_cmd->add_option("unit", a->unit, "s (seconds) or m (minutes)")
      ->required()
      ->check(CLI::IsMember({"s", "m", "seconds", "minutes"}));
  arm_cmd->callback([&ctx, a] { ctx.status = with_library([&] { return arm(a->timeout, a->unit); }); });

  wdt->add_subcommand("disable", "stop the count-down")->callback([&ctx] {
    ctx.status = with_library([] { return report("wdt disable", ZEB_WDT_Disable()); });
  });

  CLI::App* st = wdt->add_subcommand("status", "armed or disarmed, as the hardware shows it, and the time left "
                                               "where the board's watchdog shows it");
  add_json_flag(st, a->json);
  st->callback([&ctx, a] { ctx.status = with_library([&] { return status(a->json); }); });

  // The two-step form of earlier versions armed nothing: the time-out lived only in the process that
  // recorded it. Those who type it learn the one-step form.
  for (const char* old : {"config", "trigger"}) {
    CLI::App* c = wdt->add_subcommand(old, "")->group("");
    c->allow_extras();
    c->callback([] {
      usage_error("the time-out lives only in the process that sets it; use 'zebtool wdt arm <timeout> <s|m>'");
    });
  }
}

}  // namespace zebtool
