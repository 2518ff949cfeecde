// SPDX-License-Identifier: MIT
#include "sim/sim_resources.h"

#include <cstring>

namespace zeb::sim {

// Both lookups search for an existing claim before taking a free slot, so repeated calls reach the
// same storage; a new slot starts zeroed, and a full table yields null.
PciFunction* claim_pci(SimState& s, uint32_t address) {
  for (PciFunction& f : s.pci)
    if (f.in_use && f.address == address) return &f;
  for (PciFunction& f : s.pci)
    if (!f.in_use) {
      f.in_use = 1;
      f.address = address;
      std::memset(f.config, 0, sizeof f.config);
      return &f;
    }
  return nullptr;
}

uint8_t* claim_memory_byte(SimState& s, uint64_t address) {
  // Clearing the low 12 bits turns 0x12345 into base 0x12000, leaving offset 0x345.
  const uint64_t base = address & ~uint64_t{kMemRegionSize - 1};
  for (MemRegion& r : s.mem)
    if (r.in_use && r.base == base) return &r.data[address - base];
  for (MemRegion& r : s.mem)
    if (!r.in_use) {
      r.in_use = 1;
      r.base = base;
      std::memset(r.data, 0, sizeof r.data);
      return &r.data[address - base];
    }
  return nullptr;
}

}  // namespace zeb::sim
