// SPDX-License-Identifier: MIT
// The processor information record: identity, caches, cache/TLB descriptors and features from CPUID,
// TjMax, and the entry points of the thermal and performance readings.
#include <cstdio>
#include <cstring>
#include <utility>

#include "access/primitives.h"
#include "core/entry.h"
#include "cpu/cache_descriptors.h"
#include "cpu/processor.h"
#include "zebapi.h"

namespace zeb {
namespace {

// Platform codes above this one are AMD platforms, whose processors report none of this the Intel way.
constexpr int32_t kLastIntelPlatform = 1000;

constexpr uint32_t kLeafVendor = 0;
constexpr uint32_t kLeafSignature = 1;
constexpr uint32_t kLeafDescriptors = 2;
constexpr uint32_t kLeafCaches = 4;

// Far more sub-leaves than any processor has caches: a list that never ends is not followed for ever.
constexpr uint32_t kMaxCacheSubleaves = 32;

enum CacheType : uint32_t { kNoMoreCaches = 0, kDataCache = 1, kInstructionCache = 2, kUnifiedCache = 3 };

// Names of the feature bits of CPUID leaf 1, bit 0 first; bits without a name are empty and still counted.
constexpr const char* kEcxFeatures[32] = {"Streaming SIMD Extensions 3 (SSE3)",
                                          "PCLMULQDQ",
                                          "64-bit DS Area",
                                          "MONITOR/MWAIT",
                                          "CPL Qualified Debug Store",
                                          "Virtual Machine Extensions",
                                          "Safer Mode Extensions",
                                          "Enhanced Intel SpeedStep technology",
                                          "Thermal Monitor 2",
                                          "SSSE3",
                                          "L1 Context ID",
                                          "SDBG",
                                          "FMA",
                                          "CMPXCHG16B Available",
                                          "xTPR Update Control",
                                          "Perfmon and Debug Capability",
                                          "",
                                          "Process-context identifiers",
                                          "DCA",
                                          "SSE4.1",
                                          "SSE4.2",
                                          "x2APIC",
                                          "MOVBE",
                                          "POPCNT",
                                          "TSC-Deadline",
                                          "AESNI",
                                          "XSAVE",
                                          "OSXSAVE",
                                          "AVX",
                                          "F16C",
                                          "RDRAND",
                                          ""};

constexpr const char* kEdxFeatures[32] = {"Floating Point Unit On-Chip",
                                          "Virtual 8086 Mode Enhancements",
                                          "Debugging Extensions",
                                          "Page Size Extension",
                                          "Time Stamp Counter",
                                          "Model Specific Registers RDMSR and WRMSR Instructions",
                                          "Physical Address Extension",
                                          "Machine Check Exception",
                                          "CMPXCHG8B Instruction",
                                          "APIC On-Chip",
                                          "",
                                          "SYSENTER and SYSEXIT Instructions",
                                          "Memory Type Range Registers",
                                          "Page Global Bit",
                                          "Machine Check Architecture",
                                          "Conditional Move Instructions",
                                          "Page Attribute Table",
                                          "36-Bit Page Size Extension",
                                          "Processor Serial Number",
                                          "CLFLUSH Instruction",
                                          "",
                                          "Debug Store",
                                          "Thermal Monitor and Software Controlled Clock Facilities",
                                          "Intel MMX Technology",
                                          "FXSAVE and FXRSTOR Instructions",
                                          "SSE",
                                          "SSE2",
                                          "Self Snoop.",
                                          "Max APIC IDs reserved field is Valid",
                                          "Thermal Monitor",
                                          "",
                                          "Pending Break Enable"};

uint32_t bits(uint32_t value, int high, int low) { return (value >> low) & ((1u << (high - low + 1)) - 1); }

void set_text(char (&dst)[ZEB_CPU_TEXT_SIZE], const char* text) {
  std::snprintf(dst, sizeof dst, "%s", text);
}

void fill_signature(CpuInfo& info) {
  const uint32_t eax = cpuid(kLeafSignature).eax;
  info.stepping = static_cast<int32_t>(bits(eax, 3, 0));
  info.family = static_cast<int32_t>((bits(eax, 31, 20) + bits(eax, 11, 8)) & 0xFF);
  info.model = static_cast<int32_t>(((bits(eax, 19, 16) << 4) + bits(eax, 7, 4)) & 0xFF);
  info.type = static_cast<int32_t>(bits(eax, 13, 12));
}

// Bytes 1 to 3 of EAX (byte 0 is the iteration count), then every byte of EBX, ECX and EDX, low byte
// first. 0x00 is padding and 0xFF defers to leaf 4; neither is listed.
void fill_descriptors(CpuInfo& info) {
  const CpuidRegs r = cpuid(kLeafDescriptors);
  uint8_t bytes[15];
  for (int i = 0; i < 3; ++i) bytes[i] = static_cast<uint8_t>(r.eax >> (8 * (i + 1)));
  const uint32_t words[3] = {r.ebx, r.ecx, r.edx};
  for (int w = 0; w < 3; ++w)
    for (int i = 0; i < 4; ++i) bytes[3 + 4 * w + i] = static_cast<uint8_t>(words[w] >> (8 * i));

  std::memset(info.descriptors, 0, sizeof info.descriptors);
  info.descriptor_count = 0;
  for (uint8_t b : bytes) {
    if (b == 0x00 || b == 0xFF) continue;
    const char* meaning = descriptor_meaning(b);
    set_text(info.descriptors[info.descriptor_count++], meaning != nullptr ? meaning : kUnknownDescriptor);
  }
}

void fill_features(CpuInfo& info) {
  const CpuidRegs r = cpuid(kLeafSignature);
  std::memset(info.features, 0, sizeof info.features);
  info.feature_count = 0;
  for (auto [reg, names] : {std::pair{r.ecx, kEcxFeatures}, std::pair{r.edx, kEdxFeatures}})
    for (int bit = 0; bit < 32; ++bit)
      if ((reg >> bit) & 1) set_text(info.features[info.feature_count++], names[bit]);
}

void fill_vendor(CpuInfo& info) {
  const CpuidRegs r = cpuid(kLeafVendor);
  const uint32_t words[3] = {r.ebx, r.edx, r.ecx};
  std::memcpy(info.vendor, words, 12);
  info.vendor[12] = '\0';
}

// "32KBytes" below 1 MB, "12MBytes" from there on.
void format_cache(char (&dst)[ZEB_CPU_TEXT_SIZE], int level, const CpuidRegs& r) {
  const uint32_t ways = bits(r.ebx, 31, 22) + 1;
  const uint32_t partitions = bits(r.ebx, 21, 12) + 1;
  const uint32_t line = bits(r.ebx, 11, 0) + 1;
  const uint32_t sets = r.ecx + 1;
  const uint32_t kbytes = (ways * partitions * line * sets) >> 10;
  const bool megabytes = kbytes >= 1024;
  std::snprintf(dst, sizeof dst, "L%d-cache:%u%s,%u-way set associative,%u-byte line size", level,
                megabytes ? kbytes >> 10 : kbytes, megabytes ? "MBytes" : "KBytes", ways, line);
}

// Each level describes the first data or unified cache that leaf 4 lists at that level; the
// instruction cache beside the level-1 data cache is not what the text is about. A level the
// processor has no such cache at gets an empty text.
void fill_cache(char (&dst)[ZEB_CPU_TEXT_SIZE], int level) {
  dst[0] = '\0';
  for (uint32_t sub = 0; sub < kMaxCacheSubleaves; ++sub) {
    const CpuidRegs r = cpuid(kLeafCaches, sub);
    const uint32_t type = bits(r.eax, 4, 0);
    if (type == kNoMoreCaches) return;
    if (type != kInstructionCache && bits(r.eax, 7, 5) == static_cast<uint32_t>(level)) {
      format_cache(dst, level, r);
      return;
    }
  }
}

void fill_record(CpuInfo& info) {
  info.tj_max = tj_max();
  fill_signature(info);
  fill_descriptors(info);
  fill_features(info);
  fill_vendor(info);
  fill_cache(info.cache_l1, 1);
  fill_cache(info.cache_l2, 2);
  fill_cache(info.cache_l3, 3);
  info.get_voltage = core_voltage;
  info.get_frequency = core_frequency;
  info.get_temperature = processor_temperature;
}

}  // namespace
}  // namespace zeb

using namespace zeb;

extern "C" {

ZEB_EXPORT int32_t ZEB_New_CPU_Obj(CpuInfo* info) {
  return Entry()
      .refuse_if(state().primary.platform_code > kLastIntelPlatform, NOT_SUPPORT)
      .check(info != nullptr)
      .run([&](BoardContext&) {
        fill_record(*info);
        return NOERROR;
      });
}

}  // extern "C"
