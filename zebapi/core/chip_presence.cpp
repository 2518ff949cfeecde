// SPDX-License-Identifier: MIT
#include "core/chip_presence.h"

#include "access/primitives.h"
#include "backends/registry.h"

namespace zeb {

void bring_up_chip(BoardContext& c) {
  const BackendDescriptor* d = backend_of(c);
  // No back-end, or one without this hook, counts as reachable.
  c.chip_status = d != nullptr && d->bring_up_chip != nullptr ? d->bring_up_chip(c) : NOERROR;
  c.chip_judged_us = monotonic_us();
}

int32_t chip_reachable(BoardContext& c) {
  // Only a failure is judged again, one second after the last bring-up ended; NOERROR is kept
  // without another probe.
  if (c.chip_status != NOERROR && monotonic_us() - c.chip_judged_us >= kChipRejudgeUs) bring_up_chip(c);
  return c.chip_status;
}

}  // namespace zeb
