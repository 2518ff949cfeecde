// SPDX-License-Identifier: MIT
// The EC's automatic fan control: two temperature points, a low duty and a third parameter of the
// EC's own, per fan slot; and the EC smart-fan exports, which act on fan 0 of the primary EC.
#include "backends/ec/ec_access.h"
#include "backends/ec/ec_backend.h"
#include "backends/ec/ec_sensors.h"
#include "core/entry.h"
#include "zebapi.h"

namespace zeb {
namespace {

constexpr int32_t kMaxSmartFanVariant = 2;
constexpr int64_t kMaxTemperaturePoint = 255;
constexpr int64_t kMaxDutyPoint = 100;
// Setting automatic mode also clears bits 1 and 2 of the mode register.
constexpr uint8_t kAutoModeKeep = 0xF9;

bool present(int32_t reg) { return reg != kAbsent; }
uint8_t offset(int32_t reg) { return static_cast<uint8_t>(reg & 0xFF); }
// An absent register reads as 0 instead of whatever EC RAM holds at offset 255.
int32_t read_or_zero(const BoardContext& c, int32_t reg) {
  return present(reg) ? ec_ram_read(c, offset(reg)) : 0;
}

// The slot of a fan the EC's smart fan serves, or the refusal.
int32_t smart_fan_slot(const BoardContext& c, uint32_t fan, int* slot) {
  if (c.avail_ec_smf == 0 || c.variant > kMaxSmartFanVariant) return NOT_SUPPORT;
  const int32_t s = fan <= 3 ? fan_slot(static_cast<int32_t>(fan)) : -1;
  if (s < 0 || !present(ec_map(c).ec_fan_mode_reg[s])) return INVALID_PARAMETER;
  *slot = s;
  return NOERROR;
}

// Points from outside are checked here, where every path to the registers passes, so that a value
// the register cannot hold is refused instead of being cut to its low byte. A negative low duty
// means "leave it unchanged".
bool points_fit(int64_t low, int64_t high, int32_t low_duty) {
  auto temperature_fits = [](int64_t t) { return t >= 0 && t <= kMaxTemperaturePoint; };
  return temperature_fits(low) && temperature_fits(high) && low_duty <= kMaxDutyPoint;
}

int32_t write_mode(const BoardContext& c, uint32_t fan, uint8_t (*change)(uint8_t)) {
  int slot = 0;
  if (const int32_t status = smart_fan_slot(c, fan, &slot); status != NOERROR) return status;
  const uint8_t mode = offset(ec_map(c).ec_fan_mode_reg[slot]);
  ec_ram_write(c, mode, change(ec_ram_read(c, mode)));
  return NOERROR;
}

}  // namespace

int32_t ec_smart_fan_get(BoardContext& c, uint32_t fan, EcSmartFan* out) {
  int slot = 0;
  if (const int32_t status = smart_fan_slot(c, fan, &slot); status != NOERROR) return status;
  const EcMap& m = ec_map(c);
  EcSmartFan f;
  f.enabled = (ec_ram_read(c, offset(m.ec_fan_mode_reg[slot])) & kEcFanModeMask) == kEcFanModeAuto ? 1 : 0;
  f.low_temperature = read_or_zero(c, m.ec_fan_duty_reg[slot]);
  f.high_temperature = read_or_zero(c, m.ec_smf_high_temp_reg[slot]);
  f.extra = read_or_zero(c, m.ec_smf_extra_reg[slot]);
  f.low_duty = read_or_zero(c, m.ec_smf_low_duty_reg[slot]);
  *out = f;
  return NOERROR;
}

int32_t ec_smart_fan_set(BoardContext& c, uint32_t fan, int64_t low_temperature, int64_t high_temperature,
                         int32_t extra, int32_t low_duty) {
  int slot = 0;
  if (const int32_t status = smart_fan_slot(c, fan, &slot); status != NOERROR) return status;
  if (!points_fit(low_temperature, high_temperature, low_duty)) return INVALID_PARAMETER;
  const EcMap& m = ec_map(c);
  const uint8_t mode = offset(m.ec_fan_mode_reg[slot]);
  ec_ram_write(c, mode, static_cast<uint8_t>((ec_ram_read(c, mode) | kEcFanModeAuto) & kAutoModeKeep));
  if (present(m.ec_fan_duty_reg[slot]))
    ec_ram_write(c, offset(m.ec_fan_duty_reg[slot]), static_cast<uint8_t>(low_temperature));
  if (present(m.ec_smf_high_temp_reg[slot]))
    ec_ram_write(c, offset(m.ec_smf_high_temp_reg[slot]), static_cast<uint8_t>(high_temperature));
  if (extra >= 0 && present(m.ec_smf_extra_reg[slot]))
    ec_ram_write(c, offset(m.ec_smf_extra_reg[slot]), static_cast<uint8_t>(extra & 0xFF));
  if (low_duty >= 0 && present(m.ec_smf_low_duty_reg[slot]))
    ec_ram_write(c, offset(m.ec_smf_low_duty_reg[slot]), static_cast<uint8_t>(low_duty));
  return NOERROR;
}

int32_t ec_smart_fan_enable(BoardContext& c, uint32_t fan) {
  return write_mode(c, fan,
                    [](uint8_t m) { return static_cast<uint8_t>((m & ~kEcFanModeMask) | kEcFanModeAuto); });
}

int32_t ec_smart_fan_disable(BoardContext& c, uint32_t fan) {
  return write_mode(c, fan, [](uint8_t m) { return static_cast<uint8_t>(m & ~kEcFanModeMask); });
}

}  // namespace zeb

using namespace zeb;

namespace {

constexpr uint32_t kSmartFanExportFan = 0;

Entry smart_fan_entry() {
  Entry e;
  e.needs(&BoardContext::avail_ec_smf).on_primary();
  return e;
}

}  // namespace

extern "C" {

ZEB_EXPORT int32_t ZEB_EC_SMF_GetConfig(int32_t* enabled, int32_t* low_temperature, int32_t* high_temperature,
                                        int32_t* extra) {
  Entry e = smart_fan_entry();
  e.check(enabled != nullptr && low_temperature != nullptr && high_temperature != nullptr &&
          extra != nullptr);
  return e.run([&](BoardContext& c) -> int32_t {
    EcSmartFan f;
    const int32_t status = ec_smart_fan_get(c, kSmartFanExportFan, &f);
    if (status != NOERROR) return status;
    *enabled = f.enabled;
    *low_temperature = f.low_temperature;
    *high_temperature = f.high_temperature;
    *extra = f.extra;
    return NOERROR;
  });
}

// The export has no low duty to give, so that register is left as it is.
ZEB_EXPORT int32_t ZEB_EC_SMF_Config(uint32_t low_temperature, uint32_t high_temperature, int32_t extra) {
  return smart_fan_entry().run([&](BoardContext& c) {
    return ec_smart_fan_set(c, kSmartFanExportFan, low_temperature, high_temperature, extra, -1);
  });
}

ZEB_EXPORT int32_t ZEB_EC_SMF_Enable(void) {
  return smart_fan_entry().run([](BoardContext& c) { return ec_smart_fan_enable(c, kSmartFanExportFan); });
}

ZEB_EXPORT int32_t ZEB_EC_SMF_Disable(void) {
  return smart_fan_entry().run([](BoardContext& c) { return ec_smart_fan_disable(c, kSmartFanExportFan); });
}

}  // extern "C"
