// SPDX-License-Identifier: MIT
// PCI functions and physical-memory regions of the simulated board, shared by the models of the
// chipset devices that fill parts of them.
#pragma once

#include <cstdint>

#include "sim/sim_state.h"

namespace zeb::sim {

// The function's configuration space, taken from a free slot the first time; null when none is free.
PciFunction* claim_pci(SimState& s, uint32_t address);
// The byte at a physical address, in a region taken the first time; null when no region is free.
uint8_t* claim_memory_byte(SimState& s, uint64_t address);

}  // namespace zeb::sim
