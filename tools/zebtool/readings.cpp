// SPDX-License-Identifier: MIT
#include "readings.h"

#include <cstdio>

#include "commands.h"
#include "zebapi.h"

namespace zebtool {

// Reads all the families in one call, then prints their failures in order; `worst` must come in as
// NOERROR to receive the first one, since a status already there is kept.
std::vector<FamilyReadings> read_all(int32_t& worst) {
  std::vector<FamilyReadings> all = zebreadings::read_families();
  for (const FamilyReadings& f : all) {
    for (const zebreadings::Failure& failure : f.failures) {
      std::fprintf(stderr, "%s %d: status %d (%s)\n", f.family->key, failure.channel, failure.status,
                   status_name(failure.status));
      if (worst == NOERROR) worst = failure.status;
    }
  }
  return all;
}

}  // namespace zebtool
