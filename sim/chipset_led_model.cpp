// SPDX-License-Identifier: MIT
#include "sim/chipset_led_model.h"

#include <array>
#include <charconv>
#include <cstring>
#include <string>

namespace zeb::sim {
namespace {

// Keeps the LED pins as control bytes in a region of simulated physical memory, with no state of
// its own. init claims the region and sets the bytes, memory writes change them,
// chipset_led_after_write then brings the level bit into line with the outputs, and get reads the
// result as text.
constexpr uint64_t kGpioBlock = 0xFED81000;
constexpr uint64_t kControlOffset = 0x502;
constexpr std::array<uint16_t, 12> kLedPins = {135, 136, 137, 138, 140, 141, 142, 143, 153, 154, 155, 156};
constexpr uint8_t kOutputEnable = 0x80;
constexpr uint8_t kOutputHigh = 0x40;
constexpr uint8_t kPinLevel = 0x01;

// The control bytes lie four bytes apart by pin number: LED 0 is pin 135, so 0xFED81000 + 0x502 +
// 540 gives 0xFED8171E.
uint64_t control_address(int led) { return kGpioBlock + kControlOffset + 4u * kLedPins[led]; }

MemRegion* region_of(SimState& s, uint64_t phys) {
  for (MemRegion& r : s.mem)
    if (r.in_use && phys >= r.base && phys < r.base + kMemRegionSize) return &r;
  return nullptr;
}

uint8_t* control_byte(SimState& s, int led) {
  MemRegion* r = region_of(s, control_address(led));
  return r != nullptr ? &r->data[control_address(led) - r->base] : nullptr;
}

bool is_led_byte(uint64_t phys) {
  for (size_t led = 0; led < kLedPins.size(); ++led)
    if (control_address(static_cast<int>(led)) == phys) return true;
  return false;
}

// Pins as firmware leaves them: inputs pulled high, the LEDs off.
void init(SimState& s, const BoardHardware& board) {
  // A region that already covers the block is left as it is, contents included.
  if (!board.chipset_leds || region_of(s, kGpioBlock) != nullptr) return;
  for (MemRegion& r : s.mem) {
    if (r.in_use) continue;
    r.in_use = 1;
    r.base = kGpioBlock;
    std::memset(r.data, 0, sizeof r.data);
    // Works only after in_use and base are set above, since control_byte finds the region through
    // them.
    for (size_t led = 0; led < kLedPins.size(); ++led) *control_byte(s, static_cast<int>(led)) = kPinLevel;
    return;
  }
}

bool led_number(std::string_view key, int& led) {
  if (key.substr(0, 4) != "led.") return false;
  key.remove_prefix(4);
  auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), led);
  // The sign check is needed because from_chars accepts "-1" for an int; "led.11" is the last
  // valid key.
  return ec == std::errc() && end == key.data() + key.size() && led >= 0 &&
         led < static_cast<int>(kLedPins.size());
}

bool set(SimState&, std::string_view key, std::string_view, std::string* error) {
  if (error != nullptr) *error = "read-only property: " + std::string(key);
  return false;
}

std::optional<std::string> get(SimState& s, std::string_view key) {
  int led = 0;
  if (!led_number(key, led)) return std::nullopt;
  const uint8_t* b = control_byte(s, led);
  if (b == nullptr) return std::nullopt;
  // Tested before the level, so a pin fresh from init (0x01) reads "input" and not "on".
  if ((*b & kOutputEnable) == 0) return std::string("input");
  return std::string((*b & kPinLevel) != 0 ? "on" : "off");
}

}  // namespace

void chipset_led_after_write(SimState& s, uint64_t phys) {
  if (!is_led_byte(phys)) return;
  MemRegion* r = region_of(s, phys);
  uint8_t& b = r->data[phys - r->base];
  // A write of 0xC0 becomes 0xC1 and reads "on"; 0x81 becomes 0x80 and reads "off". With output
  // disabled the byte stays as written.
  if (b & kOutputEnable) b = static_cast<uint8_t>((b & ~kPinLevel) | ((b & kOutputHigh) ? kPinLevel : 0));
}

const DeviceModule kChipsetLedModule = {
    "led.",
    init,
    nullptr,
    set,
    get,
    "led.<0..11> (read only)                                                   chipset-pin LED: on, off or "
    "input (mem.* pokes)",
};

}  // namespace zeb::sim
