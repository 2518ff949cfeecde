// SPDX-License-Identifier: MIT
// Whether the chip a context's back-end drives is there. A chip found absent (its ports read all ones)
// or unreachable at configuration takes no access but the look at its identity, and every call on it
// answers the status its bring-up gave; a later call judges it again, at most once a second, so a chip
// that comes back (or a board whose chip came up late) serves again without a new ZEB_API_Init.
#pragma once

#include <cstdint>

#include "core/state.h"

namespace zeb {

inline constexpr int64_t kChipRejudgeUs = 1000000;

// Runs the back-end's bring-up of its chip on the context and keeps what it found.
void bring_up_chip(BoardContext& c);

// NOERROR when the context's chip answers, else the status calls on it answer. Called under the
// library lock by the families before a back-end operation that addresses the chip.
int32_t chip_reachable(BoardContext& c);

// op() when the context's chip answers, else the status calls on it answer.
template <class Op>
int32_t on_chip(BoardContext& c, Op&& op) {
  const int32_t status = chip_reachable(c);
  return status != NOERROR ? status : op();
}

}  // namespace zeb
