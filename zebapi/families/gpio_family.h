// SPDX-License-Identifier: MIT
// The operations a back-end offers the GPIO family. A back-end fills in what it has; the family builds
// the set operations some back-ends lack from their pin operations.
#pragma once

#include <cstdint>

#include "core/state.h"

namespace zeb {

struct GpioOps {
  int32_t (*set_direction)(BoardContext&, int32_t set, uint8_t mask);
  int32_t (*read_direction)(BoardContext&, int32_t set, uint8_t* mask);
  int32_t (*read)(BoardContext&, int32_t set, uint8_t* mask);
  int32_t (*write)(BoardContext&, int32_t set, uint8_t mask);
  int32_t (*pin_direction)(BoardContext&, int32_t set, uint32_t pin, uint8_t bit);
  int32_t (*read_pin_direction)(BoardContext&, int32_t set, uint32_t pin, uint8_t* bit);
  int32_t (*read_pin)(BoardContext&, int32_t set, uint32_t pin, uint8_t* bit);
  int32_t (*write_pin)(BoardContext&, int32_t set, uint32_t pin, uint8_t bit);
};

struct WdtOps {
  int32_t (*trigger)(BoardContext&);
  int32_t (*disable)(BoardContext&);
};

}  // namespace zeb
