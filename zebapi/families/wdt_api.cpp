// SPDX-License-Identifier: MIT
// The watchdog family: records unit and time-out, and arms, re-arms and stops the serving back-end's
// watchdog.
#include <array>

#include "core/entry.h"
#include "core/routing.h"
#include "backends/ec/ec_backend.h"
#include "families/gpio_family.h"
#include "backends/chipset/chipset_backend.h"
#include "backends/sio1/sio1_backend.h"
#include "backends/sio2/sio2_backend.h"
#include "backends/sio5/sio5_backend.h"

namespace zeb {
namespace {

constexpr WdtOps kEcWdt = {ec_wdt_trigger, ec_wdt_disable};
constexpr WdtOps kSio1Wdt = {sio1_wdt_trigger, sio1_wdt_disable};
constexpr WdtOps kSio2Wdt = {sio2_wdt_trigger, sio2_wdt_disable};
constexpr WdtOps kChipsetWdt = {chipset_wdt_trigger, chipset_wdt_disable};
constexpr WdtOps kSio5Wdt = {sio5_wdt_trigger, sio5_wdt_disable};

// By back-end type; a type without an entry has no watchdog the family can serve.
constexpr std::array<const WdtOps*, kBackendSlots> kWdt = {{
    /* 0 */ nullptr, /* 1 */ &kSio1Wdt, /* 2 */ &kSio2Wdt, /* 3 */ &kEcWdt, /* 4 */ &kChipsetWdt,
    /* 5 */ &kSio5Wdt,
    /* 6 */ nullptr, /* 7 */ nullptr, /* 8 */ nullptr, /* 9 */ nullptr, /* 10 */ &kEcWdt,
}};

const WdtOps* wdt_ops(const BoardContext& c) {
  return c.backend_type >= 0 && c.backend_type < kBackendSlots ? kWdt[c.backend_type] : nullptr;
}

// The serving context, checked for availability; the caller decides whether to lock.
Entry wdt_entry() {
  Entry e;
  e.needs(&BoardContext::avail_wdt).on(context_for_code(state().primary.wdt_source));
  return e.refuse_if(e.ok() && wdt_ops(*e.context()) == nullptr, NOT_SUPPORT);
}

// Reading the watchdog back, by back-end type; the others cannot.
using WdtState = int32_t (*)(BoardContext&, int32_t* armed, int32_t* unit, int32_t* left);
WdtState wdt_state(const BoardContext& c) {
  switch (c.backend_type) {
    case kSuperIo1: return sio1_wdt_state;
    case kEc:
    case kSecondEc: return ec_wdt_state;
    default: return nullptr;
  }
}

bool is_ec(const BoardContext& c) { return c.backend_type == kEc || c.backend_type == kSecondEc; }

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
    if (is_ec(c) && (unit > 1 || timeout == 0)) return INVALID_PARAMETER;
    // The chipset timer counts 20 bits of ticks: a longer time-out would arm a shorter watchdog.
    uint32_t preload = 0;
    if (c.backend_type == kChipset4 && !chipset_preload(static_cast<int32_t>(unit), timeout, &preload))
      return INVALID_PARAMETER;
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
    c.wdt_running = 1;
    return wdt_ops(c)->trigger(c);
  });
}

ZEB_EXPORT int32_t ZEB_WDT_Disable(void) {
  return wdt_entry().run_measured([](BoardContext& c) {
    c.wdt_running = 0;
    return wdt_ops(c)->disable(c);
  });
}

ZEB_EXPORT int32_t ZEB_WDT_GetState(int32_t* armed, int32_t* unit, int32_t* left) {
  Entry e = wdt_entry();
  e.check(armed != nullptr && unit != nullptr && left != nullptr);
  return e.run_measured([&](BoardContext& c) {
    const WdtState state = wdt_state(c);
    return state != nullptr ? state(c, armed, unit, left) : NOT_SUPPORT;
  });
}

}  // extern "C"
