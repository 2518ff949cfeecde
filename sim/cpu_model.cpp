// SPDX-License-Identifier: MIT
// The simulated processor: a six-core desktop part of family 6, model 0x9E, whose TjMax comes from
// MSR 0x1A2. Its CPUID leaves are settable register by register, and its digital thermal readout
// follows the die temperature a user sets.
#include "sim/cpu_model.h"

#include <charconv>
#include <cstdio>
#include <cstring>

namespace zeb::sim {
namespace {

constexpr uint32_t kPerfStatus = 0x198;
constexpr uint32_t kThermStatus = 0x19C;
constexpr uint32_t kTemperatureTarget = 0x1A2;

constexpr uint32_t kMsrFeatureBit = 1u << 5;  // leaf 1 EDX
constexpr uint32_t kReadoutShift = 16;        // MSR 0x19C bits 22..16: degrees below TjMax
// Seven bits wide, so a readout spans 0 to 127 degrees below TjMax; set_die_temperature refuses
// anything outside that range rather than let it spill into neighbouring bits.
constexpr uint64_t kReadoutMask = uint64_t{0x7F} << kReadoutShift;
constexpr uint64_t kThermValid = 0x88000000;  // reading valid, 1 degree resolution
constexpr int32_t kUnknownTjMax = 100;        // what software assumes when the processor does not say

// Register order is EAX, EBX, ECX, EDX, as in the other leaf tables. EAX 0x000906EA carries family
// 6, with extended model 9 and model 0xE combining to 0x9E.
constexpr uint32_t kLeaf1[4] = {0x000906EA, 0x00100800, 0x7FFAFBFF, 0xBFEBFBFF};
// Descriptor bytes as these processors report them: TLBs, 64-byte prefetching, and 0xC3, a shared
// TLB that older descriptor tables do not list.
constexpr uint32_t kLeaf2[4] = {0x76036301, 0x00F0B5FF, 0x00000000, 0x00C30000};
// 32 KB 8-way L1 data and instruction caches, 256 KB 4-way L2, 12 MB 16-way L3, 64-byte lines.
constexpr uint32_t kLeaf4[][4] = {
    {0x1C004121, 0x01C0003F, 0x0000003F, 0x00000000},
    {0x1C004122, 0x01C0003F, 0x0000003F, 0x00000000},
    {0x1C004143, 0x00C0003F, 0x000003FF, 0x00000000},
    {0x1C02C163, 0x03C0003F, 0x00002FFF, 0x00000006},
};
// Software walks leaf 4 until a sub-leaf has cache type 0. The strict comparison keeps at least
// one entry after the four caches, which default_processor leaves zeroed.
static_assert(std::size(kLeaf4) < kMaxCacheLeaves, "the list ends with a zero sub-leaf");

constexpr uint64_t kDefaultPerfStatus = 0x00001C0000001800;  // 0.875 V, ratio 24 = 2400 MHz
constexpr uint64_t kDefaultTemperatureTarget = 0x00640000;   // TjMax 100
constexpr int32_t kDefaultDieCelsius = 45;

// Longer text is cut to size - 1 characters so the terminator always fits; size must be at least
// 1, or the subtraction wraps.
void set_text(char* dst, size_t size, std::string_view text) {
  const size_t n = std::min(text.size(), size - 1);
  std::memcpy(dst, text.data(), n);
  dst[n] = '\0';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Decimal, 0x-hexadecimal, or a negative decimal where T is signed.
template <class T>
bool number(std::string_view text, T& out) {
  text = trim(text);
  int base = 10;
  // A bare "0x" is too short to count as a prefix, so it is parsed as decimal, stops at the x and
  // is refused.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
  // The whole text must be consumed: "12 MHz" parses as 12 but stops early and fails.
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// "eax ebx ecx edx", whitespace separated.
bool four_registers(std::string_view text, uint32_t (&regs)[4]) {
  // Values are collected here first, so regs stays untouched unless all four parse.
  uint32_t parsed[4] = {};
  for (uint32_t& r : parsed) {
    text = trim(text);
    const size_t end = text.find_first_of(" \t");
    // A missing register leaves an empty token, which number() refuses; a fifth one is caught by
    // the check after the loop.
    if (!number(text.substr(0, end), r)) return false;
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end);
  }
  if (!trim(text).empty()) return false;
  std::memcpy(regs, parsed, sizeof parsed);
  return true;
}

std::string registers_text(const uint32_t (&regs)[4]) {
  // Four 10-character values, three spaces and the terminator take 44 bytes.
  char buf[48];
  std::snprintf(buf, sizeof buf, "0x%08X 0x%08X 0x%08X 0x%08X", regs[0], regs[1], regs[2], regs[3]);
  return buf;
}

std::string hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%X", v);
  return buf;
}

// The TjMax the processor reports, which its thermal readout counts down from.
int32_t sim_tj_max(SimState& s) {
  // Looked up without creating, so asking for TjMax never uses up an MSR slot. An absent MSR and a
  // zero field both fall back to kUnknownTjMax.
  const MsrEntry* target = msr_entry(s, kTemperatureTarget, false);
  const int32_t tj = target != nullptr ? static_cast<int32_t>((target->value >> 16) & 0xFF) : 0;
  return tj != 0 ? tj : kUnknownTjMax;
}

// Stores the distance below TjMax, not the temperature itself: with TjMax 100, 45 degrees becomes
// 55 (0x37), and -27 to 100 can be shown. If MSR 0x1A2 later changes to 90, the same readout means
// 35 degrees.
bool set_die_temperature(SimState& s, int32_t celsius) {
  const int32_t readout = sim_tj_max(s) - celsius;
  if (readout < 0 || readout > 0x7F) return false;
  // The range check comes first, so a refused temperature creates no entry. An existing entry
  // keeps its other bits; only a new one starts from kThermValid.
  MsrEntry* therm = msr_entry(s, kThermStatus, false);
  if (therm == nullptr) {
    therm = msr_entry(s, kThermStatus, true);
    if (therm == nullptr) return false;
    therm->value = kThermValid;
  }
  therm->value = (therm->value & ~kReadoutMask) | (static_cast<uint64_t>(readout) << kReadoutShift);
  return true;
}

// "cpu.leaf.<n>" or "cpu.leaf.4.<sub-leaf>" -> the registers it names; null for anything else.
uint32_t* leaf_registers(Cpu& cpu, std::string_view leaf, uint32_t (&scratch)[4]) {
  // Leaf 0 is stored as max_leaf and vendor, so its registers are assembled in scratch and writing
  // to them changes nothing in cpu. The other leaves return a pointer to the live registers. The
  // vendor text runs EBX, EDX, ECX: "Genu", "ineI", "ntel".
  if (leaf == "0") {
    scratch[kEax] = cpu.max_leaf;
    std::memcpy(&scratch[kEbx], cpu.vendor, 4);
    std::memcpy(&scratch[kEdx], cpu.vendor + 4, 4);
    std::memcpy(&scratch[kEcx], cpu.vendor + 8, 4);
    return scratch;
  }
  if (leaf == "1") return cpu.leaf1;
  if (leaf == "2") return cpu.leaf2;
  unsigned sub = 0;
  if (leaf.substr(0, 2) == "4." && number(leaf.substr(2), sub) && sub < kMaxCacheLeaves)
    return cpu.leaf4[sub];
  return nullptr;
}

// Reverses the leaf 0 assembly in leaf_registers; the EBX, EDX, ECX order must match there and in
// answer_cpuid.
void store_leaf0(Cpu& cpu, const uint32_t (&regs)[4]) {
  cpu.max_leaf = regs[kEax];
  std::memcpy(cpu.vendor, &regs[kEbx], 4);
  std::memcpy(cpu.vendor + 4, &regs[kEdx], 4);
  std::memcpy(cpu.vendor + 8, &regs[kEcx], 4);
  cpu.vendor[12] = '\0';
}

bool set(SimState& s, std::string_view key, std::string_view value, std::string* error) {
  // Always returns false, so callers can return it directly; error may be null. A refused value
  // reads like "bad value: cpu.msr = 2".
  auto fail = [&](const char* why) {
    if (error != nullptr) *error = std::string(why) + ": " + std::string(key) + " = " + std::string(value);
    return false;
  };
  Cpu& cpu = s.cpu;
  // Drops four characters without checking them, so the key must already carry the module's
  // prefix; "cpu.leaf.4.1" leaves "leaf.4.1".
  const std::string_view rest = key.substr(4);  // after "cpu."
  if (rest == "vendor") {
    set_text(cpu.vendor, sizeof cpu.vendor, value);
  } else if (rest == "brand") {
    set_text(cpu.brand, sizeof cpu.brand, value);
  } else if (rest == "signature") {
    if (!number(value, cpu.leaf1[kEax])) return fail("bad value");
  } else if (rest == "msr") {
    uint32_t on = 0;
    if (!number(value, on) || on > 1) return fail("bad value");
    set_has_msrs(cpu, on != 0);
  } else if (rest == "temperature") {
    int32_t celsius = 0;
    if (!number(value, celsius)) return fail("bad value");
    if (!set_die_temperature(s, celsius)) return fail("outside what the thermal readout can show");
  } else if (rest.substr(0, 5) == "leaf.") {
    uint32_t regs[4] = {};
    // The leaf is resolved before the value is parsed, so an unknown leaf is reported as such. For
    // leaf 0, target is regs itself, which is why that case goes through store_leaf0 instead of
    // the copy.
    uint32_t* target = leaf_registers(cpu, rest.substr(5), regs);
    if (target == nullptr) return fail("unknown CPUID leaf");
    if (!four_registers(value, regs)) return fail("expected four registers \"eax ebx ecx edx\"");
    if (rest == "leaf.0")
      store_leaf0(cpu, regs);
    else
      std::memcpy(target, regs, sizeof regs);
  } else {
    return fail("unknown property");
  }
  return true;
}

std::optional<std::string> get(SimState& s, std::string_view key) {
  Cpu& cpu = s.cpu;
  const std::string_view rest = key.substr(4);
  if (rest == "vendor") return std::string(cpu.vendor);
  if (rest == "brand") return std::string(cpu.brand);
  if (rest == "signature") return hex(cpu.leaf1[kEax]);
  if (rest == "msr") return std::to_string(has_msrs(cpu) ? 1 : 0);
  if (rest == "temperature") {
    // Reads the entry directly rather than through read_msr, so the temperature stays visible here
    // while the MSR feature is off.
    const MsrEntry* therm = msr_entry(s, kThermStatus, false);
    if (therm == nullptr) return std::nullopt;
    return std::to_string(sim_tj_max(s) -
                          static_cast<int32_t>((therm->value & kReadoutMask) >> kReadoutShift));
  }
  if (rest.substr(0, 5) == "leaf.") {
    uint32_t scratch[4] = {};
    const uint32_t* regs = leaf_registers(cpu, rest.substr(5), scratch);
    if (regs == nullptr) return std::nullopt;
    // registers_text takes an array of exactly four, which a plain pointer cannot bind to.
    uint32_t copy[4];
    std::memcpy(copy, regs, sizeof copy);
    return registers_text(copy);
  }
  return std::nullopt;
}

}  // namespace

MsrEntry* msr_entry(SimState& s, uint32_t index, bool create) {
  for (MsrEntry& m : s.msrs)
    if (m.in_use && m.index == index) return &m;
  if (!create) return nullptr;
  // Reached only when no entry in use has this index, so creating never makes a duplicate. The
  // returned pointer refers to the slot inside s.msrs, and writes through it change the simulated
  // MSR.
  for (MsrEntry& m : s.msrs) {
    if (!m.in_use) {
      m = {index, 1, 0};
      return &m;
    }
  }
  return nullptr;
}

bool has_msrs(const Cpu& cpu) { return (cpu.leaf1[kEdx] & kMsrFeatureBit) != 0; }

void set_has_msrs(Cpu& cpu, bool on) {
  cpu.leaf1[kEdx] = on ? (cpu.leaf1[kEdx] | kMsrFeatureBit) : (cpu.leaf1[kEdx] & ~kMsrFeatureBit);
}

// Entries survive while the feature bit is clear, so setting it again brings back their old
// values.
std::optional<uint64_t> read_msr(SimState& s, uint32_t index) {
  const MsrEntry* m = has_msrs(s.cpu) ? msr_entry(s, index, false) : nullptr;
  if (m == nullptr) return std::nullopt;
  return m->value;
}

// The Cpu is reset completely, but s.msrs is not cleared: the three MSRs below are set and others
// keep their values. The table must hold or have room for them, since the first two results are
// used unchecked.
void default_processor(SimState& s) {
  Cpu& cpu = s.cpu;
  cpu = {};
  set_text(cpu.vendor, sizeof cpu.vendor, "GenuineIntel");
  cpu.max_leaf = 0x16;
  std::memcpy(cpu.leaf1, kLeaf1, sizeof kLeaf1);
  std::memcpy(cpu.leaf2, kLeaf2, sizeof kLeaf2);
  std::memcpy(cpu.leaf4, kLeaf4, sizeof kLeaf4);
  set_text(cpu.brand, sizeof cpu.brand, "Intel(R) Core(TM) i7-8700T CPU @ 2.40GHz");
  msr_entry(s, kPerfStatus, true)->value = kDefaultPerfStatus;
  msr_entry(s, kTemperatureTarget, true)->value = kDefaultTemperatureTarget;
  // Must follow the TjMax write, because the readout is computed from it: 100 - 45 = 55 gives
  // 0x88370000 in a new entry.
  set_die_temperature(s, kDefaultDieCelsius);
}

void answer_cpuid(const Cpu& cpu, uint32_t leaf, uint32_t subleaf, uint32_t regs[4]) {
  regs[kEax] = regs[kEbx] = regs[kEcx] = regs[kEdx] = 0;
  // Taking the array by reference keeps sizeof at 16 bytes; a pointer parameter would copy only
  // the pointer's size.
  const auto copy = [&](const uint32_t(&from)[4]) { std::memcpy(regs, from, sizeof from); };
  if (leaf == 0) {
    regs[kEax] = cpu.max_leaf;
    std::memcpy(&regs[kEbx], cpu.vendor, 4);
    std::memcpy(&regs[kEdx], cpu.vendor + 4, 4);
    std::memcpy(&regs[kEcx], cpu.vendor + 8, 4);
  } else if (leaf == 1) {
    copy(cpu.leaf1);
  } else if (leaf == 2) {
    copy(cpu.leaf2);
  } else if (leaf == 4) {
    // A sub-leaf past the table keeps the zeros set above, so it too reads as type 0, the end of
    // the list.
    if (subleaf < kMaxCacheLeaves) copy(cpu.leaf4[subleaf]);
  } else if (leaf == 0x80000000u) {
    regs[kEax] = 0x80000004u;
  } else if (leaf >= 0x80000002u && leaf <= 0x80000004u) {
    // Each leaf returns 16 bytes of the brand text: 0x80000003 gives bytes 16 to 31. The three
    // leaves together read 48 bytes, so brand must be at least that large.
    std::memcpy(regs, cpu.brand + 16 * (leaf - 0x80000002u), 16);
  }
}

// The prefix has four characters, the count that set and get strip from every key; changing one
// means changing the others.
const DeviceModule kCpuModule = {
    "cpu.",
    nullptr,
    nullptr,
    set,
    get,
    "cpu.<vendor|brand|signature|msr> = value                                  processor model (signature: "
    "leaf 1 EAX, msr: CPUID MSR bit)\n"
    "cpu.leaf.<0|1|2> = \"eax ebx ecx edx\"                                      CPUID leaf (0: highest leaf "
    "and vendor)\n"
    "cpu.leaf.4.<0..7> = \"eax ebx ecx edx\"                                     CPUID leaf 4 sub-leaf "
    "(cache parameters; type 0 ends the list)\n"
    "cpu.temperature = degrees C                                               die temperature: MSR 0x19C "
    "readout = TjMax (MSR 0x1A2) - it",
};

}  // namespace zeb::sim
