// SPDX-License-Identifier: MIT
// Identity getters: the texts ZEB_API_Init cached, copied without lock or hardware access.
#include <cstring>
#include <string>

#include "core/entry.h"
#include "core/identity_text.h"

namespace zeb {

// Moves identity texts from the platform into fixed buffers and hands the cached copies to
// callers. ZEB_API_Init fills the buffers through read_identity; the exports pass theirs to
// copy_text, which checks the call and copies.
int32_t read_identity(Platform& platform, IdentityField field, char* text) {
  std::string value;
  int32_t status = platform.identity(field, value);
  if (status != NOERROR) return status;
  // Longer values are cut to kTextSize - 1 characters to leave room for the terminator.
  size_t n = std::min(value.size(), static_cast<size_t>(kTextSize - 1));
  std::memcpy(text, value.data(), n);
  text[n] = '\0';
  return NOERROR;
}

namespace {

int32_t copy_text(const char* cached, char* out, bool needs_board) {
  Entry e;
  if (needs_board) e.needs(&BoardContext::avail_board);
  e.check(out != nullptr);
  if (!e.ok()) return e.status();
  // Writes the text and its terminator, so a buffer of kTextSize bytes is large enough.
  std::memcpy(out, cached, std::strlen(cached) + 1);
  return NOERROR;
}

}  // namespace
}  // namespace zeb

using namespace zeb;

extern "C" {

ZEB_EXPORT int32_t ZEB_Board_GetBIOSVendor(char* text) { return copy_text(state().bios_vendor, text, true); }
ZEB_EXPORT int32_t ZEB_Board_GetBIOSVersion(char* text) { return copy_text(state().bios_version, text, true); }
ZEB_EXPORT int32_t ZEB_Board_GetPlatformName(char* text) { return copy_text(state().product_name, text, true); }
// The one getter that does not ask for the board flag.
ZEB_EXPORT int32_t ZEB_Board_GetSerialNumber(char* text) { return copy_text(state().serial_number, text, false); }
ZEB_EXPORT int32_t ZEB_Board_GetPlatformType(char* text) { return copy_text(state().platform_type, text, true); }

}  // extern "C"
