// SPDX-License-Identifier: MIT
// Board identification against the shipped table. The table's shape is checked at compile time next
// to the data; what remains here is the run-time lookup over it.
#include <gtest/gtest.h>

#include <cstring>

#include "core/board_table.h"

namespace zeb {
namespace {

// Each row is found by its own prefix, except the two that an earlier, shorter prefix hides; those
// resolve to that earlier row.
TEST(BoardTableMatch, OwnPrefixFindsTheRowOrTheRowThatHidesIt) {
  std::span<const BoardRow> table = board_table();
  ASSERT_EQ(table.size(), 169u);
  int hidden = 0;
  for (const BoardRow& row : table) {
    const BoardRow* hit = match_board(row.product_prefix);
    ASSERT_NE(hit, nullptr) << row.product_prefix;
    if (hit == &row) continue;
    ++hidden;
    EXPECT_LT(hit, &row) << row.product_prefix;
    EXPECT_EQ(std::strncmp(row.product_prefix, hit->product_prefix, std::strlen(hit->product_prefix)), 0)
        << row.product_prefix;
  }
  EXPECT_EQ(hidden, 2);

  const BoardRow* ec = match_board("ZB-EC077A-LP");
  ASSERT_NE(ec, nullptr);
  EXPECT_STREQ(ec->product_prefix, "ZB-EC077A");
  const BoardRow* sio = match_board("TRX-Q030A-E");
  ASSERT_NE(sio, nullptr);
  EXPECT_STREQ(sio->product_prefix, "TRX-Q030A");
}

TEST(BoardTableMatch, LongerNameMatchesAndLetterCaseCounts) {
  const BoardRow* row = match_board("ZB-EC095A Rev 1.2");
  ASSERT_NE(row, nullptr);
  EXPECT_STREQ(row->product_prefix, "ZB-EC095A");
  EXPECT_EQ((*row)[col::kBoardId], 95);
  EXPECT_EQ((*row)[col::kSecondaryType], kSecondEc);

  EXPECT_EQ(match_board("zb-ec095a"), nullptr);
  EXPECT_EQ(match_board(""), nullptr);
}

}  // namespace
}  // namespace zeb
