// SPDX-License-Identifier: MIT
// The one-byte cache and TLB descriptors that CPUID leaf 2 reports, and what each one means.
#pragma once

#include <cstdint>

namespace zeb {

// The text of a descriptor the processor documentation defines; null for any other byte.
const char* descriptor_meaning(uint8_t descriptor);

// What the record shows for a byte no documentation defines.
inline constexpr const char* kUnknownDescriptor = "CPUID Decode ERROR";

}  // namespace zeb
