// SPDX-License-Identifier: MIT
// The EC's smaller features: status LEDs (or chipset GPIO pins standing in for them), the front-panel
// button, the LAN-bypass relays and their watchdog, the hardware-configuration switches of the two-EC
// board, and the smart battery's data the EC mirrors in its RAM.
#include <array>
#include <cstring>

#include "access/primitives.h"
#include "backends/ec/ec_access.h"
#include "core/entry.h"
#include "core/routing.h"

namespace zeb {
namespace {

// Runs small board features by reading and writing single bits and bytes of EC RAM, or chipset
// GPIO control bytes for some LEDs. Each exported call starts from an Entry carrying its feature's
// support checks, then runs a lambda on the chosen context. The LAN-bypass calls share a watchdog
// time in EcLibraryState: setting it stores and writes it, while trigger and disable write the
// stored time again. The smart-battery call finds a table row and copies the bytes it describes.
bool is_ec_type(int32_t type) { return type == kEc || type == kSecondEc; }

// LEDs.
constexpr int32_t kEcLedType = 3;
constexpr int32_t kEcLedTypeAlt = 10;
constexpr int32_t kChipsetLedType = 8;
constexpr uint8_t kLedBits = 0x5C;
constexpr int32_t kEcLedCount = 8;
constexpr int32_t kLedCount = 12;

// The chipset GPIO pin behind each LED; its control byte: bit 7 output enable, bit 6 output level,
// bit 0 the level on the pin.
constexpr std::array<uint16_t, kLedCount> kLedPins = {135, 136, 137, 138, 140, 141,
                                                      142, 143, 153, 154, 155, 156};
constexpr uint64_t kChipsetGpioBase = 0xFED81000;
constexpr uint16_t kGpioControlOffset = 0x502;
constexpr uint8_t kOutputEnable = 0x80;
constexpr uint8_t kOutputHigh = 0x40;
constexpr uint8_t kPinLevel = 0x01;

uint16_t led_control_offset(int32_t led) {
  // Control bytes lie four apart: LED 0 is pin 135, so 0x502 + 540 = 0x71E. The LED number indexes
  // the table unchecked, so callers must test its range first.
  return static_cast<uint16_t>(kGpioControlOffset + 4 * kLedPins[led]);
}

bool is_ec_led_board(const BoardContext& c) {
  return c.led_type == kEcLedType || c.led_type == kEcLedTypeAlt;
}

int32_t ec_led_set(const BoardContext& c, int32_t led, uint32_t value) {
  if (value > 1) return INVALID_PARAMETER;
  // LEDs 8 to 11 are valid numbers on chipset boards but have no bit in the EC's byte, hence
  // NOT_SUPPORT. Numbers outside 0 to 11 are invalid on both kinds of board.
  if (led >= kEcLedCount && led < kLedCount) return NOT_SUPPORT;
  if (led < 0 || led >= kEcLedCount) return INVALID_PARAMETER;
  const uint8_t bits = ec_ram_read(c, kLedBits);
  const auto bit = static_cast<uint8_t>(1u << led);
  // One byte holds all eight LEDs, so the others are written back as read: with 0x11 in RAM,
  // switching LED 3 on writes 0x19.
  ec_ram_write(c, kLedBits, value != 0 ? (bits | bit) : (bits & ~bit));
  return NOERROR;
}

int32_t ec_led_get(const BoardContext& c, int32_t led, int32_t* on) {
  if (led >= kEcLedCount && led < kLedCount) return NOT_SUPPORT;
  if (led < 0 || led >= kEcLedCount) return INVALID_PARAMETER;
  *on = (ec_ram_read(c, kLedBits) >> led) & 1;
  return NOERROR;
}

int32_t chipset_led_set(int32_t led, uint32_t value) {
  if (value > 1 || led < 0 || led >= kLedCount) return INVALID_PARAMETER;
  uint8_t control = 0;
  // The other bits of the control byte must survive the write, so nothing is written when they
  // cannot be read.
  if (mem_read(kChipsetGpioBase, led_control_offset(led), &control, 1) != 1) return READ_ERROR;
  // The output is enabled in both cases, so an LED switched off is driven low and not left
  // floating. From 0x01, on gives 0xC1 and off gives 0x81.
  const uint8_t driven = value != 0 ? (control | kOutputEnable | kOutputHigh)
                                    : static_cast<uint8_t>((control | kOutputEnable) & ~kOutputHigh);
  return mem_write_byte(kChipsetGpioBase, led_control_offset(led), &driven) == 1 ? NOERROR : WRITE_ERROR;
}

int32_t chipset_led_get(int32_t led, int32_t* on) {
  if (led < 0 || led >= kLedCount) return INVALID_PARAMETER;
  uint8_t control = 0;
  // The answer comes from the level on the pin, not from the output bit that chipset_led_set
  // writes. A failed read reports 0 together with the error.
  if (mem_read(kChipsetGpioBase, led_control_offset(led), &control, 1) != 1) {
    *on = 0;
    return READ_ERROR;
  }
  *on = control & kPinLevel;
  return NOERROR;
}

// Holds the support checks common to both LED calls: the LED flag must be set and the LED type
// must be one of the two EC types or the chipset type. Callers may add argument checks before run.
Entry led_entry() {
  Entry e;
  e.needs(&BoardContext::avail_led);
  const BoardContext& p = state().primary;
  return std::move(
      e.refuse_if(!is_ec_led_board(p) && p.led_type != kChipsetLedType, NOT_SUPPORT).on_primary());
}

// Button.
constexpr uint8_t kButtonByte = 0x47;

// LAN bypass.
constexpr int32_t kLanBypassBoards[] = {116, 117};
constexpr uint8_t kMasterByte = 0x40;
// Indexed by kind - 1, so kind 4 uses 0x53. Kinds 0 and 6 have no entry and must be handled before
// the lookup.
constexpr uint8_t kModeRegisters[] = {0x41, 0x42, 0x43, 0x53, 0x54};  // kinds 1 to 5
constexpr uint8_t kWatchdogControl = 0x50;
constexpr uint8_t kWatchdogMinutes = 0x51;
constexpr uint8_t kWatchdogSeconds = 0x52;
constexpr uint8_t kWatchdogRunning = 0x01;
constexpr uint32_t kKindMaster = 0;
constexpr uint32_t kKindTime = 6;
constexpr uint32_t kFirstGuardedKind = 4;  // kinds 4 to 6 cannot change while the watchdog runs
constexpr uint32_t kMinimumSeconds = 3;
// 256 minutes would not fit the minutes byte: the EC would be armed with 0 minutes 0 seconds.
constexpr uint32_t kMaximumSeconds = 255 * 60 + 59;
constexpr int kTriggerAttempts = 10;

bool is_lan_bypass_board(const BoardContext& c) {
  for (int32_t id : kLanBypassBoards)
    if (c.board_id == id) return true;
  return false;
}

// Support depends on the primary's board number alone; no availability flag is consulted.
Entry lan_bypass_entry() {
  Entry e;
  return std::move(e.refuse_if(!is_lan_bypass_board(state().primary), NOT_SUPPORT).on_primary());
}

// Each mode is a two-bit field, of which 2 is refused here and read back as 0 by lan_bypass_get.
bool is_pair_mode(uint32_t value) { return value == 0 || value == 1 || value == 3; }

int32_t set_watchdog_time(const BoardContext& c, uint32_t seconds) {
  // The range is 3 to 15359 seconds. It also keeps the stored time from being 0 minutes 0 seconds,
  // which the trigger treats as no time set.
  if (seconds < kMinimumSeconds || seconds > kMaximumSeconds) return INVALID_PARAMETER;
  EcLibraryState& s = ec_library_state();
  // The split time is kept for later triggers as well as written now: 125 seconds become 2 minutes
  // and 5 seconds.
  s.lan_bypass_minutes = static_cast<uint8_t>(seconds / 60);
  s.lan_bypass_seconds = static_cast<uint8_t>(seconds % 60);
  ec_ram_write(c, kWatchdogSeconds, s.lan_bypass_seconds);
  ec_ram_write(c, kWatchdogMinutes, s.lan_bypass_minutes);
  return NOERROR;
}

// A mode register holds pair 0 in bits 1..0 and pair 1 in bits 5..4.
int32_t set_pair_mode(const BoardContext& c, uint32_t pair, uint32_t kind, uint32_t value) {
  if (pair > 1 || !is_pair_mode(value)) return INVALID_PARAMETER;
  const uint8_t reg = kModeRegisters[kind - 1];
  const uint8_t modes = ec_ram_read(c, reg);
  // The other pair's field is kept and bits outside both fields are cleared. With 0x01 in the
  // register, mode 3 for pair 1 gives 0x31.
  const uint8_t merged = pair == 0 ? static_cast<uint8_t>((modes & 0x30) | value)
                                   : static_cast<uint8_t>((modes & 0x03) | (value << 4));
  ec_ram_write(c, reg, merged);
  return NOERROR;
}

int32_t lan_bypass_set(const BoardContext& c, uint32_t pair, uint32_t kind, uint32_t value) {
  if (kind > kKindTime) return INVALID_PARAMETER;
  if (kind == kKindMaster) {
    if (value > 1) return INVALID_PARAMETER;
    ec_ram_write(c, kMasterByte, static_cast<uint8_t>(value));
    return NOERROR;
  }
  // Kinds 4 and 5 are mode registers and 6 is the time. All three are refused with NOT_READY while
  // the EC's running bit is set, before anything is written.
  if (kind >= kFirstGuardedKind && (ec_ram_read(c, kWatchdogControl) & kWatchdogRunning) != 0)
    return NOT_READY;
  // The time applies to the whole board, so pair is ignored here, as it is for the master byte.
  if (kind == kKindTime) return set_watchdog_time(c, value);
  return set_pair_mode(c, pair, kind, value);
}

int32_t lan_bypass_get(const BoardContext& c, uint32_t pair, uint32_t kind, int32_t* value) {
  if (kind > kKindTime) return INVALID_PARAMETER;
  if (kind == kKindMaster) {
    *value = ec_ram_read(c, kMasterByte);
    return NOERROR;
  }
  if (kind == kKindTime) {
    // Read from the EC and not from the stored copy: 2 minutes and 5 seconds give 125.
    const int32_t minutes = ec_ram_read(c, kWatchdogMinutes);
    *value = minutes * 60 + ec_ram_read(c, kWatchdogSeconds);
    return NOERROR;
  }
  if (pair > 1) return INVALID_PARAMETER;
  // A register value of 0x31 yields 1 for pair 0 and, after the shift by 4, 3 for pair 1.
  const uint8_t bits = (ec_ram_read(c, kModeRegisters[kind - 1]) >> (pair == 0 ? 0 : 4)) & 0x03;
  *value = bits == 2 ? 0 : bits;  // 2 is no mode of the EC's
  return NOERROR;
}

// Hardware configuration, on the second EC of the two-EC board.
constexpr int32_t kTwoEcBoard = 95;
constexpr uint8_t kConfigStatus = 0x58;
constexpr uint8_t kConfigStatusBit = 6;
constexpr uint8_t kConfigSwitches = 0x62;
// The -1 fills the slot of item 0 so that items index the table directly. It must not reach a
// shift, so callers admit only items 1 to 5.
constexpr std::array<int8_t, 6> kSwitchBits = {-1, 4, 3, 2, 1, 0};  // items 1 to 5
constexpr uint8_t kConfigBytes[] = {0x60, 0x61};                    // items 8 and 9

Entry hw_config_entry() {
  const BoardContext& p = state().primary;
  Entry e;
  // The pointer is tested before the board number is read through it, and that number is the
  // second context's, not the primary's.
  const bool two_ec =
      p.secondary_type == kSecondEc && p.secondary != nullptr && p.secondary->board_id == kTwoEcBoard;
  return std::move(e.refuse_if(!two_ec, NOT_SUPPORT).on(p.secondary));
}

int32_t hw_config_set(const BoardContext& ec, int32_t item, uint32_t value) {
  if (item >= 1 && item <= 5) {
    const uint8_t switches = ec_ram_read(ec, kConfigSwitches);
    if (value > 1) return INVALID_PARAMETER;
    const auto bit = static_cast<uint8_t>(1u << kSwitchBits[item]);
    // Item 1 is bit 4, so setting it turns 0x05 into 0x15; the remaining switches keep their
    // state.
    ec_ram_write(ec, kConfigSwitches, value != 0 ? (switches | bit) : (switches & ~bit));
    return NOERROR;
  }
  if (item == 8 || item == 9) {
    // These items are whole bytes, and higher bits of the value are dropped: 0x1FF is stored as
    // 0xFF.
    ec_ram_write(ec, kConfigBytes[item - 8], static_cast<uint8_t>(value & 0xFF));
    return NOERROR;
  }
  // Item 0 is a status bit that hw_config_get can read but that cannot be set. Items 6 and 7 are
  // supported in neither direction.
  return item == 0 || item == 6 || item == 7 ? NOT_SUPPORT : INVALID_PARAMETER;
}

int32_t hw_config_get(const BoardContext& ec, int32_t item, int32_t* value) {
  if (item == 0) {
    *value = (ec_ram_read(ec, kConfigStatus) >> kConfigStatusBit) & 1;
    return NOERROR;
  }
  if (item >= 1 && item <= 5) {
    *value = (ec_ram_read(ec, kConfigSwitches) >> kSwitchBits[item]) & 1;
    return NOERROR;
  }
  if (item == 8 || item == 9) {
    *value = ec_ram_read(ec, kConfigBytes[item - 8]);
    return NOERROR;
  }
  return item == 6 || item == 7 ? NOT_SUPPORT : INVALID_PARAMETER;
}

// Smart battery: where the EC keeps its copy of each device's value. Commands first..last, each
// `length` bytes from offset + stride * (command - first).
struct MirrorRow {
  uint8_t device;
  uint8_t first;
  uint8_t last;
  uint8_t offset;
  // Rows that cover a single command use stride 0, since there is no second value to step to.
  uint8_t stride;
  uint8_t length;
};

constexpr uint8_t kBattery = 0x16;
constexpr uint8_t kCharger = 0x12;
constexpr uint8_t kSelector = 0x14;
constexpr int kMirrorDataSize = 14;

constexpr MirrorRow kMirror[] = {
    {kBattery, 0x00, 0x00, 0x50, 0, 2},  {kBattery, 0x03, 0x03, 0x52, 0, 2},
    {kBattery, 0x04, 0x04, 0xD0, 0, 2},  {kBattery, 0x08, 0x10, 0x54, 2, 2},
    {kBattery, 0x14, 0x18, 0x6C, 2, 2},  {kBattery, 0x1B, 0x1C, 0x7A, 2, 2},
    {kBattery, 0x20, 0x20, 0x80, 0, 14}, {kBattery, 0x21, 0x21, 0x90, 0, 14},
    {kBattery, 0x22, 0x22, 0xA0, 0, 6},  {kBattery, 0x23, 0x23, 0xA6, 0, 14},
    {kCharger, 0x13, 0x13, 0xC4, 0, 2},  {kCharger, 0x3C, 0x3C, 0xC0, 0, 2},
    {kSelector, 0x01, 0x01, 0xB6, 0, 2}, {kSelector, 0x02, 0x02, 0xB8, 0, 2},
    {kSelector, 0x04, 0x04, 0xBA, 0, 2}, {kSelector, 0x3C, 0x3C, 0xC0, 0, 2},
};

// Evaluated by the static_assert below, so a bad table row stops the build. The battery row for
// 0x08 to 0x10 ends at 0x54 + 2 * 8 + 2 = 0x66, well below 0x100.
constexpr bool mirror_fits() {
  for (const MirrorRow& r : kMirror)
    if (r.length > kMirrorDataSize || r.offset + r.stride * (r.last - r.first) + r.length > 0x100)
      return false;
  return true;
}
static_assert(mirror_fits(), "every mirrored value lies in EC RAM and fits the caller's buffer");

// Both device and command must match, as command 0x3C occurs for the charger and the selector. A
// command without a mirrored value gives nullptr.
const MirrorRow* mirror_row(uint8_t device, uint8_t command) {
  for (const MirrorRow& r : kMirror)
    if (r.device == device && command >= r.first && command <= r.last) return &r;
  return nullptr;
}

bool is_battery_device(uint8_t device) {
  return device == kBattery || device == kCharger || device == kSelector;
}

// The EC that serves the EC I2C bus; a route to a back-end without an EC (a chipset secondary) has no
// mirror to read.
BoardContext* battery_context() {
  BoardContext* c = context_for_code(state().primary.ec_i2c_source);
  return c != nullptr && is_ec_type(c->backend_type) ? c : nullptr;
}

}  // namespace
}  // namespace zeb

using namespace zeb;

extern "C" {

ZEB_EXPORT int32_t ZEB_LED_Set(int32_t led, uint32_t value) {
  return led_entry().run([&](BoardContext& c) {
    return is_ec_led_board(c) ? ec_led_set(c, led, value) : chipset_led_set(led, value);
  });
}

ZEB_EXPORT int32_t ZEB_LED_Get(int32_t led, int32_t* state) {
  Entry e = led_entry();
  e.check(state != nullptr);
  return e.run([&](BoardContext& c) {
    return is_ec_led_board(c) ? ec_led_get(c, led, state) : chipset_led_get(led, state);
  });
}

ZEB_EXPORT int32_t ZEB_Button_Get(int32_t button, int32_t* value) {
  Entry e;
  e.needs(&BoardContext::avail_button)
      .refuse_if(!is_ec_type(zeb::state().primary.backend_type), NOT_SUPPORT)
      .check(button == 0 && value != nullptr)
      .on_primary();
  return e.run([&](BoardContext& c) {
    *value = ec_ram_read(c, kButtonByte);
    return NOERROR;
  });
}

ZEB_EXPORT int32_t ZEB_LANBYPASS_Mode_Set(uint32_t pair, uint32_t kind, uint32_t value) {
  return lan_bypass_entry().run([&](BoardContext& c) { return lan_bypass_set(c, pair, kind, value); });
}

ZEB_EXPORT int32_t ZEB_LANBYPASS_Mode_Get(uint32_t pair, uint32_t kind, int32_t* value) {
  Entry e = lan_bypass_entry();
  e.check(value != nullptr);
  return e.run([&](BoardContext& c) { return lan_bypass_get(c, pair, kind, value); });
}

// Starting the watchdog is verified by reading the seconds back; the whole attempt repeats when the
// EC did not take them.
ZEB_EXPORT int32_t ZEB_LANBYPASS_WDT_Trigger(void) {
  return lan_bypass_entry().run([&](BoardContext& c) {
    const EcLibraryState& s = ec_library_state();
    // With no time configured there is nothing to arm, and starting would run the watchdog with
    // zero minutes and seconds.
    if (s.lan_bypass_seconds == 0 && s.lan_bypass_minutes == 0) return INITIAL_ERROR;
    for (int attempt = 0; attempt < kTriggerAttempts; ++attempt) {
      // The time goes in before the running bit, so the EC never starts on an old time.
      ec_ram_write(c, kWatchdogSeconds, s.lan_bypass_seconds);
      ec_ram_write(c, kWatchdogMinutes, s.lan_bypass_minutes);
      ec_ram_write(c, kWatchdogControl, kWatchdogRunning);
      if (ec_ram_read(c, kWatchdogSeconds) == s.lan_bypass_seconds) return NOERROR;
    }
    return WRITE_ERROR;
  });
}

ZEB_EXPORT int32_t ZEB_LANBYPASS_WDT_Disable(void) {
  return lan_bypass_entry().run([&](BoardContext& c) {
    const EcLibraryState& s = ec_library_state();
    // Stopped first, so the time is rewritten with the watchdog idle. A later read of kind 6 then
    // finds the configured time.
    ec_ram_write(c, kWatchdogControl, 0);
    ec_ram_write(c, kWatchdogSeconds, s.lan_bypass_seconds);
    ec_ram_write(c, kWatchdogMinutes, s.lan_bypass_minutes);
    return NOERROR;
  });
}

ZEB_EXPORT int32_t ZEB_HW_Config_Set(int32_t item, uint32_t value) {
  return hw_config_entry().run([&](BoardContext& ec) { return hw_config_set(ec, item, value); });
}

ZEB_EXPORT int32_t ZEB_HW_Config_Get(int32_t item, int32_t* value) {
  Entry e = hw_config_entry();
  e.check(value != nullptr);
  return e.run([&](BoardContext& ec) { return hw_config_get(ec, item, value); });
}

ZEB_EXPORT int32_t ZEB_EC_SmartBattery(uint8_t device, uint8_t command, uint8_t* data) {
  Entry e;
  e.needs(&BoardContext::avail_ec_i2c);
  // The route is resolved only when the availability check has passed; otherwise no context is
  // looked up.
  e.on(e.ok() ? battery_context() : nullptr);
  // A device other than the three known ones returns here with the Entry's status and leaves data
  // untouched.
  if (!e.ok() || !is_battery_device(device)) return e.status();
  const MirrorRow* row = mirror_row(device, command);
  // Checked before run because the lambda dereferences the row. The caller's buffer must hold
  // row->length bytes, at most 14.
  e.check(row != nullptr && data != nullptr);
  return e.run([&](BoardContext& ec) {
    // Battery command 0x0A starts at 0x54 + 2 * (0x0A - 0x08) = 0x58, and its two bytes come from
    // 0x58 and 0x59.
    const int first = row->offset + row->stride * (command - row->first);
    for (int i = 0; i < row->length; ++i) data[i] = ec_ram_read(ec, static_cast<uint8_t>(first + i));
    return NOERROR;
  });
}

}  // extern "C"
