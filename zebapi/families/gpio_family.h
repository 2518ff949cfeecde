// SPDX-License-Identifier: MIT
// The operations a back-end offers the GPIO family. A back-end fills in what it has; the family builds
// the set operations some back-ends lack from their pin operations.
#pragma once

#include <cstdint>

#include "core/state.h"

namespace zeb {

// How the family carries out a set operation for a back-end.
enum class SetOp : uint8_t {
  kBackend,        // the back-end's own set operation
  kAllPinsIgnore,  // pins 1..8, per-pin statuses ignored, 0
  kAllPinsStop,    // pins 1..8, the first nonzero status is returned
  kCountIgnore,    // pins 1..count of the set, statuses ignored
  kCountStop,      // pins 1..count, the first nonzero status is returned
};

struct GpioOps {
  int32_t (*set_direction)(BoardContext&, int32_t set, uint8_t mask) = nullptr;
  int32_t (*read_direction)(BoardContext&, int32_t set, uint8_t* mask) = nullptr;
  int32_t (*read)(BoardContext&, int32_t set, uint8_t* mask) = nullptr;
  int32_t (*write)(BoardContext&, int32_t set, uint8_t mask) = nullptr;
  int32_t (*pin_direction)(BoardContext&, int32_t set, uint32_t pin, uint8_t bit) = nullptr;
  int32_t (*read_pin_direction)(BoardContext&, int32_t set, uint32_t pin, uint8_t* bit) = nullptr;
  int32_t (*read_pin)(BoardContext&, int32_t set, uint32_t pin, uint8_t* bit) = nullptr;
  int32_t (*write_pin)(BoardContext&, int32_t set, uint32_t pin, uint8_t bit) = nullptr;
};

}  // namespace zeb
