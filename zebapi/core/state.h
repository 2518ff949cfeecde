// SPDX-License-Identifier: MIT
// Process-wide library state: the two board contexts, identity texts, I/O delays and init status.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "core/board_table.h"
#include "core/part_slot.h"
#include "zebapi.h"

namespace zeb {

inline constexpr int kTextSize = 80;  // identity texts: 79 characters and the NUL

struct BoardContext {
  BoardContext* secondary = nullptr;
  int32_t is_secondary = 0;
  int32_t secondary_type = 0;
  int32_t gpio_source = 0;
  int32_t wdt_source = 0;
  const int32_t* fan_sources = nullptr;
  const int32_t* voltage_sources = nullptr;
  const int32_t* temperature_sources = nullptr;
  int32_t cpu_temperature_source = 0;
  int32_t ec_i2c_source = 0;
  int32_t led_type = 0;
  int32_t backend_type = 0;
  int32_t variant = 0;
  int32_t platform_code = 0;
  int32_t board_id = 0;

  // What the serving back-end keeps for this context (its wiring, the bases it found), made afresh by
  // its descriptor before every configuration; only that back-end looks inside.
  PartSlot backend;
  // The chipset SMBus controller as the discovery found it for this context (smbus/).
  PartSlot smbus;

  // Length of one beat of the speaker's notes in milliseconds; only ZEB_HWM_SetMetronome writes it.
  int32_t beat_ms = 0;

  // The watchdog record every back-end keeps: unit 0 = seconds, 1 = minutes; range = seconds
  // minimum and maximum, then minutes minimum and maximum.
  int32_t wdt_unit = 0;
  uint8_t wdt_timeout = 0;
  int32_t wdt_running = 0;
  uint8_t wdt_range[4] = {};

  int32_t gpio_layout[10] = {};

  // Cleared by a configuration that could not read the base of the hardware monitor from the chip: no
  // access is made there, and every reading or fan setting of this context fails with READ_ERROR.
  bool monitor_answers = true;

  // What the back-end's bring-up found of its chip (backends/backend.h): NOERROR when it answered,
  // else the status every call on the chip answers until a later judgement finds it (core/chip_presence.h),
  // and when it was last judged (monotonic_us).
  int32_t chip_status = NOERROR;
  int64_t chip_judged_us = 0;

  int32_t avail_board = 0;
  int32_t avail_gpio = 0;
  int32_t avail_wdt = 0;
  int32_t avail_speaker = 0;
  int32_t avail_fan = 0;
  int32_t avail_voltage = 0;
  int32_t avail_current = 0;
  int32_t avail_temperature = 0;
  int32_t avail_cpu_temperature = 0;
  int32_t avail_smbus = 0;
  int32_t avail_ec_i2c = 0;
  int32_t avail_brightness = 0;
  int32_t avail_ec_smf = 0;
  int32_t avail_led = 0;
  int32_t avail_platform_version = 0;
  int32_t avail_button = 0;

  char version_text[16] = {};
};

using AvailFlag = int32_t BoardContext::*;

// Each back-end's I/O delay in microseconds, under the type it is registered under first
// (backends/registry.h); changed only by ZEB_API_SetIOSleepTime.
using IoDelays = std::array<std::atomic<uint32_t>, kBackendTypes>;

struct LibraryState {
  // Each back-end's initial delay and process state, from its descriptor.
  LibraryState();
  LibraryState(const LibraryState&) = delete;
  LibraryState& operator=(const LibraryState&) = delete;

  std::atomic<int32_t> initialised{-1};  // -1 until an ZEB_API_Init succeeds, then 0
  int32_t driver_status = UNKNOWN_ERROR;  // no bring-up has run yet

  BoardContext primary;
  BoardContext second;
  BoardContext* current = nullptr;  // written and read only under the library lock

  char product_name[kTextSize] = {};
  char bios_vendor[kTextSize] = {};
  char bios_version[kTextSize] = {};
  char serial_number[kTextSize] = {};
  char platform_type[kTextSize] = {};

  IoDelays delays;
  // What each back-end keeps for the whole process (e.g. where its chip was found), under the type it
  // is registered under first; only that back-end looks inside.
  std::array<PartSlot, kBackendTypes> backend_process;
};

LibraryState& state();

inline bool initialised() { return state().initialised.load(std::memory_order_acquire) == 0; }

// The context the export in progress works on; valid only while the library lock is held.
inline BoardContext& current() { return *state().current; }

}  // namespace zeb
