// SPDX-License-Identifier: MIT
#include "core/flags.h"

namespace zeb {
namespace {

// Turns bit masks into writes on a board context. Bit i selects entry i, so this order must match
// the AvailBit values: kAvailFan, 1u << 4, reaches avail_fan.
constexpr AvailFlag kFlags[] = {
    &BoardContext::avail_board,       &BoardContext::avail_gpio,        &BoardContext::avail_wdt,
    &BoardContext::avail_speaker,     &BoardContext::avail_fan,         &BoardContext::avail_voltage,
    &BoardContext::avail_current,     &BoardContext::avail_temperature, &BoardContext::avail_cpu_temperature,
    &BoardContext::avail_smbus,       &BoardContext::avail_ec_i2c,      &BoardContext::avail_brightness,
    &BoardContext::avail_ec_smf,      &BoardContext::avail_led,         &BoardContext::avail_platform_version,
    &BoardContext::avail_button,
};

}  // namespace

void change_flags(BoardContext& ctx, uint32_t set, uint32_t clear) {
  for (uint32_t i = 0; i < std::size(kFlags); ++i) {
    if (set & (1u << i)) ctx.*kFlags[i] = 1;
    // Tested after the set mask, so a flag named in both ends at 0.
    if (clear & (1u << i)) ctx.*kFlags[i] = 0;
  }
}

}  // namespace zeb
