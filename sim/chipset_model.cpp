// SPDX-License-Identifier: MIT
// The simulated chipset: the watchdog timer behind the I/O base that the SMBus controller's PCI
// function holds at 0x84, whose registers take a write only right after the 0x80, 0x86 unlock pair
// (a write without it is ignored, as on hardware) and whose second preload counts down in ticks of
// simulated time; the companion device's GPIO port and the chipset's GPIO pads in simulated
// physical memory, with levels driven on their input pins from outside.
#include "sim/chipset_model.h"

#include <cstring>

#include "sim/sim_dynamics.h"
#include "sim/sim_resources.h"
#include "sim/sim_text.h"
#include "backends/chipset/chipset_chip.h"

namespace zeb::sim {
namespace {

using namespace text;

constexpr uint16_t kWdtBase = 0x0480;
constexpr uint32_t kPortBase = 0xFED40000;
constexpr int32_t kWatchdogVariant = 1;
constexpr int32_t kPadVariant = 11;

// The board whose companion device brings an 8-bit port, and the board that wires its header to chipset
// pads: set 1 pins 1 to 4 and set 2 pins 1 to 5, each to the pad whose configuration word sits at this
// offset from the pad block.
constexpr int32_t kCompanionPortBoard = 55;
constexpr int32_t kPadHeaderBoard = 90;
struct HeaderPad {
  unsigned set, pin;
  uint16_t offset;
};
constexpr HeaderPad kHeaderPads[] = {{1, 1, 0x6D0}, {1, 2, 0x6E8}, {1, 3, 0x6D8}, {1, 4, 0x6E0}, {2, 1, 0x508},
                                     {2, 2, 0x510}, {2, 3, 0x528}, {2, 4, 0x530}, {2, 5, 0x538}};
constexpr int64_t kTickNs = kSecondNs / kChipsetTicksPerSecond;

struct ChipsetRole {
  bool present;
  int32_t variant;
};

ChipsetRole role(const BoardHardware& board) {
  if (board.carries(Chip::kChipset)) return {true, board.variant_of(Chip::kChipset)};
  return {false, 0};
}

uint32_t reg32(const ChipsetSim& c, uint16_t off) {
  uint32_t v = 0;
  std::memcpy(&v, &c.regs[off], 4);
  return v;
}

void tick(SimState& s) { watchdog_tick(s, s.chipset.wdt); }

// The lock register's enable bit starts the count from both preloads; clearing it stops the timer.
void lock_written(ChipsetSim& c) {
  if ((c.regs[kChipsetWdtLock] & kChipsetWdtEnable) == 0) {
    c.wdt.armed = 0;
    return;
  }
  const uint64_t ticks = uint64_t{reg32(c, kChipsetWdtPreload1)} + reg32(c, kChipsetWdtPreload2) + 1;
  watchdog_arm(c.wdt, static_cast<int64_t>(ticks) * kTickNs);
}

class WatchdogPorts final : public PortDevice {
 public:
  // The timer answers at the base configuration register 0x84 of the SMBus function holds: a register
  // left at 0 or set to all ones puts it nowhere the board decodes.
  bool fitted(const SimState& s) const override {
    for (const PciFunction& f : s.pci)
      if (f.in_use && f.address == s.smbus.pci_function)
        return (f.config[kChipsetWdtBaseReg] | f.config[kChipsetWdtBaseReg + 1] << 8) == s.chipset.wdt_base;
    return false;
  }
  uint32_t read(SimState& s, uint16_t port, int width) override {
    ChipsetSim& c = s.chipset;
    tick(s);
    const uint16_t off = port - c.wdt_base;
    uint32_t v = 0;
    std::memcpy(&v, &c.regs[off], std::min<int>(width, kChipsetWdtSpan - off));
    return v;
  }
  void write(SimState& s, uint16_t port, int width, uint32_t value) override {
    ChipsetSim& c = s.chipset;
    tick(s);
    const uint16_t off = port - c.wdt_base;
    if (off == kChipsetWdtReload && width == 1) {
      const auto v = static_cast<uint8_t>(value);
      c.unlock_state = v == kChipsetUnlock1 ? 1 : (v == kChipsetUnlock2 && c.unlock_state == 1) ? 2 : 0;
      return;
    }
    if (c.unlock_state != 2) {
      ++c.refused_writes;
      c.unlock_state = 0;
      return;
    }
    c.unlock_state = 0;
    std::memcpy(&c.regs[off], &value, std::min<int>(width, kChipsetWdtSpan - off));
    for (uint16_t preload : {kChipsetWdtPreload1, kChipsetWdtPreload2}) {  // 20-bit registers
      c.regs[preload + 2] &= 0x0F;
      c.regs[preload + 3] = 0;
    }
    if (off == kChipsetWdtLock) lock_written(c);
  }
};

WatchdogPorts g_watchdog;

void init_watchdog(SimState& s, ChipsetSim& c, const BoardHardware& board) {
  c.wdt_base = kWdtBase;
  c.wdt.unit_ns = kTickNs;
  if (PciFunction* f = claim_pci(s, s.smbus.pci_function)) {
    f->config[kChipsetWdtBaseReg] = kWdtBase & 0xFF;
    f->config[kChipsetWdtBaseReg + 1] = kWdtBase >> 8;
  }
  if (board.board_id != kCompanionPortBoard) return;
  c.port_base = kPortBase;
  if (PciFunction* f = claim_pci(s, kChipsetPortFunction))
    std::memcpy(&f->config[kChipsetPortBarReg], &kPortBase, 4);
  if (uint8_t* in = claim_memory_byte(s, kPortBase + kChipsetPortInput)) *in = 0x5A;
}

uint8_t* pad_byte(SimState& s, unsigned set, unsigned pin, int byte) {
  for (const HeaderPad& p : kHeaderPads)
    if (p.set == set && p.pin == pin) return claim_memory_byte(s, uint64_t{kChipsetPadBase} + p.offset + byte);
  return nullptr;
}

// Every pad starts as an input; the levels on them alternate.
void init_pads(SimState& s, const BoardHardware& board) {
  if (board.board_id != kPadHeaderBoard) return;
  int i = 0;
  for (const HeaderPad& p : kHeaderPads) {
    if (uint8_t* code = pad_byte(s, p.set, p.pin, 1)) *code = kPadInput;
    if (uint8_t* state = pad_byte(s, p.set, p.pin, 0)) *state = (i++ % 2) ? kPadInputState : 0;
  }
}

void init(SimState& s, const BoardHardware& board) {
  ChipsetSim& c = s.chipset;
  std::memset(&c, 0, sizeof c);
  const ChipsetRole r = role(board);
  if (!r.present) return;
  c.present = 1;
  c.variant = static_cast<uint8_t>(r.variant);
  c.board_id = board.board_id;
  if (r.variant == kWatchdogVariant) init_watchdog(s, c, board);
  if (r.variant == kPadVariant) init_pads(s, board);
}

void attach(const BoardHardware& board) {
  const ChipsetRole r = role(board);
  if (!r.present || r.variant != kWatchdogVariant) return;
  map_ports(kWdtBase, static_cast<uint16_t>(kWdtBase + kChipsetWdtSpan - 1), &g_watchdog);
}

bool set(SimState& s, std::string_view key, std::string_view value, std::string* error) {
  ChipsetSim& c = s.chipset;
  auto fail = [&](const char* why) {
    if (error != nullptr) *error = std::string(why) + ": " + std::string(key);
    return false;
  };
  if (!c.present) return fail("the board has no chipset back-end");
  std::string_view rest, sub;
  unsigned a = 0, b = 0, v = 0;
  if (!starts(key, "chipset.", rest) || !number(value, v)) return fail("bad property or value");
  if (rest == "boot_counter") {
    c.wdt.boots = v;
  } else if (rest == "port.input") {
    if (c.port_base == 0 || v > 0xFF) return fail("the board has no companion port");
    *claim_memory_byte(s, uint64_t{c.port_base} + kChipsetPortInput) = static_cast<uint8_t>(v);
  } else if (starts(rest, "pad.", sub)) {
    const size_t last = sub.rfind('.');
    if (last == std::string_view::npos || !pair(sub.substr(0, last), a, b)) return fail("bad pad");
    uint8_t* state = pad_byte(s, a, b, 0);
    uint8_t* code = pad_byte(s, a, b, 1);
    if (state == nullptr || code == nullptr) return fail("the board has no such pad");
    const std::string_view what = sub.substr(last + 1);
    if (what == "input" && v <= 1)
      *state = static_cast<uint8_t>(v ? (*state | kPadInputState) : (*state & ~kPadInputState));
    else if (what == "code" && v <= 3)
      *code = static_cast<uint8_t>((*code & ~kPadCodeMask) | v);
    else
      return fail("unknown property");
  } else {
    return fail("unknown property");
  }
  return true;
}

std::optional<std::string> get(SimState& s, std::string_view key) {
  ChipsetSim& c = s.chipset;
  std::string_view rest, sub;
  if (!c.present || !starts(key, "chipset.", rest)) return std::nullopt;
  tick(s);
  unsigned a = 0, b = 0;
  if (rest == "boot_counter") return std::to_string(c.wdt.boots);
  if (rest == "wdt.armed") return std::to_string(c.wdt.armed);
  if (rest == "wdt.resets") return std::to_string(c.wdt.resets);
  if (rest == "wdt.remaining_ms") return std::to_string(watchdog_left_ms(c.wdt));
  if (rest == "wdt.refused_writes") return std::to_string(c.refused_writes);
  if (rest == "wdt.preload") return std::to_string(reg32(c, kChipsetWdtPreload2));
  if (rest == "port.input" && c.port_base != 0)
    return hex(*claim_memory_byte(s, uint64_t{c.port_base} + kChipsetPortInput));
  if (rest == "port.output" && c.port_base != 0)
    return hex(*claim_memory_byte(s, uint64_t{c.port_base} + kChipsetPortOutput));
  if (starts(rest, "pad.", sub)) {
    const size_t last = sub.rfind('.');
    if (last == std::string_view::npos || !pair(sub.substr(0, last), a, b)) return std::nullopt;
    const uint8_t* state = pad_byte(s, a, b, 0);
    const uint8_t* code = pad_byte(s, a, b, 1);
    if (state == nullptr || code == nullptr) return std::nullopt;
    const std::string_view what = sub.substr(last + 1);
    if (what == "input") return std::to_string((*state & kPadInputState) ? 1 : 0);
    if (what == "output") return std::to_string(*state & kPadOutputState);
    if (what == "code") return std::to_string(*code & kPadCodeMask);
  }
  return std::nullopt;
}

}  // namespace

const DeviceModule kChipsetModule = {
    "chipset.",
    init,
    attach,
    set,
    get,
    "chipset.boot_counter = n                                                  boots counted by the board\n"
    "chipset.wdt.armed, .remaining_ms, .resets, .refused_writes, .preload       the chipset watchdog (read "
    "only); "
    "a register write without the unlock pair is refused\n"
    "chipset.port.input = mask, chipset.port.output (read only)               the companion GPIO port's "
    "pins\n"
    "chipset.pad.<set>.<pin>.input = 0|1, .code = 0..3, .output (read only)   a chipset GPIO pad: level "
    "driven on it, direction code",
};

}  // namespace zeb::sim
