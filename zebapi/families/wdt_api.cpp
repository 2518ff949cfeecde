// SPDX-License-Identifier: MIT
// The watchdog family: records unit and time-out, and arms, re-arms and stops the serving back-end's
// watchdog.
#include "backends/registry.h"
#include "core/chip_presence.h"
#include "core/entry.h"
#include "core/routing.h"
#include "families/wdt_family.h"

namespace zeb {
namespace {

const WdtOps* wdt_ops(const BoardContext& c) {
  const BackendDescriptor* d = backend_of(c);
  return d != nullptr ? d->watchdog : nullptr;
}

// The serving context, checked for availability; the caller decides whether to lock.
Entry wdt_entry() {
  Entry e;
  e.needs(&BoardContext::avail_wdt).on(context_for_code(state().primary.wdt_source));
  return e.refuse_if(e.ok() && wdt_ops(*e.context()) == nullptr, NOT_SUPPORT);
}

// The state the serving back-end reads from its watchdog.
int32_t wdt_state(int32_t* armed, int32_t* unit, int32_t* left) {
  Entry e = wdt_entry();
  e.check(armed != nullptr && unit != nullptr && left != nullptr);
  return e.run_measured([&](BoardContext& c) -> int32_t {
    const WdtOps& ops = *wdt_ops(c);
    if (ops.state == nullptr) return NOT_SUPPORT;
    return on_chip(c, [&] { return ops.state(c, armed, unit, left); });
  });
}

}  // namespace
}  // namespace zeb

using namespace zeb;

extern "C" {

ZEB_EXPORT int32_t ZEB_WDT_Available(void) {
  Entry e = wdt_entry();
  if (!e.ok()) return e.status();
  return e.context()->wdt_running != 0 ? NOERROR : NOT_READY;
}

ZEB_EXPORT int32_t ZEB_WDT_GetRange(int32_t unit, uint8_t* min, uint8_t* max) {
  Entry e = wdt_entry();
  e.check((unit == 0 || unit == 1) && min != nullptr && max != nullptr);
  if (!e.ok()) return e.status();
  *min = e.context()->wdt_range[2 * unit];
  *max = e.context()->wdt_range[2 * unit + 1];
  return NOERROR;
}

ZEB_EXPORT int32_t ZEB_WDT_SetConfig(uint32_t unit, uint8_t timeout) {
  Entry e;
  e.check(unit <= 1 && timeout != 0);
  if (!e.ok()) return e.status();
  e = wdt_entry();
  return e.run([&](BoardContext& c) -> int32_t {
    const WdtOps& ops = *wdt_ops(c);
    if (ops.accepts != nullptr && !ops.accepts(unit, timeout)) return INVALID_PARAMETER;
    c.wdt_unit = static_cast<int32_t>(unit);
    c.wdt_timeout = timeout;
    return NOERROR;
  });
}

ZEB_EXPORT int32_t ZEB_WDT_GetConfig(int32_t* unit, uint8_t* timeout) {
  Entry e = wdt_entry();
  e.check(unit != nullptr && timeout != nullptr);
  if (!e.ok()) return e.status();
  *unit = e.context()->wdt_unit;
  *timeout = e.context()->wdt_timeout;
  return NOERROR;
}

// wdt_running stays 1 even when the back-end reports a failure: the hardware may have been armed. A
// port read that failed on the way (a register changed bit by bit) leaves that unsure too: READ_ERROR.
ZEB_EXPORT int32_t ZEB_WDT_Trigger(void) {
  return wdt_entry().run_measured([](BoardContext& c) {
    return on_chip(c, [&] {
      c.wdt_running = 1;
      return wdt_ops(c)->trigger(c);
    });
  });
}

ZEB_EXPORT int32_t ZEB_WDT_Disable(void) {
  return wdt_entry().run_measured([](BoardContext& c) {
    return on_chip(c, [&] {
      c.wdt_running = 0;
      return wdt_ops(c)->disable(c);
    });
  });
}

ZEB_EXPORT int32_t ZEB_WDT_GetState(int32_t* armed_out, int32_t* unit_out, int32_t* left_out) {
  return outputs_kept_on_failure(
      [](int32_t* armed, int32_t* unit, int32_t* left) { return wdt_state(armed, unit, left); }, armed_out,
      unit_out, left_out);
}

}  // extern "C"
