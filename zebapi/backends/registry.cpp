// SPDX-License-Identifier: MIT
#include "backends/registry.h"

#include <array>

namespace zeb {

// Each defined in its back-end's folder.
extern const BackendDescriptor kSio1Backend;
extern const BackendDescriptor kSio2Backend;
extern const BackendDescriptor kEcBackend;
extern const BackendDescriptor kChipsetBackend;
extern const BackendDescriptor kSio5Backend;
extern const BackendDescriptor kEcDriverBackend;

namespace {

constexpr std::array<const BackendDescriptor*, kBackendTypes> kRegistry = [] {
  std::array<const BackendDescriptor*, kBackendTypes> r{};
  r[kSuperIo1] = &kSio1Backend;
  r[kSuperIo2] = &kSio2Backend;
  r[kEc] = &kEcBackend;
  r[kChipset4] = &kChipsetBackend;
  r[kSuperIo5] = &kSio5Backend;
  r[kEcDriver] = &kEcDriverBackend;
  r[kSecondEc] = &kEcBackend;  // the second EC of a board is driven as the first
  return r;
}();

}  // namespace

const BackendDescriptor* backend_of(int32_t type) {
  return type >= 0 && type < kBackendTypes ? kRegistry[type] : nullptr;
}

}  // namespace zeb
