// SPDX-License-Identifier: MIT
// Board identification: from the matched row to configured primary and secondary contexts.
#pragma once

#include "core/board_table.h"
#include "core/state.h"

namespace zeb {

// Resets the primary context's flags to the values every board starts from.
void reset_primary(BoardContext& primary);

// Copies the row's columns into the primary context; routing codes equal to the back-end type become 0.
void copy_row(const BoardRow& row, BoardContext& primary);

// Fills the secondary context from the row (type, variant, board id, is_secondary).
void fill_secondary(const BoardRow& row, BoardContext& second);

// ORs the secondary's flags (shifted to bit 1) into the primary for the features routed to it.
void merge_secondary_flags(BoardContext& primary, const BoardContext& second);

// Runs the configuration step of a back-end type on a context.
void configure_backend(BoardContext& ctx, int32_t type);

}  // namespace zeb
