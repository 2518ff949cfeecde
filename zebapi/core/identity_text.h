// SPDX-License-Identifier: MIT
#pragma once

#include "access/platform.h"

namespace zeb {

// Reads an identity text into an 80-byte field, cut to 79 characters; a failed query leaves the
// field as it was. Returns the query's status.
int32_t read_identity(Platform& platform, IdentityField field, char* text);

}  // namespace zeb
