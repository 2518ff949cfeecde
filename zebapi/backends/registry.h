// SPDX-License-Identifier: MIT
// The back-ends by type. The families, identification, the life-cycle exports and the port-claim warning
// reach a back-end only through here.
#pragma once

#include <cstdint>

#include "backends/backend.h"

namespace zeb {

// The back-end of a type; null for a type without one (0 and the routing-only codes 7 to 9), whose
// requests are not supported.
const BackendDescriptor* backend_of(int32_t type);
inline const BackendDescriptor* backend_of(const BoardContext& c) { return backend_of(c.backend_type); }

// Whether `type` is the type a back-end is registered under first (its delay and process state live there).
inline bool registered_first(int32_t type) {
  const BackendDescriptor* d = backend_of(type);
  return d != nullptr && d->type == type;
}

}  // namespace zeb
