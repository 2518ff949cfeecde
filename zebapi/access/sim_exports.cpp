// SPDX-License-Identifier: MIT
// The simulator's named properties through the shared library, so that a tool linked against it
// (zebtool sim) reaches the same simulated board as the library's own calls, without a second copy of
// the library. On real hardware there is no simulator: NOT_SUPPORT.
#include <cstring>
#include <string>

#include "access/platform.h"
#include "sim/power_model.h"
#include "sim/sim_control.h"
#include "zebapi.h"

namespace {

// Copies text with its terminator; INVALID_PARAMETER when it does not fit.
int32_t copy_out(const std::string& text, char* out, int32_t size) {
  if (out == nullptr || size <= 0 || text.size() >= static_cast<size_t>(size)) return INVALID_PARAMETER;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return NOERROR;
}

bool simulated() {
  zeb::platform();  // chooses the provider: the simulator when ZEBAPI_SIM names a board
  return zeb::sim::active();
}

}  // namespace

extern "C" {

ZEB_EXPORT int32_t ZEB_SIM_GetProperty(const char* key, char* value, int32_t size) {
  if (!simulated()) return NOT_SUPPORT;
  if (key == nullptr) return INVALID_PARAMETER;
  const std::optional<std::string> v = zeb::sim::get(key);
  return v ? copy_out(*v, value, size) : INVALID_PARAMETER;
}

ZEB_EXPORT int32_t ZEB_SIM_SetProperty(const char* key, const char* value, char* error, int32_t size) {
  if (!simulated()) return NOT_SUPPORT;
  if (key == nullptr || value == nullptr) return INVALID_PARAMETER;
  std::string why;
  if (zeb::sim::set(key, value, &why)) return NOERROR;
  if (error != nullptr && size > 0) {
    std::strncpy(error, why.c_str(), static_cast<size_t>(size) - 1);
    error[size - 1] = '\0';
  }
  return INVALID_PARAMETER;
}

ZEB_EXPORT int32_t ZEB_SIM_ListProperties(char* text, int32_t size) {
  if (!simulated()) return NOT_SUPPORT;
  std::string all;
  for (const std::string& line : zeb::sim::describe()) all += line + "\n";
  return copy_out(all, text, size);
}

// Lets a program that restarts or switches off its board (the REST server's power routes) run unchanged
// on the simulator: where the real program would call the kernel, it records the event on the simulated
// board instead. On real hardware there is nothing to record.
ZEB_EXPORT int32_t ZEB_SIM_RecordPowerEvent(int32_t operation) {
  if (!zeb::sim::active()) return NOT_SUPPORT;
  if (operation != 0 && operation != 1) return INVALID_PARAMETER;
  zeb::sim::BlockLock hold;
  zeb::sim::record_power_event(zeb::sim::block(), static_cast<zeb::sim::PowerEvent>(operation));
  return NOERROR;
}

}  // extern "C"
