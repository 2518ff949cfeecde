// SPDX-License-Identifier: MIT
// Descriptor table of CPUID leaf 2. The meaning of a byte is fixed by the processor documentation and
// does not depend on family or model; the few texts that applications are known to match on are kept
// word for word, the rest are written in the same terms (level, kind, size, ways, line size or TLB
// entries, page sizes).
#include "cpu/cache_descriptors.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "zebapi.h"

namespace zeb {
namespace {

// Turns a one-byte CPUID leaf 2 descriptor into readable text through a constant table that is
// binary searched. Each row pairs the byte with its text, and the table's order is what makes the
// search valid. Order, uniqueness, text length and row count are all checked while compiling, so a
// bad edit to the table stops the build instead of giving wrong answers at run time. The lookup
// keeps no state and touches no hardware; the caller extracts the bytes from the registers and
// substitutes its own text when the lookup returns null.
struct Descriptor {
  // Unsigned, so that 0xFF compares as 255 and sorts last. As a signed byte it would compare as -1
  // and break the ascending order that the search relies on.
  uint8_t value;
  // Points to a string literal, so it stays valid for the whole process and is never freed. The
  // CPU record copies it into a fixed-size entry, which is why its length is limited.
  const char* text;
};

// Sorted by value.
constexpr Descriptor kDescriptors[] = {
    {0x01, "Instruction TLB, 4 KB pages, 4-way set associative, 32 entries"},
    {0x02, "Instruction TLB, 4 MB pages, fully associative, 2 entries"},
    {0x03, "Data TLB, 4 KB pages, 4-way set associative, 64 entries"},
    {0x04, "Data TLB, 4 MB pages, 4-way set associative, 8 entries"},
    {0x05, "Data TLB1, 4 MB pages, 4-way set associative, 32 entries"},
    {0x06, "Level 1 instruction cache, 8 KB, 4-way set associative, 32-byte lines"},
    {0x08, "Level 1 instruction cache, 16 KB, 4-way set associative, 32-byte lines"},
    {0x09, "1st-level instruction cache: 32KBytes, 4-way set associative, 64 byte line size"},
    {0x0A, "Level 1 data cache, 8 KB, 2-way set associative, 32-byte lines"},
    {0x0B, "Instruction TLB, 4 MB pages, 4-way set associative, 4 entries"},
    {0x0C, "Level 1 data cache, 16 KB, 4-way set associative, 32-byte lines"},
    {0x0D, "Level 1 data cache, 16 KB, 4-way set associative, 64-byte lines"},
    {0x0E, "Level 1 data cache, 24 KB, 6-way set associative, 64-byte lines"},
    {0x1D, "Level 2 cache, 128 KB, 2-way set associative, 64-byte lines"},
    {0x21, "Level 2 cache, 256 KB, 8-way set associative, 64-byte lines"},
    {0x22, "Level 3 cache, 512 KB, 4-way set associative, 64-byte lines, two lines per sector"},
    {0x23, "Level 3 cache, 1 MB, 8-way set associative, 64-byte lines, two lines per sector"},
    {0x24, "Level 2 cache, 1 MB, 16-way set associative, 64-byte lines"},
    {0x25, "Level 3 cache, 2 MB, 8-way set associative, 64-byte lines, two lines per sector"},
    {0x29, "Level 3 cache, 4 MB, 8-way set associative, 64-byte lines, two lines per sector"},
    {0x2C, "1st-level data cache: 32 KBytes, 8-way set associative, 64 byte line size"},
    {0x30, "Level 1 instruction cache, 32 KB, 8-way set associative, 64-byte lines"},
    {0x40, "No 2nd-level cache or, if processor contains a valid 2nd-level cache, no 3rd-level cache"},
    {0x41, "Level 2 cache, 128 KB, 4-way set associative, 32-byte lines"},
    {0x42, "Level 2 cache, 256 KB, 4-way set associative, 32-byte lines"},
    {0x43, "Level 2 cache, 512 KB, 4-way set associative, 32-byte lines"},
    {0x44, "Level 2 cache, 1 MB, 4-way set associative, 32-byte lines"},
    {0x45, "Level 2 cache, 2 MB, 4-way set associative, 32-byte lines"},
    {0x46, "Level 3 cache, 4 MB, 4-way set associative, 64-byte lines"},
    {0x47, "Level 3 cache, 8 MB, 8-way set associative, 64-byte lines"},
    {0x48, "Level 2 cache, 3 MB, 12-way set associative, 64-byte lines"},
    {0x49, "3rd-level cache: 4MB, 16-way set associative, 64-byte line size"},
    {0x4A, "Level 3 cache, 6 MB, 12-way set associative, 64-byte lines"},
    {0x4B, "Level 3 cache, 8 MB, 16-way set associative, 64-byte lines"},
    {0x4C, "Level 3 cache, 12 MB, 12-way set associative, 64-byte lines"},
    {0x4D, "Level 3 cache, 16 MB, 16-way set associative, 64-byte lines"},
    {0x4E, "Level 2 cache, 6 MB, 24-way set associative, 64-byte lines"},
    {0x4F, "Instruction TLB, 4 KB pages, 32 entries"},
    {0x50, "Instruction TLB, 4 KB and 2 MB or 4 MB pages, 64 entries"},
    {0x51, "Instruction TLB, 4 KB and 2 MB or 4 MB pages, 128 entries"},
    {0x52, "Instruction TLB, 4 KB and 2 MB or 4 MB pages, 256 entries"},
    {0x55, "Instruction TLB, 2 MB or 4 MB pages, fully associative, 7 entries"},
    {0x56, "Data TLB0, 4 MB pages, 4-way set associative, 16 entries"},
    {0x57, "Data TLB0, 4 KB pages, 4-way set associative, 16 entries"},
    {0x59, "Data TLB0, 4 KB pages, fully associative, 16 entries"},
    {0x5A, "Data TLB0, 2 MB or 4 MB pages, 4-way set associative, 32 entries"},
    {0x5B, "Data TLB, 4 KB and 4 MB pages, 64 entries"},
    {0x5C, "Data TLB, 4 KB and 4 MB pages, 128 entries"},
    {0x5D, "Data TLB, 4 KB and 4 MB pages, 256 entries"},
    {0x60, "Level 1 data cache, 16 KB, 8-way set associative, 64-byte lines"},
    {0x63,
     "Data TLB, 2 MB or 4 MB pages, 4-way set associative, 32 entries, and a separate 1 GB page array, "
     "4-way set associative, 4 entries"},
    {0x66, "Level 1 data cache, 8 KB, 4-way set associative, 64-byte lines"},
    {0x67, "Level 1 data cache, 16 KB, 4-way set associative, 64-byte lines"},
    {0x68, "Level 1 data cache, 32 KB, 4-way set associative, 64-byte lines"},
    {0x70, "Trace cache, 12K micro-ops, 8-way set associative"},
    {0x71, "Trace cache, 16K micro-ops, 8-way set associative"},
    {0x72, "Trace cache, 32K micro-ops, 8-way set associative"},
    {0x76, "Instruction TLB, 2 MB or 4 MB pages, fully associative, 8 entries"},
    {0x78, "Level 2 cache, 1 MB, 4-way set associative, 64-byte lines"},
    {0x79, "Level 2 cache, 128 KB, 8-way set associative, 64-byte lines, two lines per sector"},
    {0x7A, "Level 2 cache, 256 KB, 8-way set associative, 64-byte lines, two lines per sector"},
    {0x7B, "Level 2 cache, 512 KB, 8-way set associative, 64-byte lines, two lines per sector"},
    {0x7C, "Level 2 cache, 1 MB, 8-way set associative, 64-byte lines, two lines per sector"},
    {0x7D, "Level 2 cache, 2 MB, 8-way set associative, 64-byte lines"},
    {0x7F, "Level 2 cache, 512 KB, 2-way set associative, 64-byte lines"},
    {0x80, "Level 2 cache, 512 KB, 8-way set associative, 64-byte lines"},
    {0x82, "Level 2 cache, 256 KB, 8-way set associative, 32-byte lines"},
    {0x83, "Level 2 cache, 512 KB, 8-way set associative, 32-byte lines"},
    {0x84, "Level 2 cache, 1 MB, 8-way set associative, 32-byte lines"},
    {0x85, "Level 2 cache, 2 MB, 8-way set associative, 32-byte lines"},
    {0x86, "Level 2 cache, 512 KB, 4-way set associative, 64-byte lines"},
    {0x87, "Level 2 cache, 1 MB, 8-way set associative, 64-byte lines"},
    {0xA0, "Data TLB, 4 KB pages, fully associative, 32 entries"},
    {0xB0, "Instruction TLB, 4 KB pages, 4-way set associative, 128 entries"},
    {0xB1,
     "Instruction TLB, 2 MB pages, 4-way set associative, 8 entries, or 4 MB pages, 4-way set "
     "associative, 4 entries"},
    {0xB2, "Instruction TLB, 4 KB pages, 4-way set associative, 64 entries"},
    {0xB3, "Data TLB, 4 KB pages, 4-way set associative, 128 entries"},
    {0xB4, "Data TLB1, 4 KB pages, 4-way set associative, 256 entries"},
    {0xB5, "Instruction TLB, 4 KB pages, 8-way set associative, 64 entries"},
    {0xB6, "Instruction TLB, 4 KB pages, 8-way set associative, 128 entries"},
    {0xBA, "Data TLB1, 4 KB pages, 4-way set associative, 64 entries"},
    {0xC0, "Data TLB, 4 KB and 4 MB pages, 4-way set associative, 8 entries"},
    {0xC1, "Shared level 2 TLB, 4 KB and 2 MB pages, 8-way set associative, 1024 entries"},
    {0xC2, "Data TLB, 4 KB and 2 MB pages, 4-way set associative, 16 entries"},
    {0xCA, "Shared level 2 TLB, 4 KB pages, 4-way set associative, 512 entries"},
    {0xD0, "Level 3 cache, 512 KB, 4-way set associative, 64-byte lines"},
    {0xD1, "Level 3 cache, 1 MB, 4-way set associative, 64-byte lines"},
    {0xD2, "Level 3 cache, 2 MB, 4-way set associative, 64-byte lines"},
    {0xD6, "Level 3 cache, 1 MB, 8-way set associative, 64-byte lines"},
    {0xD7, "Level 3 cache, 2 MB, 8-way set associative, 64-byte lines"},
    {0xD8, "Level 3 cache, 4 MB, 8-way set associative, 64-byte lines"},
    {0xDC, "Level 3 cache, 1.5 MB, 12-way set associative, 64-byte lines"},
    {0xDD, "Level 3 cache, 3 MB, 12-way set associative, 64-byte lines"},
    {0xE2, "Level 3 cache, 2 MB, 16-way set associative, 64-byte lines"},
    {0xE3, "Level 3 cache, 4 MB, 16-way set associative, 64-byte lines"},
    {0xE4, "Level 3 cache, 8 MB, 16-way set associative, 64-byte lines"},
    {0xEA, "Level 3 cache, 12 MB, 24-way set associative, 64-byte lines"},
    {0xEB, "Level 3 cache, 18 MB, 24-way set associative, 64-byte lines"},
    {0xEC, "Level 3 cache, 24 MB, 24-way set associative, 64-byte lines"},
    {0xF0, "64-Byte prefetching"},
    {0xF1, "Prefetches 128 bytes at a time"},
    {0xFF,
     "CPUID leaf 2 does not report cache descriptor information, use CPUID leaf 4 to query cache "
     "parameters"},
};

// Walks the table once during compilation and fails on the first row that breaks a rule. It is
// constexpr so that the assertion below can evaluate it, which means it adds no work at run time.
// A new row has to be inserted at its place by value, not appended at the end.
constexpr bool sorted_and_fitting() {
  for (size_t i = 0; i < std::size(kDescriptors); ++i) {
    // Equal neighbours fail as well as descending ones: with two rows for 0x0A the search would
    // always stop at the first, and the second text could never be returned. The test on i comes
    // first because row 0 has no predecessor to compare with.
    if (i > 0 && kDescriptors[i - 1].value >= kDescriptors[i].value) return false;
    // The length excludes the terminating NUL, so a text may have at most ZEB_CPU_TEXT_SIZE - 1
    // characters. The record is filled with snprintf, which would silently cut a longer text
    // short. string_view is used because its length can be computed in a constant expression.
    if (std::string_view(kDescriptors[i].text).size() >= ZEB_CPU_TEXT_SIZE) return false;
  }
  return true;
}
// The binary search gives meaningful results only on an ascending table, so this has to hold
// before any lookup is compiled in.
static_assert(sorted_and_fitting(), "descriptors sorted, unique, and each text fits a record entry");
// Catches a row dropped or added by accident, which the order check alone would let through. As
// the values are also unique, 102 rows mean 102 different bytes. Anyone adding a descriptor on
// purpose must raise this number too.
static_assert(std::size(kDescriptors) == 102, "every defined descriptor value has a text");

}  // namespace

// Accepts any byte value and returns null for one without a row, so callers must test the result
// before using it as a string. The padding byte 0x00 has no row and gives null, while 0xFF does
// have one; the code that fills the CPU record skips both before calling.
const char* descriptor_meaning(uint8_t descriptor) {
  const Descriptor* end = std::end(kDescriptors);
  // Finds the first row whose value is not less than the descriptor, in about seven comparisons
  // for 102 rows. That row need not be a match: 0x2C lands on its own row, but 0x07, which has
  // none, lands on the row for 0x08.
  const Descriptor* d = std::lower_bound(std::begin(kDescriptors), end, descriptor,
                                         [](const Descriptor& e, uint8_t v) { return e.value < v; });
  // The equality test turns such a near miss into null, so 0x07 does not get the text of 0x08. The
  // end test must come first, because end may not be dereferenced. While 0xFF is the last row no
  // byte can run past it, but the test keeps the lookup valid if that row is ever removed.
  return d != end && d->value == descriptor ? d->text : nullptr;
}

}  // namespace zeb
