// SPDX-License-Identifier: MIT
// The start-up snapshot of the board: identity texts and GPIO layout, written once before the server
// listens and only read afterwards, so the routes read it without a lock and never call the library
// for it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace rzeb {

inline constexpr int kBoardSlots = 8;
// The library's identity texts are up to 79 characters; a slot holds all of them.
inline constexpr size_t kSlotSize = 80;
// The GPIO routes accept set numbers 1 to 16.
inline constexpr int kMaxGpioSets = 16;

// The label of each boardinfo slot, printed at start-up and used as the JSON member name by the board
// route.
inline constexpr std::array<std::string_view, kBoardSlots> boardidx = {
    "api version", "bios_version", "bios_vendor", "ec_version", "name", "serialnumber", "type", "hw_version",
};

struct Snapshot {
  char boardinfo[kBoardSlots][kSlotSize] = {};
  int32_t gpioset = 0;                    // sets served: the library's count, at most kMaxGpioSets
  int32_t gpiosetpin[kMaxGpioSets] = {};  // pins of set n at index n - 1; 0 for sets the board lacks

  std::string_view slot(int index) const { return boardinfo[index]; }
  int32_t pins_in_set(int set) const { return set >= 1 && set <= kMaxGpioSets ? gpiosetpin[set - 1] : 0; }
};

// The library calls the snapshot is taken with; tests substitute their own to play boards the
// simulator cannot (over-long texts, more than 16 GPIO sets, failing queries).
struct BoardQueries {
  using TextQuery = int32_t (*)(char*);
  // Slots 0 to 6 in order; a null query answers NOT_SUPPORT.
  std::array<TextQuery, 7> texts;
  int32_t (*platform_version)(int32_t*);
  int32_t (*gpio_total_set)(int32_t*);
  int32_t (*gpio_total_number)(int32_t, int32_t*);
};
const BoardQueries& library_queries();

// Fills the snapshot in slot order, then the GPIO layout, logging as it goes. Returns 0, or the status
// that ends start-up (already logged with the failing call's name).
int32_t take_snapshot(Snapshot& snapshot, const BoardQueries& queries);

// The start-up print: each label right-aligned in 14 columns beside its text, on standard output and at
// info in the log.
void print_snapshot(const Snapshot& snapshot);

}  // namespace rzeb
