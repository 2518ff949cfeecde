// SPDX-License-Identifier: MIT
// The 8-bit GPIO expander on the SMBus that serves the boards whose GPIO routing names it: one set of
// 8 pins at device 0x40, registers 0x00 direction (1 = input), 0x09 port levels, 0x0A output latch.
#pragma once

#include "families/gpio_family.h"

namespace zeb {

extern const GpioOps kExpanderGpioOps;

}  // namespace zeb
