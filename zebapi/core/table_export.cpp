// SPDX-License-Identifier: MIT
// The built-in board table for listings (zebtool boards) and for a diagnosis (zebtool doctor): the row
// ZEB_API_Init would choose, by the same identity query and the same match. Needs no ZEB_API_Init and
// touches no hardware.
#include <cstring>

#include "access/platform.h"
#include "core/board_table.h"
#include "core/identity_text.h"
#include "zebapi.h"

extern "C" {

ZEB_EXPORT int32_t ZEB_Board_GetTableRow(int32_t index, char* product, int32_t* backend, int32_t* variant,
                                         int32_t* platform, int32_t* board_id, int32_t* secondary) {
  const auto table = zeb::board_table();
  if (index < 0 || static_cast<size_t>(index) >= table.size() || product == nullptr || backend == nullptr ||
      variant == nullptr || platform == nullptr || board_id == nullptr || secondary == nullptr)
    return INVALID_PARAMETER;
  const zeb::BoardRow& row = table[static_cast<size_t>(index)];
  std::memcpy(product, row.product_prefix, sizeof row.product_prefix);
  *backend = row[zeb::col::kBackendType];
  *variant = row[zeb::col::kVariant];
  *platform = row[zeb::col::kPlatformCode];
  *board_id = row[zeb::col::kBoardId];
  *secondary = row[zeb::col::kSecondaryType];
  return NOERROR;
}

ZEB_EXPORT int32_t ZEB_Board_FindTableRow(char* name, int32_t* index) {
  if (name == nullptr || index == nullptr) return INVALID_PARAMETER;
  char read[80] = {};
  if (const int32_t status = zeb::read_identity(zeb::platform(), zeb::IdentityField::ProductName, read);
      status != NOERROR)
    return status;
  std::memcpy(name, read, sizeof read);
  const zeb::BoardRow* row = zeb::match_board(read);
  *index = row == nullptr ? -1 : static_cast<int32_t>(row - zeb::board_table().data());
  return row == nullptr ? NOT_SUPPORT : NOERROR;
}

}  // extern "C"
