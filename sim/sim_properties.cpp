// SPDX-License-Identifier: MIT
// Named properties of the simulated board, shared by ZEBAPI_SIM_CONFIG files, `zebtool sim` and tests.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <type_traits>

#include "sim/cpu_model.h"
#include "sim/modules.h"
#include "sim/sim_control.h"

namespace zeb::sim {
namespace {

// Turns text keys and values into changes of the simulator's state block and back. set and get
// trim the key, take the block lock, then offer the key to the first device module whose prefix
// matches; otherwise the board's own properties answer. These are recognised by prefix, with the
// rest of the key parsed as a field name, a number or a PCI address. Setting an MSR, PCI byte or
// memory byte may claim a table entry, while reading one does not. load_config feeds a file
// through set line by line, so files and direct calls share one set of rules.
bool fail(std::string* error, std::string text) {
  if (error != nullptr) *error = std::move(text);
  return false;
}

// Returns a view into the caller's text, so that text must outlive the result. A trailing carriage
// return goes too, which lets files with CRLF line ends parse the same.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Writes rest only on a match, so a chain of tests can share one variable. A text shorter than the
// prefix simply compares unequal, since substr clips to what is there.
bool starts_with(std::string_view s, std::string_view prefix, std::string_view& rest) {
  if (s.substr(0, prefix.size()) != prefix) return false;
  rest = s.substr(prefix.size());
  return true;
}

// Decimal, 0x-hexadecimal or negative decimal.
template <class T>
bool parse_number(std::string_view text, T& out) {
  text = trim(text);
  bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  int base = 10;
  // The sign is already gone here, so -0x10 gives -16 for a signed type. A bare "0x" is too short
  // for this branch and fails below, as decimal parsing stops at the x.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  unsigned long long v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
  // The whole text must be consumed: "12ab" fails rather than giving 12. out is untouched on each
  // failing path, so callers can parse straight into live state.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return false;
  if (negative) {
    if constexpr (std::is_signed_v<T>) {
      out = static_cast<T>(-static_cast<long long>(v));
      return true;
    }
    // Unsigned targets refuse a minus sign outright, even "-0", instead of wrapping round to a
    // large value.
    return false;
  }
  // The range comes from the target type: a uint8_t takes 255 and refuses 256, where the cast
  // alone would store 0.
  if (v > static_cast<unsigned long long>(std::numeric_limits<T>::max())) return false;
  out = static_cast<T>(v);
  return true;
}

std::string hex(uint64_t v) {
  // The longest result is "0x", 16 digits and the terminator, 19 bytes in all.
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(v));
  return buf;
}

// Ties a key's field name to both the text's place inside Identity and the fault bit for the same
// field.
struct TextField {
  const char* name;
  size_t offset;
  IdentityField field;
};
// Setting, reading and failing an identity field all look it up here, so a new row enables all
// three. Its member must be a char array of at least kSimText bytes, the size used when writing.
constexpr TextField kIdentityFields[] = {
    {"product", offsetof(Identity, product), IdentityField::ProductName},
    {"bios_vendor", offsetof(Identity, bios_vendor), IdentityField::BiosVendor},
    {"bios_version", offsetof(Identity, bios_version), IdentityField::BiosVersion},
    {"serial", offsetof(Identity, serial), IdentityField::SerialNumber},
    {"board_version", offsetof(Identity, board_version), IdentityField::BoardVersion},
};

const TextField* identity_field(std::string_view name) {
  for (const TextField& f : kIdentityFields)
    if (name == f.name) return &f;
  return nullptr;
}

// Cuts text that is too long and always terminates it; with size 8, at most 7 characters are kept.
// size must be at least 1, or size - 1 wraps round.
void set_text(char* dst, size_t size, std::string_view v) {
  size_t n = std::min(v.size(), size - 1);
  std::memcpy(dst, v.data(), n);
  dst[n] = '\0';
}

// "BB:DD.F.OFF" -> function address and offset.
bool parse_pci_key(std::string_view key, uint32_t& function, uint32_t& offset) {
  unsigned bus = 0, dev = 0, fn = 0, off = 0;
  std::string k(key);
  char tail = 0;
  // The extra %c catches trailing characters: exactly 4 conversions means that nothing follows the
  // offset, while 5 means junk.
  if (std::sscanf(k.c_str(), "%x:%x.%x.%x%c", &bus, &dev, &fn, &off, &tail) != 4) return false;
  if (bus > 255 || dev > 31 || fn > 7 || off >= kPciConfigSize) return false;
  // Packs bus, device and function into one number: "00:1f.3.40" gives 0 * 256 + 31 * 8 + 3 = 251,
  // with offset 0x40.
  function = bus * 256 + dev * 8 + fn;
  offset = off;
  return true;
}

// Searches the whole table before claiming a free slot, so an address never gets a second entry
// here. Returns null when the function is absent and create is false, or when the table is full.
PciFunction* pci_function(SimState& s, uint32_t address, bool create) {
  for (PciFunction& f : s.pci)
    if (f.in_use && f.address == address) return &f;
  if (!create) return nullptr;
  for (PciFunction& f : s.pci) {
    if (!f.in_use) {
      f.in_use = 1;
      f.address = address;
      // Bytes not set afterwards read as all ones, the same value get reports for a function that
      // has no entry.
      std::memset(f.config, 0xFF, sizeof f.config);
      return &f;
    }
  }
  return nullptr;
}

// Finds the region holding addr, or claims one if create is set; null means absent or no free
// region. The pointer leads into the block, so use it only while the lock is held.
uint8_t* mem_byte(SimState& s, uint64_t addr, bool create) {
  // Rounds down to the region's start; the mask works only while kMemRegionSize is a power of two.
  const uint64_t base = addr & ~uint64_t{kMemRegionSize - 1};
  for (MemRegion& r : s.mem)
    if (r.in_use && r.base == base) return &r.data[addr - base];
  if (!create) return nullptr;
  for (MemRegion& r : s.mem) {
    if (!r.in_use) {
      r.in_use = 1;
      r.base = base;
      std::memset(r.data, 0, sizeof r.data);
      return &r.data[addr - base];
    }
  }
  return nullptr;
}

// The first matching prefix wins, so where prefixes overlap the order of device_modules() decides.
const DeviceModule* module_for(std::string_view key) {
  for (const DeviceModule& m : device_modules())
    if (key.substr(0, std::strlen(m.key_prefix)) == m.key_prefix) return &m;
  return nullptr;
}

// Properties of the board itself (not of a device model); the block lock is held.
bool set_board_property(SimState& s, std::string_view key, std::string_view value, std::string* error) {
  std::string_view rest;
  const std::string bad_value = "bad value for " + std::string(key) + ": " + std::string(value);
  if (starts_with(key, "identity.", rest)) {
    const TextField* f = identity_field(rest);
    if (f == nullptr) return fail(error, "unknown identity field: " + std::string(rest));
    set_text(reinterpret_cast<char*>(&s.identity) + f->offset, kSimText, value);
    return true;
  }
  if (starts_with(key, "fault.identity.", rest)) {
    const TextField* f = identity_field(rest);
    uint32_t on = 0;
    if (f == nullptr || !parse_number(value, on)) return fail(error, bad_value);
    // The enum value is the bit number: a field with value 2 owns mask 4. Other fields' bits stay
    // as they are.
    uint32_t bit = 1u << static_cast<int>(f->field);
    s.faults.identity_mask = on ? (s.faults.identity_mask | bit) : (s.faults.identity_mask & ~bit);
    return true;
  }
  if (starts_with(key, "fault.port_read.", rest) || starts_with(key, "fault.port_write.", rest)) {
    uint16_t port = 0;
    int32_t count = 0;
    if (!parse_number(rest, port) || !parse_number(value, count)) return fail(error, bad_value);
    // Either prefix may have matched above, so the direction is read from the key again; 16 is the
    // length of "fault.port_write".
    const bool on_write = key.substr(0, 16) == "fault.port_write";
    return set_port_fault(s.faults, port, on_write, count) || fail(error, "too many port faults");
  }
  // parse_number stores only on success, so a bad value leaves the earlier setting in force. The
  // lines below rely on the same rule.
  if (key == "fault.open") return parse_number(value, s.faults.open_status) || fail(error, bad_value);
  if (key == "fault.mem_short") return parse_number(value, s.faults.mem_short) || fail(error, bad_value);
  if (key == "fault.superio_absent")
    return parse_number(value, s.faults.superio_absent) || fail(error, bad_value);
  if (key == "fault.msr") return parse_number(value, s.faults.msr_unreadable) || fail(error, bad_value);
  if (starts_with(key, "msr.", rest)) {
    uint32_t index = 0;
    uint64_t v = 0;
    if (!parse_number(rest, index) || !parse_number(value, v)) return fail(error, bad_value);
    MsrEntry* m = msr_entry(s, index, true);
    if (m == nullptr) return fail(error, "too many MSRs");
    m->value = v;
    return true;
  }
  if (starts_with(key, "pci.", rest)) {
    uint32_t function = 0, offset = 0;
    uint8_t v = 0;
    // Both key and value are checked before pci_function is called, so a bad value claims no slot.
    if (!parse_pci_key(rest, function, offset) || !parse_number(value, v)) return fail(error, bad_value);
    PciFunction* f = pci_function(s, function, true);
    if (f == nullptr) return fail(error, "too many PCI functions");
    f->config[offset] = v;
    return true;
  }
  if (starts_with(key, "pci_driver.", rest)) {
    uint32_t function = 0, offset = 0;
    // The key names a function without an offset; adding ".0" lets parse_pci_key read it.
    // "00:1f.3" becomes "00:1f.3.0", and the offset is then ignored.
    const std::string with_offset = std::string(rest) + ".0";
    // Naming a driver also creates the function if needed, with its configuration bytes all ones.
    // A full table is reported as a bad value here.
    PciFunction* f = parse_pci_key(with_offset, function, offset) ? pci_function(s, function, true) : nullptr;
    if (f == nullptr) return fail(error, bad_value);
    set_text(f->driver, sizeof f->driver, value);
    return true;
  }
  if (starts_with(key, "mem.", rest)) {
    uint64_t addr = 0;
    uint8_t v = 0;
    if (!parse_number(rest, addr) || !parse_number(value, v)) return fail(error, bad_value);
    uint8_t* b = mem_byte(s, addr, true);
    if (b == nullptr) return fail(error, "too many memory regions");
    *b = v;
    return true;
  }
  if (key == "backlight") {
    uint8_t v = 0;
    // 101 to 255 fit the byte and need this test; larger or negative numbers already fail to
    // parse.
    if (!parse_number(value, v) || v > 100) return fail(error, bad_value);
    s.backlight.level = v;
    return true;
  }
  if (key == "backlight.present") return parse_number(value, s.backlight.present) || fail(error, bad_value);
  if (key == "time.advance_us") {
    uint64_t us = 0;
    if (!parse_number(value, us)) return fail(error, bad_value);
    // Clamped because a count above INT64_MAX would turn negative in the cast and move time
    // backwards.
    advance_us(static_cast<int64_t>(std::min<uint64_t>(us, INT64_MAX)));
    return true;
  }
  return fail(error, "unknown property: " + std::string(key));
}

std::optional<std::string> get_board_property(SimState& s, std::string_view key) {
  std::string_view rest;
  if (starts_with(key, "identity.", rest)) {
    const TextField* f = identity_field(rest);
    if (f == nullptr) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(&s.identity) + f->offset);
  }
  if (starts_with(key, "msr.", rest)) {
    uint32_t index = 0;
    MsrEntry* m = parse_number(rest, index) ? msr_entry(s, index, false) : nullptr;
    if (m == nullptr) return std::nullopt;
    return hex(m->value);
  }
  if (starts_with(key, "pci.", rest)) {
    uint32_t function = 0, offset = 0;
    PciFunction* f = parse_pci_key(rest, function, offset) ? pci_function(s, function, false) : nullptr;
    // An absent function reads 0xFF, as an empty PCI slot does, so "pci." keys always yield a
    // value, even when the address does not parse. The MSR and memory keys return nothing instead.
    return hex(f != nullptr ? f->config[offset] : 0xFF);
  }
  if (starts_with(key, "mem.", rest)) {
    uint64_t addr = 0;
    uint8_t* b = parse_number(rest, addr) ? mem_byte(s, addr, false) : nullptr;
    if (b == nullptr) return std::nullopt;
    return hex(*b);
  }
  if (key == "backlight") return std::to_string(s.backlight.level);
  if (key == "backlight.present") return std::to_string(s.backlight.present);
  if (key == "fault.open") return std::to_string(s.faults.open_status);
  if (key == "fault.mem_short") return std::to_string(s.faults.mem_short);
  if (key == "fault.superio_absent") return std::to_string(s.faults.superio_absent);
  if (key == "fault.msr") return std::to_string(s.faults.msr_unreadable);
  // Kept in nanoseconds and reported in whole microseconds, rounded down: 1999 ns gives "1".
  if (key == "time.skipped_us") return std::to_string(s.skipped_ns.load() / 1000);
  if (key == "time.advanced_us") return std::to_string(s.advanced_ns.load() / 1000);
  return std::nullopt;
}

}  // namespace

bool set(std::string_view key, std::string_view value, std::string* error) {
  key = trim(key);
  value = trim(value);
  BlockLock hold;
  // The module's handler runs with the lock already held. A module without a set handler leaves
  // its keys to the board properties.
  if (const DeviceModule* m = module_for(key); m != nullptr && m->set != nullptr)
    return m->set(block(), key, value, error);
  return set_board_property(block(), key, value, error);
}

// The result is a copy made under the lock, so it stays usable after the lock is released, though
// the board may have changed since.
std::optional<std::string> get(std::string_view key) {
  key = trim(key);
  BlockLock hold;
  if (const DeviceModule* m = module_for(key); m != nullptr && m->get != nullptr) return m->get(block(), key);
  return get_board_property(block(), key);
}

std::vector<std::string> describe() {
  std::vector<std::string> lines = {
      "identity.<product|bios_vendor|bios_version|serial|board_version> = text   SMBIOS identity",
      "msr.<index> = value                                                       model-specific register",
      "pci.<bus>:<dev>.<fn>.<offset> = byte                                      PCI configuration byte (hex fields)",
      "mem.<address> = byte                                                      physical memory byte",
      "pci_driver.<bus>:<dev>.<fn> = name                                        a kernel driver bound to the function (empty: none)",
      "backlight = 0..100, backlight.present = 0|1                               panel backlight",
      "fault.port_read.<port> = count, fault.port_write.<port> = count           fail accesses (-1 for ever, 0 clears)",
      "fault.identity.<field> = 0|1                                              identity query fails",
      "fault.open = status                                                       hardware access cannot be obtained",
      "fault.mem_short = bytes                                                   memory reads deliver at most this many",
      "fault.superio_absent = 0|1                                                the Super I/O chip is not fitted (its ports read all ones)",
      "fault.msr = 0|1                                                           no MSR access: every MSR read fails",
      "time.advance_us = microseconds                                            move the board's time on (watchdogs too)",
      "time.skipped_us, time.advanced_us (read only)                             time skipped by waits; time advanced",
  };
  for (const DeviceModule& m : device_modules()) {
    std::string_view help = m.help != nullptr ? m.help : "";
    while (!help.empty()) {
      size_t nl = help.find('\n');
      lines.emplace_back(help.substr(0, nl));
      // Without a further newline the rest was the last line, so the loop ends. A closing newline
      // adds no empty entry: "a\nb\n" gives "a" and "b".
      help = nl == std::string_view::npos ? std::string_view{} : help.substr(nl + 1);
    }
  }
  return lines;
}

// Lines take effect one at a time, each under its own lock. When a line is reported as an error,
// those before it stay applied and those after it are not read.
bool load_config(const std::string& path, std::string* error) {
  std::ifstream in(path);
  if (!in) return fail(error, "cannot read " + path);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    // Counted before blank and comment lines are skipped, so the number in an error matches the
    // file.
    ++number;
    std::string_view l = line;
    // A '#' cuts the line wherever it stands, so a value from a file cannot contain one:
    // "identity.serial = A#1" stores "A".
    if (size_t hash = l.find('#'); hash != std::string_view::npos) l = l.substr(0, hash);
    l = trim(l);
    if (l.empty()) continue;
    // Splits at the first '=', so the value may contain more of them. Blanks around both parts are
    // left for set to trim.
    size_t eq = l.find('=');
    std::string why;
    if (eq == std::string_view::npos) why = "expected key = value";
    else if (!set(l.substr(0, eq), l.substr(eq + 1), &why)) {
    }
    if (!why.empty()) return fail(error, path + ":" + std::to_string(number) + ": " + why);
  }
  return true;
}

}  // namespace zeb::sim
