// SPDX-License-Identifier: MIT
// The simulated processor: CPUID leaves and the thermal and performance MSRs.
#pragma once

#include <cstdint>
#include <optional>

#include "sim/modules.h"

namespace zeb::sim {

extern const DeviceModule kCpuModule;

// A recent desktop-class processor, as every fresh simulated board has one.
void default_processor(SimState& s);

// What CPUID answers for a leaf and sub-leaf; leaves the processor does not model read as zeros.
void answer_cpuid(const Cpu& cpu, uint32_t leaf, uint32_t subleaf, uint32_t regs[4]);

// The MSR of that index; with `create`, a free slot becomes it (value 0). Null when absent or full.
MsrEntry* msr_entry(SimState& s, uint32_t index, bool create);

// The processor's MSR feature (CPUID leaf 1, EDX bit 5).
bool has_msrs(const Cpu& cpu);
void set_has_msrs(Cpu& cpu, bool on);
// What RDMSR of that index gives: nothing (a fault) for an MSR the processor does not implement, and for
// every MSR while it lacks the MSR feature, however late that was taken away.
std::optional<uint64_t> read_msr(SimState& s, uint32_t index);

}  // namespace zeb::sim
