// SPDX-License-Identifier: MIT
// The operations a back-end offers the watchdog family. The family keeps unit, time-out and the running
// mark in the context's record; a back-end arms, re-arms and stops its timer from that record.
#pragma once

#include <cstdint>

#include "core/state.h"

namespace zeb {

struct WdtOps {
  int32_t (*trigger)(BoardContext&) = nullptr;
  int32_t (*disable)(BoardContext&) = nullptr;
  // Reads the timer back; null where the hardware cannot tell.
  int32_t (*state)(BoardContext&, int32_t* armed, int32_t* unit, int32_t* left) = nullptr;
  // Whether the timer can count this time-out (unit 0 seconds, 1 minutes); null: any the family accepts.
  bool (*accepts)(uint32_t unit, uint8_t timeout) = nullptr;
};

}  // namespace zeb
