// SPDX-License-Identifier: MIT
// What a back-end is to the rest of the library, chosen once by its type: how it configures a context,
// what it keeps, the operations it offers each family, its I/O delay and the kind of chip it drives.
// Each back-end fills one in its own folder; backends/registry.cpp lists them by type.
#pragma once

#include <cstdint>

#include "core/board_table.h"
#include "core/part_slot.h"
#include "core/state.h"
#include "families/gpio_family.h"
#include "families/hwm_family.h"
#include "families/wdt_family.h"
#include "kernel_drivers/kernel_drivers.h"

namespace zeb {

// The back-end's GPIO operations and, for each set operation, how the family carries it out.
struct GpioSupport {
  const GpioOps* ops = nullptr;  // null: the back-end has no GPIO
  SetOp set_direction = SetOp::kBackend;
  SetOp read_direction = SetOp::kBackend;
  SetOp read = SetOp::kBackend;
  SetOp write = SetOp::kBackend;
};

// The pause after each port access, in microseconds.
struct IoDelay {
  bool adjustable = false;  // ZEB_API_SetIOSleepTime sets it; a back-end without one refuses that
  uint32_t initial_us = 0;
};

struct BackendDescriptor {
  // The type the back-end is registered under first: its I/O delay and process state are kept under
  // it, so the types that share a back-end share those too.
  BackendType type = kNoBackend;
  // The kind of chip it drives, which names the kernel drivers that may claim its ports.
  ChipKind chip = ChipKind::kEc;

  // What it keeps per context (made afresh before each configuration) and for the process (made once
  // with the library state); null: nothing.
  MakePartState new_context_state = nullptr;
  MakePartState new_process_state = nullptr;
  void (*configure)(BoardContext&) = nullptr;
  // The part of its configuration that talks to its chip: judges whether the chip is there and, when
  // it is, sets it up; NOERROR, or what every call on the chip answers while it is not. Null: the
  // back-end's chip is taken as present. Run again by a later call on a chip judged absent.
  int32_t (*bring_up_chip)(BoardContext&) = nullptr;
  // Lets go of what it holds open for the process (ZEB_API_Uninit); null: nothing.
  void (*release)() = nullptr;

  GpioSupport gpio = {};
  const MonitorOps* monitor = nullptr;  // null: no hardware monitor
  const WdtOps* watchdog = nullptr;     // null: no watchdog
  // One pulse of the backlight's up or down line; null: the request succeeds without a pulse.
  int32_t (*brightness_step)(BoardContext&, int32_t direction) = nullptr;
  IoDelay io_delay = {};
};

}  // namespace zeb
