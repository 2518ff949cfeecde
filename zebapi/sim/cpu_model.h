// SPDX-License-Identifier: MIT
// The simulated processor: CPUID leaves and the thermal and performance MSRs.
#pragma once

#include <cstdint>

#include "sim/modules.h"

namespace zeb::sim {

extern const DeviceModule kCpuModule;

// A recent desktop-class processor, as every fresh simulated board has one.
void default_processor(SimState& s);

// What CPUID answers for a leaf and sub-leaf; leaves the processor does not model read as zeros.
void answer_cpuid(const Cpu& cpu, uint32_t leaf, uint32_t subleaf, uint32_t regs[4]);

// The MSR of that index; with `create`, a free slot becomes it (value 0). Null when absent or full.
MsrEntry* msr_entry(SimState& s, uint32_t index, bool create);

}  // namespace zeb::sim
