// SPDX-License-Identifier: MIT
// The simulated embedded controller: the ACPI-style command interface with real IBF/OBF timing, the
// RAM windows, the internal registers behind the Super I/O index pair, and firmware behaviour —
// version bytes, boot counter, GPIO inputs, and a watchdog that resets the board when it runs out.
#include "sim/ec_model.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "sim/ec_boards.h"
#include "sim/ec_features_model.h"
#include "sim/ec_i2c_model.h"
#include "sim/ec_sensor_model.h"
#include "sim/sim_control.h"

namespace zeb::sim {
namespace {

constexpr uint16_t kData = 0x62;
constexpr uint16_t kCommand = 0x66;
constexpr int64_t kBusyNs = 20'000;       // the firmware takes a byte off the input buffer in 20 us
constexpr int64_t kResultNs = 40'000;     // and answers a read 40 us after its address
constexpr uint16_t kRamInside = 0x300;    // where the RAM appears among the internal registers

// The host's ways in: RAM windows of the first and the second EC, and the Super I/O index pairs that reach
// their internal registers.
constexpr uint16_t kWindow = 0xE300;
constexpr uint16_t kSecondWindow = 0x6300;
constexpr uint16_t kIndexPair = 0x4E;
constexpr uint16_t kSecondIndexPair = 0x2E;

// Marks a GPIO set without a data or direction register in the board's table.
constexpr uint8_t kNoRegister = 0xFF;

// Firmware RAM layout.
constexpr uint8_t kWdtControl = 0x06;
constexpr uint8_t kWdtMinutes = 0x07;
constexpr uint8_t kWdtSeconds = 0x08;
constexpr uint8_t kRevision = 0x0D;
constexpr uint8_t kBootCounter = 0x48;  // 32 bits, little-endian

// kIdle is 0, so the memset in init_firmware leaves the command interface idle.
enum CmdState : uint8_t { kIdle, kReadAddress, kWriteAddress, kWriteData };

// Builds the value from the highest byte down; 42 is stored as 2A 00 00 00. The counter lives only
// in RAM, so a host that writes these bytes changes it.
uint32_t boot_counter(const EcSim& ec) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | ec.ram[kBootCounter + i];
  return v;
}

void set_boot_counter(EcSim& ec, uint32_t v) {
  for (int i = 0; i < 4; ++i) ec.ram[kBootCounter + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A watchdog that ran out resets the board: the boot counter counts the new boot.
void tick(EcSim& ec) {
  // The watchdog has no timer: expiry is noticed at the next RAM access or property read. Because
  // it disarms itself here, one expiry counts one reset however late it is noticed.
  if (!ec.wdt_armed || watchdog_now_ns() < ec.wdt_deadline_ns) return;
  ec.wdt_armed = 0;
  ec.ram[kWdtControl] = 0;
  // The reset happened at the deadline, not at the possibly much later moment when this call
  // notices it.
  ec.last_reset_ns = ec.wdt_deadline_ns;
  ++ec.resets;
  set_boot_counter(ec, boot_counter(ec) + 1);
}

// Runs when the control byte is written and takes the count from RAM at that moment, so the host
// must write the count first; a later change to it has no effect until control is written again.
// Control 1 counts seconds and 3 minutes: control 3 with a minutes byte of 2 gives 120 s. Other
// values disarm.
void arm_watchdog(EcSim& ec) {
  const uint8_t control = ec.ram[kWdtControl];
  if (control == 1 || control == 3) {
    const int64_t unit_ns = control == 3 ? 60'000'000'000LL : 1'000'000'000LL;
    const uint8_t count = ec.ram[control == 3 ? kWdtMinutes : kWdtSeconds];
    // A count of 0 leaves the watchdog disarmed instead of resetting the board at once.
    ec.wdt_armed = count != 0;
    ec.wdt_deadline_ns = watchdog_now_ns() + count * unit_ns;
  } else {
    ec.wdt_armed = 0;
  }
}

// GPIO: an input pin (direction bit 1) reads the level driven on it, an output pin its latch.
uint8_t gpio_view(const EcSim& ec, uint8_t offset, uint8_t latch) {
  // Mixes the two sources bit by bit. With direction 0x0F, latch 0xC3 and driven levels 0x5A, the
  // upper half comes from the latch and the lower from the pins: 0xCA.
  for (int set = 0; set < 8; ++set) {
    // A set without a data register holds 0xFF here, so the second test keeps an ordinary read of
    // RAM offset 0xFF from matching it.
    if (ec.gpio_data_reg[set] != offset || offset == kNoRegister) continue;
    const uint8_t dir_reg = ec.gpio_dir_reg[set];
    // Without a direction register all pins of the set count as outputs, and the read returns the
    // latch.
    const uint8_t inputs = dir_reg == kNoRegister ? 0 : ec.ram[dir_reg];
    return static_cast<uint8_t>((latch & ~inputs) | (ec.input_levels[set] & inputs));
  }
  return latch;
}

// Shared by the command interface, the RAM windows and the index pairs, so all paths see the same
// effects. The three calls bring the RAM up to the present time and must come before the byte is
// fetched.
uint8_t ram_read(SimState& s, int index, uint8_t offset) {
  EcSim& ec = s.ec[index];
  tick(ec);
  features_before_ram_read(ec);
  sensors_before_ram_read(ec, offset);
  uint8_t v = gpio_view(ec, offset, ec.ram[offset]);
  // The fault changes only the value returned, not the stored count. Each read of either byte uses
  // up one of the n faulty reads; a negative setting is not decremented and so lasts.
  if ((offset == kWdtMinutes || offset == kWdtSeconds) && ec.fault_wdt_readback != 0) {
    if (ec.fault_wdt_readback > 0) --ec.fault_wdt_readback;
    v = static_cast<uint8_t>(v + 1);
  }
  return v;
}

void ram_write(SimState& s, int index, uint8_t offset, uint8_t v) {
  EcSim& ec = s.ec[index];
  // An expired watchdog has to be counted before the new byte lands, or a write to the control
  // byte could re-arm or disarm it and lose the reset.
  tick(ec);
  sensors_advance(ec);  // the fans ran on their old setting until now
  // The byte must be stored before the handlers below run, since arm_watchdog reads its control
  // value from RAM. For a GPIO data register this sets the latch, even on input pins.
  ec.ram[offset] = v;
  if (offset == kWdtControl) arm_watchdog(ec);
  sensors_after_ram_write(ec, offset, v);
  features_after_ram_write(ec, offset, v);
}

// Indirect GPIO pins: a data register reads the driven level for the bits of input pins.
// The RAM shows among the internal registers, except where the board keeps a sensor register there.
bool shows_ram(const EcSim& ec, uint16_t address) {
  // The window covers 0x300 to 0x3FF, and the low address byte is the RAM offset: 0x347 shows
  // offset 0x47. Claimed addresses keep their own byte in the internal array.
  return address >= kRamInside && address < kRamInside + 0x100 && !sensors_claim_internal(ec, address);
}

uint8_t internal_read(SimState& s, int index, uint16_t address) {
  if (shows_ram(s.ec[index], address)) return ram_read(s, index, address & 0xFF);
  EcSim& ec = s.ec[index];
  uint8_t v = ec.internal[address];
  // Several pins can share one data register, so the loop goes on after a match and replaces one
  // pin's bits at a time. Pin p takes bit p of the first set's levels; with the initial 0x5A, pins
  // 1, 3, 4 and 6 read high.
  for (int p = 0; p < 8; ++p) {
    if (ec.pin_mask[p] == 0 || ec.pin_data[p] != address) continue;
    // Bit 7 of the pin's control register makes it an input; an output pin keeps the stored bit.
    const bool input = (ec.internal[ec.pin_ctrl[p]] & 0x80) != 0;
    const uint8_t mask = ec.pin_mask[p];
    if (input) v = static_cast<uint8_t>(((ec.input_levels[0] >> p) & 1) ? (v | mask) : (v & ~mask));
  }
  return v;
}

void internal_write(SimState& s, int index, uint16_t address, uint8_t v) {
  if (shows_ram(s.ec[index], address)) return ram_write(s, index, address & 0xFF, v);
  s.ec[index].internal[address] = v;
}

// Nothing is switched by a timer: the bits follow from comparing the clock with the times
// command_write stored. Bit 1 is IBF, bit 0 is OBF.
uint8_t status(const EcSim& ec) {
  const int64_t now = now_ns();
  uint8_t st = 0;
  if (ec.fault_ibf_stuck || now < ec.ibf_until_ns) st |= 0x02;
  if (ec.out_pending && !ec.fault_obf_never && now >= ec.obf_at_ns) st |= 0x01;
  return st;
}

// A read is command 0x80 and then the address; a write is 0x81, the address and then the data.
// Only the first EC has this interface.
void command_write(SimState& s, uint16_t port, uint8_t v) {
  EcSim& ec = s.ec[0];
  // Every byte marks the input buffer full for 20 us, even one that is then ignored. A byte
  // arriving while it is still full is processed all the same.
  ec.ibf_until_ns = now_ns() + kBusyNs;
  if (port == kCommand) {
    eciic_command(s, v);
    // A new command drops a half-finished sequence, and any command other than 0x80 and 0x81, the
    // I2C ones included, leaves the state idle.
    ec.cmd_state = v == 0x80 ? kReadAddress : v == 0x81 ? kWriteAddress : kIdle;
    return;
  }
  switch (ec.cmd_state) {
    case kReadAddress:
      // The RAM is sampled when the address arrives; OBF rises 40 us later, and changes in between
      // do not show in the answer.
      ec.out_data = ram_read(s, 0, v);
      ec.out_pending = 1;
      ec.obf_at_ns = now_ns() + kResultNs;
      ec.cmd_state = kIdle;
      break;
    case kWriteAddress:
      ec.cmd_address = v;
      ec.cmd_state = kWriteData;
      break;
    case kWriteData:
      ram_write(s, 0, ec.cmd_address, v);
      ec.cmd_state = kIdle;
      break;
    default:
      break;
  }
}

class CommandInterface final : public PortDevice {
 public:
  uint32_t read(SimState& s, uint16_t port, int) override {
    EcSim& ec = s.ec[0];
    if (port == kCommand) return status(ec);
    // Taking the byte lowers OBF. A read before the answer is due also drops the pending flag, so
    // OBF does not rise for that answer.
    ec.out_pending = 0;
    return ec.out_data;
  }
  void write(SimState& s, uint16_t port, int, uint32_t v) override { command_write(s, port, static_cast<uint8_t>(v)); }
};

class RamWindow final : public PortDevice {
 public:
  explicit RamWindow(int index) : index_(index) {}
  // Both windows start at a multiple of 0x100, so the low port byte is the RAM offset: port 0xE347
  // reads offset 0x47.
  uint32_t read(SimState& s, uint16_t port, int) override { return ram_read(s, index_, port & 0xFF); }
  void write(SimState& s, uint16_t port, int, uint32_t v) override {
    ram_write(s, index_, port & 0xFF, static_cast<uint8_t>(v));
  }

 private:
  int index_;
};

// The Super I/O index/data pair that reaches the EC's second-level registers.
class IndexPair final : public PortDevice {
 public:
  // Two levels of indexing: Super I/O register 0x2E selects a second-level register and 0x2F
  // accesses it. There 0x10 and 0x11 hold the low and high address bytes and 0x12 is the data. The
  // address does not advance by itself, so a host sets it for each byte it wants.
  IndexPair(int index, uint16_t base) : index_(index), base_(base) {}
  uint32_t read(SimState& s, uint16_t port, int) override {
    EcSim& ec = s.ec[index_];
    if (port == base_) return ec.sio_index;
    if (ec.sio_index == 0x2E) return ec.l2_index;
    if (ec.sio_index != 0x2F) return 0xFF;
    switch (ec.l2_index) {
      case 0x10: return ec.addr_low;
      case 0x11: return ec.addr_high;
      case 0x12: return internal_read(s, index_, static_cast<uint16_t>(ec.addr_high << 8 | ec.addr_low));
      default: return 0xFF;
    }
  }
  void write(SimState& s, uint16_t port, int, uint32_t value) override {
    EcSim& ec = s.ec[index_];
    const auto v = static_cast<uint8_t>(value);
    if (port == base_) {
      ec.sio_index = v;
    } else if (ec.sio_index == 0x2E) {
      ec.l2_index = v;
    } else if (ec.sio_index == 0x2F) {
      if (ec.l2_index == 0x10) ec.addr_low = v;
      else if (ec.l2_index == 0x11) ec.addr_high = v;
      else if (ec.l2_index == 0x12) internal_write(s, index_, static_cast<uint16_t>(ec.addr_high << 8 | ec.addr_low), v);
    }
  }

 private:
  int index_;
  uint16_t base_;
};

CommandInterface g_command;
RamWindow g_window0(0);
RamWindow g_window1(1);
IndexPair g_pair0(0, kIndexPair);
IndexPair g_pair1(1, kSecondIndexPair);

bool has_ec(const BoardHardware& board) { return board.main.chip == Chip::kEc; }
// A second EC counts only on a board whose main chip is an EC.
bool has_second_ec(const BoardHardware& board) { return has_ec(board) && board.companion.chip == Chip::kSecondEc; }

// Firmware that answers like a board fresh from the factory: version R01.E02 of 08/16/2024, a few
// dozen boots, platform version 1.2, GPIO pins as inputs with a recognisable input pattern.
void init_firmware(EcSim& ec, const EcFirmware& fw, int32_t board_id) {
  // Clears the whole EC, sensors and faults included, so this must run before sensors_init and
  // features_init put their values in.
  std::memset(&ec, 0, sizeof ec);
  ec.present = 1;
  ec.ram[0x1D] = 0x01;
  ec.ram[0x1E] = 0x02;
  ec.ram[0x2D] = 0x24;
  ec.ram[0x2E] = 0x08;
  ec.ram[0x2F] = 0x16;
  ec.ram[0x47] = 0x01;
  ec.ram[0x46] = 0x02;
  ec.ram[kRevision] = board_id == 65 ? 2 : 0;
  set_boot_counter(ec, 42);
  for (int set = 0; set < 8; ++set) {
    ec.gpio_dir_reg[set] = fw.sets[set].direction;
    ec.gpio_data_reg[set] = fw.sets[set].data;
    // All ones make every pin of the set an input, so its data register reads the 0x5A pattern set
    // below until the host changes the direction.
    if (fw.sets[set].direction != kNoRegister) ec.ram[fw.sets[set].direction] = 0xFF;
    ec.input_levels[set] = 0x5A;
  }
  for (int p = 0; p < fw.pin_count; ++p) {
    ec.pin_ctrl[p] = fw.pins[p].control;
    ec.pin_data[p] = fw.pins[p].data;
    ec.pin_mask[p] = fw.pins[p].mask;
    ec.internal[ec.pin_ctrl[p]] = 0x80;
  }
}

void init(SimState& s, const BoardHardware& board) {
  const int32_t id = board.board_id;
  for (int index = 0; index < 2; ++index) {
    if (!(index == 0 ? has_ec(board) : has_second_ec(board))) continue;
    init_firmware(s.ec[index], ec_firmware(id, index), id);
    sensors_init(s.ec[index], id, index);
    features_init(s.ec[index], board, index);
  }
}

void attach(const BoardHardware& board) {
  if (!has_ec(board)) return;
  // Mapped one by one, because the ports between 0x62 and 0x66 do not belong to this interface.
  map_ports(kData, kData, &g_command);
  map_ports(kCommand, kCommand, &g_command);
  map_ports(kWindow, kWindow + 0xFF, &g_window0);
  map_ports(kIndexPair, kIndexPair + 1, &g_pair0);
  if (has_second_ec(board)) {
    map_ports(kSecondWindow, kSecondWindow + 0xFF, &g_window1);
    map_ports(kSecondIndexPair, kSecondIndexPair + 1, &g_pair1);
  }
}

template <class T>
bool number(std::string_view text, T& out) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  // The whole text must be used up, so "12x" fails. A leading minus passes only for signed types,
  // which the -1 of fault.wdt_readback needs; a leading zero stays decimal, so "010" is 10.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

std::string hex(unsigned v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%02X", v);
  return buf;
}

// "ec.<rest>" or "ec2.<rest>" -> EC index and rest.
bool split(std::string_view key, int& index, std::string_view& rest) {
  // The dot is part of the comparison, so keys of the I2C module, which begin with "eciic.", match
  // neither form.
  if (key.substr(0, 3) == "ec.") index = 0, rest = key.substr(3);
  else if (key.substr(0, 4) == "ec2.") index = 1, rest = key.substr(4);
  else return false;
  return true;
}

bool set(SimState& s, std::string_view key, std::string_view value, std::string* error) {
  int index = 0;
  std::string_view rest;
  auto fail = [&](const char* why) {
    if (error != nullptr) *error = std::string(why) + ": " + std::string(key);
    return false;
  };
  if (!split(key, index, rest)) return fail("unknown property");
  EcSim& ec = s.ec[index];
  if (!ec.present) return fail("the board has no such EC");
  if (sensors_owns(rest)) {
    std::string why;
    // On failure the reason from the sensor model is passed through fail, which appends the full
    // key.
    return sensors_set(ec, rest, value, &why) || fail(why.c_str());
  }
  if (features_own(rest)) {
    std::string why;
    return features_set(ec, rest, value, &why) || fail(why.c_str());
  }
  sensors_advance(ec);  // a poke may change what the fans follow
  unsigned v = 0;
  int32_t count = 0;
  unsigned at = 0;
  if (rest.substr(0, 4) == "ram.") {
    if (!number(rest.substr(4), at) || at > 0xFF || !number(value, v) || v > 0xFF) return fail("bad value");
    // Stores the byte directly, without the effects of a host write: setting offset 0x06 this way
    // does not arm the watchdog.
    ec.ram[at] = static_cast<uint8_t>(v);
  } else if (rest.substr(0, 4) == "reg.") {
    if (!number(rest.substr(4), at) || at > 0xFFFF || !number(value, v) || v > 0xFF) return fail("bad value");
    // Goes to the internal array itself, not through internal_write, so it does not reach the RAM
    // shown at 0x300 to 0x3FF.
    ec.internal[at] = static_cast<uint8_t>(v);
  } else if (rest.substr(0, 11) == "gpio.input.") {
    if (!number(rest.substr(11), at) || at < 1 || at > 8 || !number(value, v) || v > 0xFF) return fail("bad value");
    // Sets are numbered 1 to 8 in the properties and 0 to 7 in the array.
    ec.input_levels[at - 1] = static_cast<uint8_t>(v);
  } else if (rest == "boot_counter") {
    if (!number(value, v)) return fail("bad value");
    set_boot_counter(ec, v);
  } else if (rest == "fault.ibf_stuck" || rest == "fault.obf_never") {
    if (!number(value, v) || v > 1) return fail("bad value");
    (rest == "fault.ibf_stuck" ? ec.fault_ibf_stuck : ec.fault_obf_never) = static_cast<uint8_t>(v);
  } else if (rest == "fault.wdt_readback") {
    if (!number(value, count) || count < -1) return fail("bad value");
    ec.fault_wdt_readback = count;
  } else {
    return fail("unknown property");
  }
  return true;
}

std::optional<std::string> get(SimState& s, std::string_view key) {
  int index = 0;
  std::string_view rest;
  if (!split(key, index, rest) || !s.ec[index].present) return std::nullopt;
  EcSim& ec = s.ec[index];
  // Lets an expired watchdog take effect first, so the boot counter, reset count and armed flag
  // agree with the present time.
  tick(ec);
  if (sensors_owns(rest)) return sensors_get(ec, rest);
  if (features_own(rest)) return features_get(ec, rest);
  unsigned at = 0;
  // Returns the stored byte: for a GPIO data register that is the latch, not the pin levels a host
  // read would mix in.
  if (rest.substr(0, 4) == "ram." && number(rest.substr(4), at) && at <= 0xFF) return hex(ec.ram[at]);
  if (rest.substr(0, 4) == "reg." && number(rest.substr(4), at) && at <= 0xFFFF) return hex(ec.internal[at]);
  if (rest.substr(0, 11) == "gpio.input." && number(rest.substr(11), at) && at >= 1 && at <= 8)
    return hex(ec.input_levels[at - 1]);
  if (rest == "boot_counter") return std::to_string(boot_counter(ec));
  if (rest == "wdt.armed") return std::to_string(ec.wdt_armed);
  if (rest == "wdt.resets") return std::to_string(ec.resets);
  // An expired watchdog was already disarmed by tick above and gives 0; the division drops any
  // part of a millisecond.
  if (rest == "wdt.remaining_ms")
    return std::to_string(ec.wdt_armed ? (ec.wdt_deadline_ns - watchdog_now_ns()) / 1'000'000 : 0);
  if (rest == "fault.ibf_stuck") return std::to_string(ec.fault_ibf_stuck);
  if (rest == "fault.obf_never") return std::to_string(ec.fault_obf_never);
  if (rest == "fault.wdt_readback") return std::to_string(ec.fault_wdt_readback);
  return std::nullopt;
}

}  // namespace

// Covers a restart of the whole board, whereas tick counts a boot only on the EC whose watchdog
// ran out.
void count_boot(SimState& s) {
  for (EcSim& ec : s.ec)
    if (ec.present) set_boot_counter(ec, boot_counter(ec) + 1);
}

const DeviceModule kEcModule = {
    "ec",
    init,
    attach,
    set,
    get,
    "ec.ram.<offset> = byte                                                    EC RAM (ec2.* for the second EC)\n"
    "ec.reg.<address> = byte                                                   EC-internal register\n"
    "ec.gpio.input.<set> = mask                                                levels driven on input pins of a set\n"
    "ec.boot_counter = n                                                       boots counted by the EC\n"
    "ec.wdt.armed, ec.wdt.remaining_ms, ec.wdt.resets (read only)              the EC watchdog; a reset counts a boot\n"
    "ec.fault.ibf_stuck = 0|1, ec.fault.obf_never = 0|1                        command-interface handshake faults\n"
    "ec.fault.wdt_readback = n                                                 watchdog count reads back wrong n times (-1 for ever)\n"
    "ec.temp.cpu, ec.temp.<0|1|6> = degrees C                                  temperatures the EC reports (0: thermistor on indirect boards)\n"
    "ec.voltage.<0..17> = volts                                                voltage inputs as the library reports them\n"
    "ec.current.<0..5> = amperes                                               current inputs\n"
    "ec.fan.<0|1|3>.rpm = rpm                                                  speed now; it approaches the duty's (manual) or the\n"
    "                                                                          smart-fan points' speed at the CPU temperature (auto)\n"
    "ec.fan.<0|1|3>.max_rpm = rpm                                              speed at 100 % duty (0: a stalled fan)\n"
    "ec.button = byte                                                          the front-panel button byte (EC RAM 0x47)\n"
    "ec.lanbypass.armed, .remaining_ms, .events (read only)                    LAN-bypass watchdog; running out counts an event\n"
    "ec.battery.charge = percent, ec.battery.draw_ma = mA                      smart battery the EC mirrors; discharges on sim time",
};

}  // namespace zeb::sim
