// SPDX-License-Identifier: MIT
// Compile-time construction of board table rows: a row names its prefix and identity columns and
// only the routing columns it sets, everything else stays 0.
#pragma once

#include <initializer_list>

#include "core/board_table.h"

namespace zeb {

class RowBuilder {
 public:
  constexpr RowBuilder(const char* prefix, int32_t backend, int32_t variant, int32_t platform,
                       int32_t board_id)
      : row_{} {
    for (int i = 0; prefix[i] != '\0' && i < 79; ++i) row_.product_prefix[i] = prefix[i];
    row_.cols[col::kBackendType] = backend;
    row_.cols[col::kVariant] = variant;
    row_.cols[col::kPlatformCode] = platform;
    row_.cols[col::kBoardId] = board_id;
  }

  constexpr RowBuilder& secondary(int32_t type, int32_t variant) {
    row_.cols[col::kSecondaryType] = type;
    row_.cols[col::kSecondaryVariant] = variant;
    return *this;
  }
  constexpr RowBuilder& gpio(int32_t code) { return set(col::kGpioSource, code); }
  constexpr RowBuilder& wdt(int32_t code) { return set(col::kWdtSource, code); }
  constexpr RowBuilder& cpu_temperature(int32_t code) { return set(col::kCpuTemperatureSource, code); }
  constexpr RowBuilder& ec_i2c(int32_t code) { return set(col::kEcI2cSource, code); }
  constexpr RowBuilder& led(int32_t type) { return set(col::kLedType, type); }
  // A block is given from its mode entry on; entries not given stay 0.
  constexpr RowBuilder& fans(std::initializer_list<int32_t> e) { return block(col::kFanSources, kFanBlockSize, e); }
  constexpr RowBuilder& voltages(std::initializer_list<int32_t> e) {
    return block(col::kVoltageSources, kVoltageBlockSize, e);
  }
  constexpr RowBuilder& temperatures(std::initializer_list<int32_t> e) {
    return block(col::kTemperatureSources, kTemperatureBlockSize, e);
  }

  constexpr operator BoardRow() const { return row_; }

 private:
  constexpr RowBuilder& set(int c, int32_t v) {
    row_.cols[c] = v;
    return *this;
  }
  constexpr RowBuilder& block(int first, int size, std::initializer_list<int32_t> e) {
    int i = 0;
    for (int32_t v : e) {
      if (i < size) row_.cols[first + i] = v;
      ++i;
    }
    return *this;
  }

  BoardRow row_;
};

}  // namespace zeb
