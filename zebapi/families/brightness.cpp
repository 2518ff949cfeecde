// SPDX-License-Identifier: MIT
// Backlight brightness exports.
#include "access/platform.h"
#include "backends/registry.h"
#include "core/chip_presence.h"
#include "core/entry.h"

using namespace zeb;

extern "C" {

ZEB_EXPORT int32_t ZEB_BLC_Read_Brightness(int32_t monitor, uint8_t* brightness) {
  Entry e;
  // Only monitor 0 is served; a null output pointer is refused before the platform is asked.
  e.needs(&BoardContext::avail_brightness).refuse_if(monitor != 0, NOT_SUPPORT).check(brightness != nullptr);
  if (!e.ok()) return e.status();
  // The caller's byte is written whatever the status, so a read that fails without setting level
  // stores 0.
  uint8_t level = 0;
  int32_t status = platform().brightness_read(level);
  *brightness = level;
  return status;
}

ZEB_EXPORT int32_t ZEB_BLC_Set_Brightness(int32_t monitor, int32_t brightness) {
  Entry e;
  e.needs(&BoardContext::avail_brightness).refuse_if(monitor != 0, NOT_SUPPORT);
  if (!e.ok()) return e.status();
  // Only the low byte is passed on, without a range check: 256 becomes 0 and -1 becomes 255.
  return platform().brightness_write(static_cast<uint8_t>(brightness & 0xFF));
}

ZEB_EXPORT int32_t ZEB_BLC_Change_Brightness(int32_t direction) {
  // Unlike the read and set above, stepping goes through the primary context's back-end.
  return Entry().needs(&BoardContext::avail_brightness).on_primary().run([&](BoardContext& c) -> int32_t {
    // Back-ends without the up/down lines answer 0.
    const BackendDescriptor* d = backend_of(c);
    if (d == nullptr || d->brightness_step == nullptr) return NOERROR;
    // The direction is handed over unchecked.
    return on_chip(c, [&] { return d->brightness_step(c, direction); });
  });
}

}  // extern "C"
