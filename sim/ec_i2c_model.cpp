// SPDX-License-Identifier: MIT
// The simulated EC's I2C master: the mailbox registers behind the index/data pair at 0x200/0x201, the
// transfers the EC firmware runs for the commands 0xA0 to 0xA9, their bus time at the selected clock,
// and failures as the firmware reports them (a device that does not acknowledge; injected statuses; a
// transfer that never ends).
#include "sim/ec_i2c_model.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "backends/ec/ec_iic_chip.h"
#include "sim/bus_devices.h"
#include "sim/sim_control.h"

namespace zeb::sim {
namespace {

using namespace eciic;

// Nine bit times per byte at the selected clock; the EC starts at 100 kHz.
int64_t byte_time_ns(uint8_t selector) {
  // Nine bits take 90 us at 100 kHz, 22.5 us at 400 kHz and 180 us at 50 kHz. Selector 0, which
  // init leaves in the zeroed mailbox, falls to the default.
  switch (selector) {
    case 1: return 22'500;
    case 3: return 180'000;
    default: return 90'000;
  }
}

// The cases must stay in step with byte_time_ns, or the clock property would name another speed
// than the one transfers are timed with.
const char* clock_name(uint8_t selector) {
  switch (selector) {
    case 1: return "400";
    case 3: return "50";
    default: return "100";
  }
}

// No timer ends a transfer: whoever looks at the mailbox calls this first, and it publishes the
// stored result once the bus time has passed. With the hang fault set the transfer stays busy;
// after the fault is cleared the next call completes it.
void settle(EcI2cSim& m) {
  if (!m.busy || m.fault_hang || now_ns() < m.done_at_ns) return;
  m.busy = 0;
  m.mailbox[kStatus] = m.result;
}

struct Outcome {
  uint8_t status;
  int bytes;  // bytes on the wire, the address included
};

// Reads `count` bytes into the data buffer after writing the register address bytes.
Outcome read_at(BusDevice& d, const uint8_t* address, int address_bytes, uint8_t* data, int count) {
  device_write(d, address, address_bytes);
  for (int i = 0; i < count; ++i) data[i] = device_read(d);
  return {kCompleted, 1 + address_bytes + count};
}

// Address and data go to the device as one write. The buffer holds two address bytes and kMaxCount
// data bytes, so the caller must have checked the count; kSend passes null data with count 0,
// which skips the second copy.
Outcome write_at(BusDevice& d, const uint8_t* address, int address_bytes, const uint8_t* data, int count) {
  uint8_t out[2 + kMaxCount];
  std::memcpy(out, address, address_bytes);
  if (count > 0) std::memcpy(out + address_bytes, data, count);
  device_write(d, out, address_bytes + count);
  return {kCompleted, 1 + address_bytes + count};
}

// Moves all data at once, when the command arrives. Only the status waits for the bus time, which
// the caller works out from the returned byte count.
Outcome transfer(EcI2cSim& m, uint8_t command) {
  uint8_t* mb = m.mailbox;
  BusDevice* d = find_device(m.bus, mb[kSlave]);
  if (d == nullptr) return {kNoAcknowledge, 1};
  const int count = mb[kCount];
  // Only commands in this range have their count checked. The limit also keeps write_at within its
  // buffer.
  const bool counted = command >= kWordRead && command <= kBlockWrite;
  if (counted && (count < 1 || count > kMaxCount)) return {kBadCount, 1};
  const uint8_t byte_address[] = {mb[kAddress]};
  // A word address goes out high byte first.
  const uint8_t word_address[] = {mb[kAddressHigh], mb[kAddressLow]};
  switch (command) {
    case kByteRead: return read_at(*d, byte_address, 1, &mb[kData], 1);
    case kByteWrite: return write_at(*d, byte_address, 1, &mb[kData], 1);
    case kWordRead: return read_at(*d, word_address, 2, &mb[kData], count);
    case kWordWrite: return write_at(*d, word_address, 2, &mb[kData], count);
    case kBlockRead: return read_at(*d, byte_address, 1, &mb[kData], count);
    case kBlockWrite: return write_at(*d, byte_address, 1, &mb[kData], count);
    // A quick command puts only the address byte on the bus, so its result tells whether a device
    // is there.
    case kQuickRead:
    case kQuickWrite: return {kCompleted, 1};
    // No register address is sent before this read; the byte comes from wherever the device
    // stands.
    case kReceive: return read_at(*d, nullptr, 0, &mb[kData], 1);
    case kSend: return write_at(*d, byte_address, 1, nullptr, 0);
    default: return {kBadCount, 1};
  }
}

class Mailbox final : public PortDevice {
 public:
  uint32_t read(SimState& s, uint16_t port, int) override {
    EcI2cSim& m = s.eciic;
    if (port == kIndexPort) return m.index;
    settle(m);
    // The mailbox still holds the old status during a transfer, so the running state is answered
    // here instead of being stored.
    if (m.index == kStatus && m.busy) return kRunning;
    return m.mailbox[m.index];
  }
  void write(SimState& s, uint16_t port, int, uint32_t value) override {
    EcI2cSim& m = s.eciic;
    const auto v = static_cast<uint8_t>(value);
    if (port == kIndexPort) {
      m.index = v;
      return;
    }
    // A finished transfer must post its status before the host's byte is stored; otherwise a
    // status the host has just cleared would be overwritten by the late result.
    settle(m);
    m.mailbox[m.index] = v;
  }
};

Mailbox g_mailbox;

bool has_bridge(const BoardHardware& board) { return board.main.chip == Chip::kEc; }

void init(SimState& s, const BoardHardware& board) {
  EcI2cSim& m = s.eciic;
  std::memset(&m, 0, sizeof m);
  if (!has_bridge(board)) return;
  m.present = 1;
  place_device(m.bus, kDefaultEepromAddress, DeviceKind::kEeprom);
}

void attach(const BoardHardware& board) {
  if (has_bridge(board)) map_ports(kIndexPort, kDataPort, &g_mailbox);
}

// Base 0 takes decimal, 0x hexadecimal and leading-zero octal, so "010" is 8. The minus sign is
// refused because strtoul would accept it and wrap the value.
bool byte_value(std::string_view text, uint8_t& out) {
  const std::string t(text);
  char* end = nullptr;
  const unsigned long v = std::strtoul(t.c_str(), &end, 0);
  if (t.empty() || t[0] == '-' || *end != '\0' || v > 0xFF) return false;
  out = static_cast<uint8_t>(v);
  return true;
}

bool set(SimState& s, std::string_view key, std::string_view value, std::string* error) {
  EcI2cSim& m = s.eciic;
  auto fail = [&](const char* why) {
    if (error != nullptr) *error = std::string(why) + ": " + std::string(key);
    return false;
  };
  if (!m.present) return fail("the board has no EC I2C bridge");
  constexpr std::string_view kDev = "eciic.dev";
  if (key.substr(0, kDev.size()) == kDev)
    return set_bus_property(m.bus, key.substr(kDev.size()), value, error);
  uint8_t v = 0;
  if (key == "eciic.fault.status") {
    // 0 clears; anything else must be a failure the library recognises, or it would never end.
    if (!byte_value(value, v) || (v != 0 && (v & kFailureBits) == 0))
      return fail("bad value (0 or bits 2..6)");
    // This acts from the next command on; a transfer already running keeps the result it was given
    // at its start.
    m.fault_status = v;
    return true;
  }
  if (key == "eciic.fault.hang") {
    if (!byte_value(value, v) || v > 1) return fail("bad value");
    // Unlike the injected status, this also holds up a transfer that is already running, because
    // settle tests it each time.
    m.fault_hang = v;
    return true;
  }
  return fail("unknown property");
}

std::optional<std::string> get(SimState& s, std::string_view key) {
  EcI2cSim& m = s.eciic;
  if (!m.present) return std::nullopt;
  settle(m);
  constexpr std::string_view kDev = "eciic.dev";
  if (key.substr(0, kDev.size()) == kDev) return get_bus_property(m.bus, key.substr(kDev.size()));
  if (key == "eciic.clock") return std::string(clock_name(m.mailbox[kClock]));
  if (key == "eciic.fault.status") return std::to_string(m.fault_status);
  if (key == "eciic.fault.hang") return std::to_string(m.fault_hang);
  if (key == "eciic.transfers") return std::to_string(m.transfers);
  return std::nullopt;
}

}  // namespace

void eciic_command(SimState& s, uint8_t command) {
  EcI2cSim& m = s.eciic;
  if (!m.present || command < kByteRead || command > kSend) return;
  // Without this a transfer whose time is over, but which nobody has polled, would still count as
  // busy and the new command would be dropped.
  settle(m);
  if (m.busy) return;  // the firmware takes no new transfer while one runs
  ++m.transfers;
  // An injected failure bypasses the device entirely and costs one byte time, like a missing
  // acknowledge.
  const Outcome o = m.fault_status != 0 ? Outcome{m.fault_status, 1} : transfer(m, command);
  m.result = o.status;
  m.busy = 1;
  // A byte read is three bytes on the wire (slave address, register, data), so it ends after 270
  // us at 100 kHz and 67.5 us at 400 kHz.
  m.done_at_ns = now_ns() + o.bytes * byte_time_ns(m.mailbox[kClock]);
}

const DeviceModule kEcI2cModule = {
    "eciic.",
    init,
    attach,
    set,
    get,
    "eciic.dev (read only)                                                     EC I2C addresses that answer "
    "(8-bit form)\n"
    "eciic.dev.<addr> = eeprom|regs|expander|sensor|none                       put a device on the EC's I2C "
    "bus\n"
    "eciic.dev.<addr>.<reg> = byte                                             device byte (EEPROM: offset & "
    "0xFF)\n"
    "eciic.dev.<addr>.input, .block_len, .pointer                              as for smbus.dev\n"
    "eciic.fault.status = byte                                                 every transfer fails with it "
    "(bits 2..6; 0 clears)\n"
    "eciic.fault.hang = 0|1                                                    transfers never complete\n"
    "eciic.clock, eciic.transfers (read only)                                  bus clock in kHz, transfers "
    "run",
};

}  // namespace zeb::sim
