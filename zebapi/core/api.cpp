// SPDX-License-Identifier: MIT
// The library life-cycle exports and the GPIO layout queries.
#include <cstdio>
#include <cstring>
#include <string>

#include "access/platform.h"
#include "access/port_claims.h"
#include "access/primitives.h"
#include "backends/registry.h"
#include "core/entry.h"
#include "core/identify.h"
#include "core/identity_text.h"
#include "core/routing.h"

namespace zeb {

// Holds the process's one LibraryState and takes it through its life cycle. Init matches the
// product name to a board row, copies the row into the primary context, brings the driver up,
// configures the back-ends and caches the identity texts; Uninit closes the driver and releases
// what back-ends hold. The remaining exports pass their checks through Entry first and then answer
// from that state or change a delay in it. The state is built on the first call, which C++ makes
// thread-safe.
LibraryState& state() {
  static LibraryState s;
  return s;
}

// Process states are made here because back-ends reach them without a check, as sio5_config_port
// does. Types for which registered_first is false are passed over.
LibraryState::LibraryState() {
  for (int32_t type = 0; type < kBackendTypes; ++type) {
    if (!registered_first(type)) continue;
    const BackendDescriptor& d = *backend_of(type);
    delays[type].store(d.io_delay.initial_us);
    if (d.new_process_state != nullptr) backend_process[type].keep_or_make(d.new_process_state);
  }
}

namespace {

constexpr uint32_t kMaxIoSleepUs = 10000000;
constexpr const char* kPlatformType = "Embedded Board";
// Bounds Uninit's wait for a running export; when it runs out, Uninit goes on without having held
// the lock.
constexpr int kUninitLockWaitMs = 3000;
constexpr uint32_t kExpanderBoards[] = {74, 101, 103, 105, 118};

// read_identity leaves its buffer alone on failure, so without this a failed or early-ending Init
// would show texts of an earlier one.
void clear_identity_texts(LibraryState& s) {
  for (char* text : {s.product_name, s.bios_vendor, s.bios_version, s.serial_number, s.platform_type})
    std::memset(text, 0, kTextSize);
}

// Brings hardware access up (or checks it is still there); the driver status afterwards.
int32_t ensure_driver(LibraryState& s) {
  DriverState& d = driver_state();
  // Version 0 on an identified platform means the driver no longer answers, even if the status
  // still says NOERROR; it is marked as lost and brought up again.
  if (driver_version() == 0 && d.platform_identified) {
    if (s.driver_status == NOERROR) s.driver_status = DRIVER_NOT_LOADED;
    driver_bring_up();
  } else if (s.driver_status != NOERROR) {
    driver_bring_up();
  }
  // Checked once more after the bring-up, so that NOERROR is not returned while an identified
  // platform's driver still reads version 0.
  if (driver_version() == 0 && d.platform_identified && s.driver_status == NOERROR)
    s.driver_status = DRIVER_NOT_LOADED;
  return s.driver_status;
}

// What any back-end holds open for the process, whichever board was served.
void release_backends() {
  for (int32_t type = 0; type < kBackendTypes; ++type)
    if (registered_first(type) && backend_of(type)->release != nullptr) backend_of(type)->release();
}

bool is_expander_board(int32_t board_id) {
  for (uint32_t id : kExpanderBoards)
    if (static_cast<uint32_t>(board_id) == id) return true;
  return false;
}

// The primary is configured before the secondary's flags are merged into it. The secondary pointer
// leads into the same LibraryState, so it lives as long as the primary.
void configure_board(LibraryState& s, const BoardRow& row) {
  BoardContext& p = s.primary;
  configure_backend(p, p.backend_type);
  if (row[col::kSecondaryType] != 0) {
    fill_secondary(row, s.second);
    configure_backend(s.second, s.second.backend_type);
    merge_secondary_flags(p, s.second);
    p.secondary = &s.second;
  }
  // Comes last because it replaces whatever layout the back-ends left: one set of 8 pins, served
  // by the expander.
  if (p.gpio_source == kRouteExpander && is_expander_board(p.board_id)) {
    p.avail_gpio = 1;
    std::memset(p.gpio_layout, 0, sizeof p.gpio_layout);
    p.gpio_layout[0] = 1;
    p.gpio_layout[1] = 8;
  }
}

int32_t init_locked(LibraryState& s) {
  reset_primary(s.primary);
  clear_identity_texts(s);
  Platform& plat = platform();
  read_identity(plat, IdentityField::ProductName, s.product_name);

  const BoardRow* row = match_board(s.product_name);
  // An unknown board ends here, before the driver is touched.
  if (row == nullptr) return NOT_SUPPORT;
  copy_row(*row, s.primary);

  // The driver has to be up before configure_board, whose back-ends access the chip. A failure is
  // recorded as -1 in initialised, success as 0.
  if (int32_t status = ensure_driver(s); status != NOERROR) {
    s.initialised.store(-1, std::memory_order_release);
    return status;
  }
  s.initialised.store(0, std::memory_order_release);
  configure_board(s, *row);
  warn_once_of_port_claims(plat.port_claims(), s.primary.backend_type);

  // The results are not checked: a text that cannot be read stays empty, as cleared above, and
  // does not fail Init.
  read_identity(plat, IdentityField::BiosVendor, s.bios_vendor);
  read_identity(plat, IdentityField::BiosVersion, s.bios_version);
  read_identity(plat, IdentityField::SerialNumber, s.serial_number);
  std::snprintf(s.platform_type, kTextSize, "%s", kPlatformType);
  std::snprintf(s.primary.version_text, sizeof s.primary.version_text, "%d.%d.%d.%s", 4, 7, 21, "20240816");
  return NOERROR;
}

}  // namespace
}  // namespace zeb

using namespace zeb;

extern "C" {

ZEB_EXPORT int32_t ZEB_API_Init(void) {
  // The lock has to exist before the guard below can take it.
  LibraryLock::create();
  LockGuard lock;
  return init_locked(state());
}

ZEB_EXPORT int32_t ZEB_API_Uninit(void) {
  LibraryState& s = state();
  if (driver_version() == 0 && driver_state().platform_identified) {
    if (s.driver_status == NOERROR) s.driver_status = DRIVER_NOT_LOADED;
  } else if (s.driver_status == NOERROR) {
    driver_close();
  }
  release_backends();
  // Wait for any export in flight to finish, then let go of the lock before closing it: closing
  // while holding would strand other threads and processes waiting on it.
  if (LibraryLock::acquire_for(kUninitLockWaitMs)) LibraryLock::release();
  LibraryLock::close();
  return NOERROR;
}

ZEB_EXPORT int32_t ZEB_API_GetVersion(char* version) {
  Entry e;
  e.needs(&BoardContext::avail_board).check(version != nullptr);
  if (!e.ok()) return e.status();
  // Copies the whole version_text array, not just the string, so the caller's buffer must be at
  // least that large.
  std::memcpy(version, state().primary.version_text, sizeof state().primary.version_text);
  return NOERROR;
}

ZEB_EXPORT int32_t ZEB_API_SetIOSleepTime(uint32_t microseconds) {
  Entry e;
  // 10000000 microseconds, 10 seconds, is still accepted; one more is refused.
  e.needs(&BoardContext::avail_board).refuse_if(microseconds > kMaxIoSleepUs, UNAVAILAVLE_SLEEP_TIME);
  if (!e.ok()) return e.status();
  const BackendDescriptor* d = backend_of(state().primary);
  if (d == nullptr || !d->io_delay.adjustable) return NOT_SUPPORT;
  // Changes the delay of the primary's back-end; a secondary of another type keeps its own.
  state().delays[d->type].store(microseconds);
  return NOERROR;
}

ZEB_EXPORT int32_t ZEB_GPIO_TotalSet(int32_t* sets) {
  Entry e;
  e.needs(&BoardContext::avail_gpio).check(sets != nullptr);
  if (!e.ok()) return e.status();
  int32_t count = gpio_set_count();
  // A negative count means the sets are routed to a secondary the board does not have.
  if (count < 0) return NOT_SUPPORT;
  *sets = count;
  return NOERROR;
}

// Arguments are checked before the flag, as ever; but sets routed to a secondary the board does not
// have are not supported, as in every other GPIO export, rather than all out of range.
ZEB_EXPORT int32_t ZEB_GPIO_TotalNumber(int32_t set, int32_t* pins) {
  Entry e;
  const int32_t sets = gpio_set_count();
  e.check(pins != nullptr && set >= 0)
      .refuse_if(sets < 0, NOT_SUPPORT)
      .check(set <= sets)
      .needs(&BoardContext::avail_gpio);
  if (!e.ok()) return e.status();
  GpioRoute r = route_gpio_set(set);
  // gpio_layout is indexed 0 to 9. Entry 0 holds the number of sets, so a route to 0 answers with
  // that and not with pins.
  if (r.ctx == nullptr || r.set < 0 || r.set > 9) return NOT_SUPPORT;
  *pins = r.ctx->gpio_layout[r.set];
  return NOERROR;
}

}  // extern "C"
