// SPDX-License-Identifier: MIT
// The built-in table of supported boards and the column layout of its rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zeb {

// Back-end type codes; 7, 8 and 9 appear only as routing codes.
enum BackendType : int32_t {
  kNoBackend = 0,
  kSuperIo1 = 1,
  kSuperIo2 = 2,
  kEc = 3,
  kChipset4 = 4,
  kSuperIo5 = 5,
  kEcDriver = 6,
  kRouteSplit = 7,
  kRouteSecondary = 8,
  kRouteExpander = 9,
  kSecondEc = 10,
};
// Tables by back-end type have a slot for every code, 0 to 10.
inline constexpr int kBackendTypes = kSecondEc + 1;

// Column indices of a row. Routing blocks are runs of columns; a channel's entry in mode 7 is counted
// from the block's mode entry and may run on into the next block, so rows keep one flat column array.
namespace col {
inline constexpr int kBackendType = 0;
inline constexpr int kVariant = 1;
inline constexpr int kPlatformCode = 2;
inline constexpr int kBoardId = 3;
inline constexpr int kSecondaryType = 4;
inline constexpr int kSecondaryVariant = 5;
inline constexpr int kGpioSource = 6;
inline constexpr int kWdtSource = 7;
inline constexpr int kFanSources = 8;           // 14 entries
inline constexpr int kVoltageSources = 22;      // 25 entries
inline constexpr int kTemperatureSources = 47;  // 8 entries
inline constexpr int kCpuTemperatureSource = 55;
inline constexpr int kEcI2cSource = 56;
inline constexpr int kLedType = 57;
inline constexpr int kCount = 58;
}  // namespace col

inline constexpr int kFanBlockSize = 14;
inline constexpr int kVoltageBlockSize = 25;
inline constexpr int kTemperatureBlockSize = 8;
inline constexpr int kPlatformAmd = 1001;

struct BoardRow {
  char product_prefix[80];
  int32_t cols[col::kCount];

  constexpr int32_t operator[](int c) const { return cols[c]; }
};
static_assert(sizeof(BoardRow) == 312);

std::span<const BoardRow> board_table();

// First row, in table order, whose prefix starts the product name (case-sensitive); null when none.
const BoardRow* match_board(const char* product_name);

}  // namespace zeb
