// SPDX-License-Identifier: MIT
// The simulated chipset SMBus host controller, in the register family of the board's platform: where
// the platform puts it (a PCI function with its base register and, on some, an enable bit; or a base
// in memory on the AMD platform), the status, control, command, address, data and block registers, and
// transactions that end a short bus time after they start. The status bits clear when written back.
#include "sim/smbus_model.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "sim/bus_devices.h"
#include "sim/sim_control.h"
#include "sim/sim_resources.h"

namespace zeb::sim {
namespace {

enum Family : uint8_t { kOlder = 0, kIntelStyle = 1, kAmd = 2 };

struct Layout {
  uint8_t sts, ctl, cmd, addr, d0, d1, blk;
};
constexpr Layout kOlderLayout = {0x01, 0x00, 0x05, 0x04, 0x06, 0x07, 0x20};  // blk: a 32-byte register file
constexpr Layout kIntelLayout = {0x00, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};  // blk: one port into a buffer

const Layout& layout(uint8_t family) { return family == kOlder ? kOlderLayout : kIntelLayout; }

// Status bits. Intel-style and AMD: busy, interrupt (done), device error (no acknowledgement), bus
// error, failed. The older controller shows done in bit 0 and has no busy bit.
constexpr uint8_t kBusy = 0x01;
constexpr uint8_t kDone = 0x02;
constexpr uint8_t kDeviceError = 0x04;
constexpr uint8_t kFailed = 0x10;
constexpr uint8_t kOlderDone = 0x01;

// Protocols in the control register's encoding of the Intel-style controller (bits 4..2, bit 6 starts).
enum Protocol : uint8_t { kQuick = 0, kByte = 1, kByteData = 2, kWordData = 3, kProcessCall = 4, kBlock = 5 };
constexpr uint8_t kStart = 0x40;
constexpr uint8_t kOlderStartCodes = 0x10;  // the older controller's own codes: 0x10 + protocol

constexpr int64_t kByteTimeNs = 90'000;  // nine bit times at 100 kHz
constexpr int kBlockMax = 32;

constexpr uint16_t kPciBase = 0xF040;
constexpr uint16_t kAmdBase = 0x0B00;
constexpr uint64_t kAmdBaseMemory = 0xFED80000;
constexpr uint16_t kAmdBaseOffset = 0x300;
constexpr int32_t kAmdShiftedBaseBoard = 115;
constexpr uint16_t kAmdShiftedBase = 0x20;
constexpr uint8_t kPciCommand = 0x04;
constexpr uint8_t kAlwaysDecoding = 0xFF;

struct Placement {
  int32_t first_platform, last_platform;
  uint8_t family;
  uint8_t dev, fn, bar_reg, enable_reg;
};
constexpr Placement kPlacements[] = {
    {0, 1, kOlder, 31, 0, 0x40, kAlwaysDecoding},
    {2, 8, kIntelStyle, 31, 3, 0x20, kAlwaysDecoding},
    {23, 23, kIntelStyle, 31, 3, 0x20, kAlwaysDecoding},
    {9, 10, kIntelStyle, 31, 4, 0x20, kPciCommand},
    {12, 13, kIntelStyle, 31, 4, 0x20, kPciCommand},
    {15, 22, kIntelStyle, 31, 4, 0x20, kPciCommand},
    {11, 11, kIntelStyle, 31, 1, 0x20, kAlwaysDecoding},
    {14, 14, kIntelStyle, 21, 0, 0x10, kAlwaysDecoding},
    {kAmdChipset, kAmdChipset, kAmd, 0, 0, 0, kAlwaysDecoding},
};

const Placement* placement_of(int32_t platform) {
  for (const Placement& p : kPlacements)
    if (platform >= p.first_platform && platform <= p.last_platform) return &p;
  return nullptr;
}


bool decoding(SimState& s) {
  const SmbusSim& h = s.smbus;
  if (h.enable_reg == kAlwaysDecoding) return true;
  for (const PciFunction& f : s.pci)
    if (f.in_use && f.address == h.pci_function) return (f.config[h.enable_reg] & 0x01) != 0;
  return false;
}

// The controller answers at the base its base register (or, on the AMD platform, the firmware's memory
// byte) holds, so a base the firmware left at 0 or all ones shows as a controller that is not there.
bool at_its_base(SimState& s) {
  const SmbusSim& h = s.smbus;
  if (h.family == kAmd) {
    const uint8_t* high = claim_memory_byte(s, kAmdBaseMemory + kAmdBaseOffset + 1);
    return high != nullptr && *high == (kAmdBase >> 8);
  }
  for (const PciFunction& f : s.pci)
    if (f.in_use && f.address == h.pci_function)
      return ((f.config[h.bar_reg] | f.config[h.bar_reg + 1] << 8) & 0xFFF0) == h.base;
  return false;
}

void settle(SmbusSim& h) {
  if (!h.busy || h.fault_hang || now_ns() < h.done_at_ns) return;
  h.busy = 0;
  h.regs[layout(h.family).sts] |= h.result;
}

uint8_t status(SmbusSim& h) {
  settle(h);
  const uint8_t bits = h.regs[layout(h.family).sts];
  return h.family != kOlder && h.busy ? static_cast<uint8_t>(bits | kBusy) : bits;
}

uint8_t done_bits(const SmbusSim& h) { return h.family == kOlder ? kOlderDone : kDone; }

// The block bytes as this controller family keeps them.
uint8_t* block_bytes(SmbusSim& h) { return h.family == kOlder ? &h.regs[kOlderLayout.blk] : h.block; }

// Runs the transaction on the bus; the status bits to show when it ends, and the bytes it moved.
struct Run {
  uint8_t result;
  int bytes;
};

Run transact(SmbusSim& h, Protocol protocol) {
  const Layout& l = layout(h.family);
  const uint8_t address = h.regs[l.addr];
  const bool reading = (address & 1) != 0;
  BusDevice* d = find_device(h.bus, address);
  if (d == nullptr) return {kDeviceError, 1};
  uint8_t& d0 = h.regs[l.d0];
  uint8_t& d1 = h.regs[l.d1];
  const uint8_t cmd = h.regs[l.cmd];
  switch (protocol) {
    case kQuick: return {done_bits(h), 1};
    case kByte:
      if (reading)
        d0 = device_read(*d);
      else
        device_write(*d, &cmd, 1);
      return {done_bits(h), 2};
    case kByteData: {
      const uint8_t out[] = {cmd, d0};
      device_write(*d, out, reading ? 1 : 2);
      if (reading) d0 = device_read(*d);
      return {done_bits(h), 3};
    }
    case kWordData: {
      const uint8_t out[] = {cmd, d0, d1};
      device_write(*d, out, reading ? 1 : 3);
      if (reading) {
        d0 = device_read(*d);
        d1 = device_read(*d);
      }
      return {done_bits(h), 4};
    }
    case kProcessCall: {
      const uint8_t out[] = {cmd, d0, d1};
      device_write(*d, out, 3);
      d0 = device_read(*d);
      d1 = device_read(*d);
      return {done_bits(h), 6};
    }
    case kBlock: {
      uint8_t* bytes = block_bytes(h);
      if (reading) {
        device_write(*d, &cmd, 1);
        // The device says how many bytes follow; the buffer holds 32 whatever it says.
        const int n = std::min<int>(d->block_len, kBlockMax);
        for (int i = 0; i < n; ++i) bytes[i] = device_read(*d);
        d0 = d->block_len;
        return {done_bits(h), 3 + n};
      }
      const int n = d0;
      if (n < 1 || n > kBlockMax) return {kFailed, 1};
      uint8_t out[1 + kBlockMax];
      out[0] = cmd;
      std::memcpy(out + 1, bytes, n);
      device_write(*d, out, 1 + n);
      return {done_bits(h), 3 + n};
    }
  }
  return {kFailed, 1};
}

// The protocol a control value starts, if it starts one. The older controller takes its own codes and
// also the newer encoding, which the EEPROM transfers use on every platform.
bool starts(uint8_t family, uint8_t control, Protocol& protocol) {
  if ((control & kStart) != 0) {
    protocol = static_cast<Protocol>((control >> 2) & 0x07);
    return protocol <= kBlock;
  }
  if (family == kOlder && (control & 0xF8) == kOlderStartCodes && (control & 0x07) <= kBlock) {
    protocol = static_cast<Protocol>(control & 0x07);
    return true;
  }
  return false;
}

void start(SmbusSim& h, Protocol protocol) {
  settle(h);
  if (h.busy) return;  // the controller ignores a start while a transaction runs
  const Run run = transact(h, protocol);
  ++h.transactions;
  h.result = run.result;
  h.busy = 1;
  h.done_at_ns = now_ns() + run.bytes * kByteTimeNs;
}

class HostController final : public PortDevice {
 public:
  uint32_t read(SimState& s, uint16_t port, int) override {
    if (!decoding(s) || !at_its_base(s)) return 0xFF;
    SmbusSim& h = s.smbus;
    const Layout& l = layout(h.family);
    const auto reg = static_cast<uint8_t>(port - h.base);
    if (reg == l.sts) return status(h);
    if (h.family != kOlder && reg == l.blk) return h.block[h.block_index++ % kBlockMax];
    if (reg == l.ctl) h.block_index = 0;
    return h.regs[reg];
  }

  void write(SimState& s, uint16_t port, int, uint32_t value) override {
    if (!decoding(s) || !at_its_base(s)) return;
    SmbusSim& h = s.smbus;
    const Layout& l = layout(h.family);
    const auto reg = static_cast<uint8_t>(port - h.base);
    const auto v = static_cast<uint8_t>(value);
    settle(h);
    if (reg == l.sts) {
      h.regs[reg] &= static_cast<uint8_t>(~v);  // written-back bits clear
      return;
    }
    if (h.family != kOlder && reg == l.blk) {
      h.block[h.block_index++ % kBlockMax] = v;
      return;
    }
    h.regs[reg] = v;
    if (reg != l.ctl) return;
    h.block_index = 0;
    Protocol protocol = kQuick;
    if (starts(h.family, v, protocol)) start(h, protocol);
  }
};

HostController g_host;

void init(SimState& s, const BoardHardware& board) {
  SmbusSim& h = s.smbus;
  std::memset(&h, 0, sizeof h);
  const Placement* p = placement_of(board.chipset);
  if (p == nullptr) return;
  h.present = 1;
  h.family = p->family;
  h.enable_reg = p->enable_reg;
  if (p->family == kAmd) {
    h.base = board.board_id == kAmdShiftedBaseBoard ? kAmdBase + kAmdShiftedBase : kAmdBase;
    if (uint8_t* b = claim_memory_byte(s, kAmdBaseMemory + kAmdBaseOffset + 1)) *b = kAmdBase >> 8;
  } else {
    h.base = kPciBase;
    h.pci_function = p->dev * 8u + p->fn;
    h.bar_reg = p->bar_reg;
    if (PciFunction* f = claim_pci(s, h.pci_function)) {
      f->config[0] = 0x86;  // vendor
      f->config[1] = 0x80;
      f->config[p->bar_reg] = (kPciBase & 0xF0) | 0x01;  // an I/O base
      f->config[p->bar_reg + 1] = kPciBase >> 8;
      f->config[kPciCommand] = p->enable_reg == kAlwaysDecoding ? 0x01 : 0x00;
    }
  }
  place_device(h.bus, kDefaultEepromAddress, DeviceKind::kEeprom);
  if (board.gpio_expander) place_device(h.bus, kExpanderAddress, DeviceKind::kExpander);
  if (board.smbus_cpu_sensor) place_device(h.bus, kSensorAddress, DeviceKind::kSensor);
}

void attach(const BoardHardware& board) {
  const Placement* p = placement_of(board.chipset);
  if (p == nullptr) return;
  uint16_t base = kPciBase;
  if (p->family == kAmd)
    base = board.board_id == kAmdShiftedBaseBoard ? kAmdBase + kAmdShiftedBase : kAmdBase;
  map_ports(base, static_cast<uint16_t>(base + 0x3F), &g_host);
}

bool flag(std::string_view text, uint8_t& out) {
  if (text != "0" && text != "1") return false;
  out = text == "1" ? 1 : 0;
  return true;
}

bool set(SimState& s, std::string_view key, std::string_view value, std::string* error) {
  SmbusSim& h = s.smbus;
  if (!h.present) {
    if (error != nullptr) *error = "the board has no SMBus controller: " + std::string(key);
    return false;
  }
  constexpr std::string_view kDev = "smbus.dev";
  if (key.substr(0, kDev.size()) == kDev)
    return set_bus_property(h.bus, key.substr(kDev.size()), value, error);
  if (key == "smbus.fault.hang" && flag(value, h.fault_hang)) return true;
  if (error != nullptr) *error = "unknown property or bad value: " + std::string(key);
  return false;
}

std::optional<std::string> get(SimState& s, std::string_view key) {
  SmbusSim& h = s.smbus;
  if (!h.present) return std::nullopt;
  settle(h);
  constexpr std::string_view kDev = "smbus.dev";
  if (key.substr(0, kDev.size()) == kDev) return get_bus_property(h.bus, key.substr(kDev.size()));
  if (key == "smbus.fault.hang") return std::to_string(h.fault_hang);
  if (key == "smbus.transactions") return std::to_string(h.transactions);
  if (key == "smbus.base") {
    char buf[8];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, h.base, 16);
    return "0x" + std::string(buf, end);
  }
  return std::nullopt;
}

}  // namespace

const DeviceModule kSmbusModule = {
    "smbus.",
    init,
    attach,
    set,
    get,
    "smbus.dev (read only)                                                     SMBus addresses that answer "
    "(8-bit form)\n"
    "smbus.dev.<addr> = eeprom|regs|expander|sensor|none                       put a device on the SMBus\n"
    "smbus.dev.<addr>.<reg> = byte                                             device byte (EEPROM: offset & "
    "0xFF)\n"
    "smbus.dev.<addr>.input = mask                                             expander: levels driven on "
    "its pins\n"
    "smbus.dev.<addr>.block_len = n, smbus.dev.<addr>.pointer (read only)      block read count, address "
    "pointer\n"
    "smbus.fault.hang = 0|1                                                    transactions never complete\n"
    "smbus.base, smbus.transactions (read only)                                controller I/O base, "
    "transactions run",
};

}  // namespace zeb::sim
