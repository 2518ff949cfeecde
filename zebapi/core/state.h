// SPDX-License-Identifier: MIT
// Process-wide library state: the two board contexts, identity texts, I/O delays and init status.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/board_table.h"
#include "backends/ec_driver/ec_driver_map.h"
#include "backends/ec/ec_map.h"
#include "smbus/smbus_controller.h"
#include "backends/chipset/chipset_chip.h"
#include "backends/sio1/sio1_map.h"
#include "backends/sio2/sio2_chip.h"
#include "backends/sio5/sio5_chip.h"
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

  // Back-end fields.
  EcMap ec = {};
  SmbusController smb = {};  // the chipset SMBus controller, as the discovery found it
  Sio1Map sio1 = {};         // type-1 Super I/O wiring
  Sio2Map sio2 = {};         // type-2 Super I/O wiring
  Sio5Map sio5 = {};         // type-5 Super I/O wiring
  ChipsetMap chipset = {};   // chipset watchdog and GPIO (type 4)
  EcDriverMap ec_driver = kEcDriverAbsentMap;  // the dedicated EC driver's controller (type 6)

  // Length of one beat of the speaker's notes in milliseconds; only ZEB_HWM_SetMetronome writes it.
  int32_t beat_ms = 0;

  // The watchdog record every back-end keeps: unit 0 = seconds, 1 = minutes; range = seconds
  // minimum and maximum, then minutes minimum and maximum.
  int32_t wdt_unit = 0;
  uint8_t wdt_timeout = 0;
  int32_t wdt_running = 0;
  uint8_t wdt_range[4] = {};

  int32_t gpio_layout[10] = {};

  // Set by a Super I/O configuration whose monitor (or GPIO) base could not be read: no access is made
  // there, and every reading or fan setting (every GPIO operation) of this context fails with READ_ERROR.
  bool monitor_unreachable = false;
  bool gpio_unreachable = false;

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

// Per-back-end-family I/O delays in microseconds, changed only by ZEB_API_SetIOSleepTime.
struct IoDelays {
  std::atomic<uint32_t> superio1{5};
  std::atomic<uint32_t> superio2{5};
  std::atomic<uint32_t> ec{20};
  std::atomic<uint32_t> chipset4{30};
  std::atomic<uint32_t> superio5{500};

  // The delay of a back-end type, or null for types without one (6 and the routing-only codes).
  std::atomic<uint32_t>* of(int32_t backend_type);
};

struct LibraryState {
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

  // The type-1 Super I/O chip's configuration index port. A board whose chip answers at 0x4E moves it
  // there for the rest of the process; nothing moves it back.
  uint8_t sio1_config_port = kSio1Port2E;
  // The type-5 chip's configuration index port: the last one a board's configuration chose or found.
  uint8_t sio5_config_port = kSio5Port2E;
};

LibraryState& state();

inline bool initialised() { return state().initialised.load(std::memory_order_acquire) == 0; }

// The context the export in progress works on; valid only while the library lock is held.
inline BoardContext& current() { return *state().current; }

}  // namespace zeb
