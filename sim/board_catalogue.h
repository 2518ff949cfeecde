// SPDX-License-Identifier: MIT
// The boards the simulator can be, by product name: which chips are soldered onto each, in which
// variant, on which chipset generation, and the few parts beside them (an I/O expander or a temperature
// sensor on the SMBus, LEDs on chipset pads). How each chip's pins and inputs are wired is the business
// of its own model.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zeb::sim {

enum class Chip : uint8_t {
  kNone,
  kEc,                // the embedded controller every ZB-EC board is built around
  kSecondEc,          // a second embedded controller beside the first
  kSio1,              // Super I/O chips of the three families
  kSio2,
  kSio5,
  kChipset,           // the chipset's own watchdog, GPIO pads or companion port
  kPowerController,   // a power-supply controller behind the maker's driver
};

struct ChipSeat {
  Chip chip = Chip::kNone;
  int32_t variant = 0;  // the chip generation or interface variant the part number carries
};

struct BoardHardware {
  int32_t board_id;  // the maker's board number, the three digits in the product name
  int32_t chipset;   // chipset generation: where its SMBus controller sits (kAmdChipset: the AMD one)
  ChipSeat main;
  ChipSeat companion;
  bool gpio_expander;     // the GPIO header hangs on an I/O expander on the SMBus
  bool smbus_cpu_sensor;  // a temperature sensor on the SMBus watches the CPU
  bool chipset_leds;      // the status LEDs sit on chipset GPIO pads

  bool carries(Chip c) const { return main.chip == c || companion.chip == c; }
  // The variant of chip `c` on this board (0 when it has none).
  int32_t variant_of(Chip c) const {
    return main.chip == c ? main.variant : companion.chip == c ? companion.variant : 0;
  }
};

inline constexpr int32_t kAmdChipset = 1001;

// The board a product name names, if the simulator knows the product. A name may run on after the
// board's own name ("ZB-EC012B-rev2").
std::optional<BoardHardware> board_for_product(std::string_view product);

}  // namespace zeb::sim
