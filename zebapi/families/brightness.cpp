// SPDX-License-Identifier: MIT
// Backlight brightness exports.
#include "access/platform.h"
#include "core/entry.h"
#include "backends/sio1/sio1_backend.h"

namespace zeb {

// Pulse of the brightness up/down lines on boards whose back-end has one; other back-ends answer 0.
// Back-ends that provide a pulse register it in this table.
using BrightnessPulse = int32_t (*)(BoardContext&, int32_t direction);
constexpr std::array<BrightnessPulse, kBackendSlots> kBrightnessPulse = {nullptr, sio1_backlight_step};

}  // namespace zeb

using namespace zeb;

extern "C" {

ZEB_EXPORT int32_t ZEB_BLC_Read_Brightness(int32_t monitor, uint8_t* brightness) {
  Entry e;
  e.needs(&BoardContext::avail_brightness).refuse_if(monitor != 0, NOT_SUPPORT).check(brightness != nullptr);
  if (!e.ok()) return e.status();
  uint8_t level = 0;
  int32_t status = platform().brightness_read(level);
  *brightness = level;
  return status;
}

ZEB_EXPORT int32_t ZEB_BLC_Set_Brightness(int32_t monitor, int32_t brightness) {
  Entry e;
  e.needs(&BoardContext::avail_brightness).refuse_if(monitor != 0, NOT_SUPPORT);
  if (!e.ok()) return e.status();
  return platform().brightness_write(static_cast<uint8_t>(brightness & 0xFF));
}

ZEB_EXPORT int32_t ZEB_BLC_Change_Brightness(int32_t direction) {
  return Entry().needs(&BoardContext::avail_brightness).on_primary().run([&](BoardContext& c) {
    bool known = c.backend_type >= 0 && c.backend_type < kBackendSlots;
    BrightnessPulse pulse = known ? kBrightnessPulse[c.backend_type] : nullptr;
    return pulse != nullptr ? pulse(c, direction) : NOERROR;
  });
}

}  // extern "C"
