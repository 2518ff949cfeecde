// SPDX-License-Identifier: MIT
#include "core/routing.h"

namespace zeb {
namespace {

// Picks the board context, primary or secondary, that serves a routing code, a sensor channel or a
// GPIO set. The sensor functions pass their source block and an entry offset to one shared helper,
// while the GPIO pair switches on the primary's source code and must stay in step with each other.
// Everything is read from the shared library state, and callers have to expect a null context.
BoardContext* secondary() { return state().primary.secondary; }

constexpr int32_t kModeByChannel = kRouteSplit;

// `entry` is the channel's column counted from the block's mode entry (block[0]).
BoardContext* context_for_channel(const int32_t* block, int entry) {
  BoardContext& primary = state().primary;
  if (block == nullptr || block[0] == 0) return &primary;
  if (block[0] != kModeByChannel) return secondary();
  BoardContext* second = secondary();
  // Without a secondary, mode 7 falls back to the primary, whereas the other non-zero modes hand
  // back null.
  return (second != nullptr && block[entry] == second->backend_type) ? second : &primary;
}

}  // namespace

BoardContext* context_for_code(int32_t code) { return code == 0 ? &state().primary : secondary(); }

BoardContext* context_for_fan(int channel) {
  const int32_t* block = state().primary.fan_sources;
  // Channels past the limit go to the secondary before their entry is read, and that result can be
  // null.
  if (block != nullptr && block[0] == kModeByChannel && channel > kFanBlockSize - 1) return secondary();
  return context_for_channel(block, 1 + channel);
}

BoardContext* context_for_voltage(int channel) {
  return context_for_channel(state().primary.voltage_sources, 1 + channel);
}

// Currents share the voltage block: current n reads column 41 + n, 19 entries after the mode.
BoardContext* context_for_current(int channel) {
  return context_for_channel(state().primary.voltage_sources, 19 + channel);
}

BoardContext* context_for_temperature(int channel) {
  const int32_t* block = state().primary.temperature_sources;
  if (block != nullptr && block[0] == kModeByChannel && channel > kTemperatureBlockSize - 1) return secondary();
  return context_for_channel(block, 1 + channel);
}

int32_t gpio_set_count() {
  const BoardContext& primary = state().primary;
  switch (primary.gpio_source) {
    case 0:
    case kRouteExpander:
      return primary.gpio_layout[0];
    case kRouteSplit:
      return primary.gpio_layout[0] + (secondary() ? secondary()->gpio_layout[0] : 0);
    default:
      return secondary() ? secondary()->gpio_layout[0] : -1;
  }
}

GpioRoute route_gpio_set(int32_t set) {
  BoardContext& primary = state().primary;
  switch (primary.gpio_source) {
    case 0:
      return {&primary, set, false};
    case kRouteExpander:
      return {&primary, set, true};
    case kRouteSplit:
      if (set <= primary.gpio_layout[0]) return {&primary, set, false};
      // With 2 sets on the primary, set 3 becomes set 1 of the secondary.
      return {secondary(), set - primary.gpio_layout[0], false};
    default:
      return {secondary(), set, false};
  }
}

}  // namespace zeb
