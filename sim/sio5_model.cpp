// SPDX-License-Identifier: MIT
// The simulated type-5 Super I/O chip at 0x2E or 0x4E: locked until 0x87 0x87 and again by 0xAA;
// while locked it leaves the port to whatever else answers there (the EC's index pair on the board
// that has both). GPIO ports of logical device 6 read back their latch on output pins and the levels
// driven from outside on input pins; the watchdog of logical device 7 counts down on simulated time;
// the monitor's banks hold voltages and temperatures set in engineering units (through the board's rails
// and the chip's converter) and fan counts.
#include "sim/sio5_model.h"

#include <cmath>
#include <cstring>
#include <span>

#include "sim/sim_dynamics.h"
#include "sim/sim_text.h"
#include "sim/wiring.h"
#include "backends/sio5/sio5_chip.h"

namespace zeb::sim {
namespace {

using namespace text;

// The state moves from locked through kFirstKey to kConfigMode. kLocked must stay 0, because init
// clears the whole chip state with memset and relies on that to start locked.
constexpr uint8_t kLocked = 0, kFirstKey = 1, kConfigMode = 2;
constexpr uint16_t kMonitorBase = 0x0290;
constexpr uint16_t kFanMaxRpm[2] = {4800, 3600};
constexpr int kBanks = 8;
// Boards whose chip is strapped to 0x2E; the others answer at 0x4E.
constexpr int32_t kStrapped2E[] = {74};

bool has_chip(const BoardHardware& board) {
  return board.carries(Chip::kSio5);
}

// The chip's converter counts 8 mV; its input 3 (register 0x23) has an attenuator of its own for a 12 V
// rail, used where the board fits no divider. Temperatures and voltages sit in bank 4.
constexpr double kVoltsPerCount = 0.008;
// Without a board divider one count here is 0.008 * 4.28 = 0.03424 V, so 5 V is stored as 146 and
// the register tops out at about 8.73 V.
constexpr uint8_t kAttenuatedInput = 0x23;
constexpr double kAttenuation = 4.28;
constexpr uint8_t kTemperatureBank = 4;

// A rail on one of the chip's voltage inputs, as it is reported (channel 0 to 6), with the board's
// divider (kOhm; both 0: straight in).
struct Sio5Rail {
  uint8_t channel, reg;
  double top_kohm, bottom_kohm;
};

// Only the first rail_count entries of rails are meaningful; the rest are zero-filled. Keep the
// count in step with the list when adding a board.
struct Sio5Wiring {
  int32_t board_id;
  uint16_t monitor_base;  // where the firmware put the monitor's ports; 0: the chip's default
  Sio5Rail rails[kSio5VoltageChannels];
  int rail_count;
  uint8_t diodes[kSio5Temperatures];  // registers of the board's thermal diodes, 0 = none
  bool fans[2];
};

constexpr Sio5Wiring kBoards[] = {
    {74, 0, {{0, 0x21, 0, 0}, {1, 0x22, 0, 0}, {3, 0x23, 0, 0}, {4, 0x24, 180, 10}, {5, 0x25, 0, 0}}, 5,
     {0x74, 0x75, 0}, {true, false}},
    {88, 0x0A30, {}, 0, {0x74, 0, 0}, {true, true}},
    {100, 0x0290, {{0, 0x21, 0, 0}, {2, 0x20, 10, 10}, {3, 0x23, 20, 10}, {4, 0x24, 180, 10}}, 4,
     {0x74, 0, 0}, {true, true}},
    {118, 0, {{0, 0x21, 0, 0}, {2, 0x20, 10, 10}, {4, 0x24, 180, 10}}, 3, {0x74, 0x75, 0}, {true, true}},
};
// Used for a board that carries the chip but has no row above: one diode, no rails and no fans, so
// every voltage channel is refused.
constexpr Sio5Wiring kUnwired = {-1, 0, {}, 0, {0x74, 0, 0}, {false, false}};

const Sio5Wiring& wiring(const Sio5Sim& c) {
  for (const Sio5Wiring& w : kBoards)
    if (w.board_id == c.board_id) return w;
  return kUnwired;
}

// The span stops at rail_count, since a zero-filled entry past it would pass for channel 0 on
// register 0. Callers must expect null for a channel the board doesn't wire.
const Sio5Rail* rail_on(const Sio5Wiring& w, unsigned channel) {
  return input_on(std::span<const Sio5Rail>(w.rails, w.rail_count), channel);
}

// Volts at the rail for one count. A 180/10 divider gives 0.008 * 190 / 10 = 0.152 V, so 12 V is
// stored as 79. A fitted divider takes precedence over the chip's own attenuator on 0x23, and its
// bottom resistor must not be 0.
double volts_per_count(const Sio5Rail& r) {
  if (r.top_kohm + r.bottom_kohm > 0) return kVoltsPerCount * (r.top_kohm + r.bottom_kohm) / r.bottom_kohm;
  return r.reg == kAttenuatedInput ? kVoltsPerCount * kAttenuation : kVoltsPerCount;
}

// Registers below 0x30 are common to the chip; from 0x30 up they belong to the selected logical
// device. The select register keeps the byte as written and is reduced only on use, so 0x17
// selects device 7. The result is a live reference, which config_write stores through.
uint8_t& reg(Sio5Sim& c, uint8_t index) {
  if (index < 0x30) return c.global[index];
  return c.device[c.global[kSio5LdnSelect] % 16][index];
}

uint8_t ldn(const Sio5Sim& c) { return c.global[kSio5LdnSelect] % 16; }

// Brings the watchdog up to the present. No timer calls it here: config_read, config_write and get
// run it before they touch registers. On expiry the count and the enable bit are cleared, so the
// registers agree with a stopped watchdog.
void tick(SimState& s) {
  Sio5Sim& c = s.sio5;
  if (watchdog_tick(s, c.wdt)) {
    c.device[kSio5WdtLdn][kSio5WdtCount] = 0;
    c.device[kSio5WdtLdn][kSio5WdtMode] &= static_cast<uint8_t>(~kSio5WdtEnable);
  }
}

// The watchdog runs while enabled with a nonzero count; a write to either register restarts it.
void watchdog_write(Sio5Sim& c) {
  const uint8_t mode = c.device[kSio5WdtLdn][kSio5WdtMode];
  const uint8_t count = c.device[kSio5WdtLdn][kSio5WdtCount];
  // The unit is stored even when the watchdog stays off, because config_read divides by it. A
  // count of 5 arms 5 seconds, or 300 seconds with the minutes bit set.
  c.wdt.unit_ns = (mode & kSio5WdtMinutes) ? kMinuteNs : kSecondNs;
  if ((mode & kSio5WdtEnable) && count != 0)
    watchdog_arm(c.wdt, count * c.wdt.unit_ns);
  else
    c.wdt.armed = 0;
}

// Pin status of a GPIO port: outputs read their latch, inputs the level on the pin.
int gpio_port_of_status(uint8_t index) {
  // Each port has three registers in a row: output enable, data latch and pin status. Only the
  // third needs computing, so any other index gives -1 and is read as stored.
  for (int p = 0; p < kSio5Ports; ++p)
    if (index == kSio5PortReg[p] + 2) return p;
  return -1;
}

uint8_t config_read(SimState& s) {
  Sio5Sim& c = s.sio5;
  tick(s);
  // Indexes below 0x30 are global whichever device is selected, so they must not be taken for GPIO
  // registers.
  if (c.index >= 0x30 && ldn(c) == kSio5LdnGpio) {
    const int p = gpio_port_of_status(c.index);
    if (p >= 0) {
      const uint8_t oe = c.device[kSio5LdnGpio][kSio5PortReg[p]];
      const uint8_t data = c.device[kSio5LdnGpio][kSio5PortReg[p] + 1];
      // With oe 0x0F, latch 0x33 and outside levels 0x5A, the low half comes from the latch and
      // the high half from the pins: 0x03 | 0x50 = 0x53.
      return static_cast<uint8_t>((data & oe) | (c.port_input[p] & ~oe));
    }
  }
  // While armed, the count register shows the time left rather than the byte written. It rounds
  // up, so 4.2 seconds left reads as 5 and 0 is not shown while time remains.
  if (c.index == kSio5WdtCount && ldn(c) == kSio5WdtLdn && c.wdt.armed)
    return static_cast<uint8_t>((c.wdt.deadline_ns - watchdog_now_ns() + c.wdt.unit_ns - 1) / c.wdt.unit_ns);
  return reg(c, c.index);
}

void config_write(SimState& s, uint8_t v) {
  Sio5Sim& c = s.sio5;
  // Has to precede the store: an expiry that is already due clears the count and enable bit, and
  // would otherwise wipe out the values being written now.
  tick(s);
  reg(c, c.index) = v;
  // Checked after the store, because watchdog_write takes mode and count from the registers.
  // Rewriting the same count therefore restarts the full period.
  if (ldn(c) == kSio5WdtLdn && (c.index == kSio5WdtMode || c.index == kSio5WdtCount)) watchdog_write(c);
}

// The chip shares its configuration port with what answers there while it is locked, which stays
// when the chip is taken off the board.
bool chip_fitted(const SimState& s) { return s.faults.superio_absent == 0; }

class ConfigPorts final : public PortDevice {
 public:
  uint32_t read(SimState& s, uint16_t port, int width) override {
    Sio5Sim& c = s.sio5;
    // A locked or absent chip is transparent: the read goes to the device below, or gives 0xFF
    // when there is none.
    if (c.key_state != kConfigMode || !chip_fitted(s))
      return under_ != nullptr ? under_->read(s, port, width) : 0xFF;
    return port == c.config_port ? c.index : config_read(s);
  }
  void write(SimState& s, uint16_t port, int width, uint32_t value) override {
    Sio5Sim& c = s.sio5;
    const auto v = static_cast<uint8_t>(value);
    // An absent chip passes writes on without following the keys, so key_state keeps the value it
    // had.
    if (!chip_fitted(s)) {
      if (under_ != nullptr) under_->write(s, port, width, value);
      return;
    }
    // Once unlocked, writes no longer reach the device below. The leave key is tested before the
    // index is stored, so register 0xAA can't be selected.
    if (c.key_state == kConfigMode) {
      if (port != c.config_port)
        config_write(s, v);
      else if (v == kSio5LeaveKey)
        c.key_state = kLocked;
      else
        c.index = v;
      return;
    }
    // The device below sees the key bytes too, since the chip is still locked when they arrive.
    if (under_ != nullptr) under_->write(s, port, width, value);
    // Writes to the data port leave the key sequence as it is; only the index port advances or
    // breaks it.
    if (port != c.config_port) return;
    // 0x87 0x87 unlocks. With 0x87 0x12 0x87 the middle byte falls back to locked, so the last one
    // counts as a first key again.
    c.key_state = v != kSio5EnterKey ? kLocked : c.key_state == kFirstKey ? kConfigMode : kFirstKey;
  }
  PortDevice* under_ = nullptr;  // what answers the port while the chip is locked
};

// --- Monitor ---

void refresh_fans(Sio5Sim& c) {
  for (int n = 0; n < 2; ++n) {
    FanSim& f = c.fans[n];
    if (!f.present) continue;
    fan_advance(f, f.max_rpm * 0.6);
    // The count is inversely proportional to speed. Below 1 rpm the division is skipped and the
    // fan reads as 0xFFFF; counts above 0xFEFF become 0xFFFF as well, which keeps the value within
    // two bytes.
    const long count = f.rpm >= 1 ? std::lround(kSio5TachClock / f.rpm) : 0xFFFF;
    const long clamped = count > 0xFEFF ? 0xFFFF : count;
    for (auto& bank : c.hwm) {  // the tachometer registers answer in every bank
      bank[kSio5FanHigh[n]] = static_cast<uint8_t>(clamped >> 8);
      bank[kSio5FanLow[n]] = static_cast<uint8_t>(clamped);
    }
  }
}

// An index and data pair. Unlike ConfigPorts it has no device below to fall back on, so it reports
// a missing chip through fitted.
class MonitorPorts final : public PortDevice {
 public:
  bool fitted(const SimState& s) const override { return s.faults.superio_absent == 0; }
  uint32_t read(SimState& s, uint16_t port, int) override {
    Sio5Sim& c = s.sio5;
    if (port == c.hwm_port) return c.hwm_index;
    // The bank select register is kept outside the bank array, so it reads the same whichever bank
    // is selected.
    if (c.hwm_index == kSio5BankSelect) return c.hwm_bank;
    refresh_fans(c);
    return c.hwm[c.hwm_bank % kBanks][c.hwm_index];
  }
  void write(SimState& s, uint16_t port, int, uint32_t value) override {
    Sio5Sim& c = s.sio5;
    const auto v = static_cast<uint8_t>(value);
    if (port == c.hwm_port)
      c.hwm_index = v;
    else if (c.hwm_index == kSio5BankSelect)
      c.hwm_bank = v % kBanks;
    else
      c.hwm[c.hwm_bank % kBanks][c.hwm_index] = v;
  }
};

// Both objects work on the chip state in SimState; the only thing kept in them is the under_
// pointer, which attach sets.
ConfigPorts g_config;
MonitorPorts g_monitor;

bool set_voltage(Sio5Sim& c, unsigned ch, double volts) {
  const Sio5Rail* rail = rail_on(wiring(c), ch);
  if (rail == nullptr) return false;
  // Rounds to the nearest count and refuses what doesn't fit a byte. Through a 180/10 divider the
  // highest value is 255 * 0.152 = 38.76 V.
  const double raw = std::round(volts / volts_per_count(*rail));
  if (raw < 0 || raw > 255) return false;
  c.hwm[kSio5VoltageBank][rail->reg] = static_cast<uint8_t>(raw);
  return true;
}

void init(SimState& s, const BoardHardware& board) {
  Sio5Sim& c = s.sio5;
  // Clearing comes before the board check, so a board without the chip is left with present at 0,
  // which set and get test first.
  std::memset(&c, 0, sizeof c);
  if (!has_chip(board)) return;
  c.present = 1;
  c.board_id = board.board_id;
  c.config_port = kSio5Port4E;
  for (int32_t id : kStrapped2E)
    if (id == c.board_id) c.config_port = kSio5Port2E;
  // Needs board_id, which is set above; set_voltage looks up the same row by it.
  const Sio5Wiring& w = wiring(c);
  const uint16_t base = w.monitor_base != 0 ? w.monitor_base : kMonitorBase;
  c.global[0x20] = 0x07;  // chip identity
  c.global[0x21] = 0x23;
  for (auto& dev : c.device) dev[kSio5BaseHigh] = kSio5ChipAnswer;  // I/O bases of the chip's devices
  // Must follow the loop, which puts the common answer in every device, the monitor included. A
  // base of 0x0A30 is stored as 0x0A and 0x30.
  c.device[kSio5LdnMonitor][kSio5BaseHigh] = static_cast<uint8_t>(base >> 8);
  c.device[kSio5LdnMonitor][kSio5BaseLow] = static_cast<uint8_t>(base);
  // Worked out once here. Later writes to the base registers change what they read back but don't
  // move the monitor's ports.
  c.hwm_port = static_cast<uint16_t>(base + kSio5MonitorPortOffset);
  for (uint8_t& in : c.port_input) in = 0x5A;
  c.wdt.unit_ns = kSecondNs;
  constexpr double kNominal[kSio5VoltageChannels] = {1.05, 1.2, 3.3, 5.0, 12.0, 5.0, 3.0};
  // The result is ignored on purpose of the table: a channel without a rail on this board is
  // refused and nothing is stored for it.
  for (unsigned ch = 0; ch < kSio5VoltageChannels; ++ch) set_voltage(c, ch, kNominal[ch]);
  // Fitted diodes start at 36, 38 and 40 degrees by position; a register of 0 marks a missing one.
  for (int t = 0; t < kSio5Temperatures; ++t)
    if (w.diodes[t] != 0) c.hwm[kTemperatureBank][w.diodes[t]] = static_cast<uint8_t>(36 + 2 * t);
  for (int n = 0; n < 2; ++n)
    c.fans[n] = {static_cast<uint8_t>(w.fans[n] ? 1 : 0), kFanMaxRpm[n], kFanMaxRpm[n] * 0.6, now_ns()};
}

void attach(const BoardHardware& board) {
  if (!has_chip(board)) return;
  // The port numbers come from the state init filled in, so init has to run before attach.
  const Sio5Sim& c = block().sio5;
  // Must be taken before map_ports puts g_config on the port; afterwards the lookup could return
  // g_config itself and a locked access would call itself without end. A device that shares the
  // port has to be mapped earlier.
  g_config.under_ = port_device(c.config_port);
  map_ports(c.config_port, static_cast<uint16_t>(c.config_port + 1), &g_config);
  map_ports(c.hwm_port, static_cast<uint16_t>(c.hwm_port + 1), &g_monitor);
}

bool set(SimState& s, std::string_view key, std::string_view value, std::string* error) {
  Sio5Sim& c = s.sio5;
  auto fail = [&](const char* why) {
    if (error != nullptr) *error = std::string(why) + ": " + std::string(key);
    return false;
  };
  if (!c.present) return fail("the board has no type-5 Super I/O chip");
  std::string_view rest, sub;
  if (!starts(key, "sio5.", rest)) return fail("unknown property");
  unsigned a = 0, b = 0, v = 0;
  double d = 0;
  const Sio5Wiring& w = wiring(c);
  if (starts(rest, "ldn.", sub)) {
    // Registers below 0x30 are refused because the chip keeps them in the global set, not per
    // device.
    if (!pair(sub, a, b) || a >= 16 || b < 0x30 || b > 0xFF || !number(value, v) || v > 0xFF)
      return fail("bad value");
    // Stored directly, not through config_write, so setting a watchdog register this way doesn't
    // restart the countdown.
    c.device[a][b] = static_cast<uint8_t>(v);
  } else if (starts(rest, "hwm.", sub)) {
    if (!pair(sub, a, b) || a >= kBanks || b > 0xFF || !number(value, v) || v > 0xFF)
      return fail("bad value");
    c.hwm[a][b] = static_cast<uint8_t>(v);
  } else if (starts(rest, "gpio.port.", sub)) {
    if (!number(sub, a) || a >= kSio5Ports || !number(value, v) || v > 0xFF) return fail("bad value");
    c.port_input[a] = static_cast<uint8_t>(v);
  } else if (rest == "boot_counter") {
    if (!number(value, v)) return fail("bad value");
    c.wdt.boots = v;
  } else if (!decimal(value, d)) {
    // The branches above parse their own values; those below share d. An unknown key with a value
    // that isn't a number therefore ends here, not at the last branch.
    return fail("not a number");
  } else if (starts(rest, "temp.sys.", sub)) {
    if (!number(sub, a) || a >= kSio5Temperatures || w.diodes[a] == 0) return fail("no such sensor");
    if (d < 0 || d > 255) return fail("temperatures are 0 to 255 degrees");
    // The fraction is dropped: 45.7 is stored as 45.
    c.hwm[kTemperatureBank][w.diodes[a]] = static_cast<uint8_t>(d);
  } else if (starts(rest, "voltage.", sub)) {
    if (!number(sub, a) || !set_voltage(c, a, d)) return fail("no such voltage input, or out of its range");
  } else if (starts(rest, "fan.", sub) && sub.size() > 2 && number(sub.substr(0, 1), a) && a < 2) {
    if (!c.fans[a].present) return fail("the board has no such fan");
    if (d < 0 || d > 65535) return fail("a fan turns at 0 to 65535 rpm");
    // Advances the fan up to now with the old maximum before either value changes, so the new
    // setting doesn't apply to time already past.
    fan_advance(c.fans[a], c.fans[a].max_rpm * 0.6);
    if (sub.substr(2) == "rpm")
      c.fans[a].rpm = d;
    else if (sub.substr(2) == "max_rpm")
      c.fans[a].max_rpm = static_cast<uint16_t>(d);
    else
      return fail("unknown property");
  } else {
    return fail("unknown property");
  }
  return true;
}

std::optional<std::string> get(SimState& s, std::string_view key) {
  Sio5Sim& c = s.sio5;
  std::string_view rest, sub;
  if (!c.present || !starts(key, "sio5.", rest)) return std::nullopt;
  // Settles a due expiry first, so the watchdog properties and registers reported below are
  // current.
  tick(s);
  unsigned a = 0, b = 0;
  const Sio5Wiring& w = wiring(c);
  // Returns the stored byte, whereas config_read computes pin status and the running count. The
  // time left is available as wdt.remaining_ms.
  if (starts(rest, "ldn.", sub) && pair(sub, a, b) && a < 16 && b <= 0xFF) return hex(c.device[a][b]);
  if (starts(rest, "config.", sub) && number(sub, a) && a < 0x30) return hex(c.global[a]);
  if (starts(rest, "hwm.", sub) && pair(sub, a, b) && a < kBanks && b <= 0xFF) {
    refresh_fans(c);
    return hex(c.hwm[a][b]);
  }
  if (starts(rest, "gpio.port.", sub) && number(sub, a) && a < kSio5Ports) return hex(c.port_input[a]);
  if (rest == "port") return hex(c.config_port);
  if (rest == "config_mode") return std::to_string(c.key_state == kConfigMode ? 1 : 0);
  if (rest == "boot_counter") return std::to_string(c.wdt.boots);
  if (rest == "wdt.armed") return std::to_string(c.wdt.armed);
  if (rest == "wdt.resets") return std::to_string(c.wdt.resets);
  if (rest == "wdt.remaining_ms") return std::to_string(watchdog_left_ms(c.wdt));
  if (starts(rest, "temp.sys.", sub) && number(sub, a) && a < kSio5Temperatures && w.diodes[a] != 0)
    return fixed(c.hwm[kTemperatureBank][w.diodes[a]]);
  if (starts(rest, "voltage.", sub) && number(sub, a)) {
    // Converts the stored count back, so rounding shows: 12 V set through a 180/10 divider comes
    // back as 79 * 0.152 = 12.008 V.
    if (const Sio5Rail* rail = rail_on(w, a))
      return fixed(c.hwm[kSio5VoltageBank][rail->reg] * volts_per_count(*rail));
  }
  if (starts(rest, "fan.", sub) && sub.size() > 2 && number(sub.substr(0, 1), a) && a < 2 &&
      c.fans[a].present) {
    fan_advance(c.fans[a], c.fans[a].max_rpm * 0.6);
    if (sub.substr(2) == "rpm") return std::to_string(std::lround(c.fans[a].rpm));
    if (sub.substr(2) == "max_rpm") return std::to_string(c.fans[a].max_rpm);
  }
  return std::nullopt;
}

}  // namespace

const DeviceModule kSio5Module = {
    "sio5.",
    init,
    attach,
    set,
    get,
    "sio5.ldn.<device>.<reg> = byte, sio5.config.<reg> (read only)            type-5 Super I/O configuration "
    "registers\n"
    "sio5.hwm.<bank>.<reg> = byte                                              monitor register\n"
    "sio5.gpio.port.<0..8> = mask                                              levels driven on the pins of "
    "a "
    "GPIO port\n"
    "sio5.port, sio5.config_mode (read only)                                   configuration port; 1 while "
    "unlocked\n"
    "sio5.boot_counter = n; sio5.wdt.armed, .remaining_ms, .resets (read only) the chip watchdog; running "
    "out "
    "resets the board\n"
    "sio5.temp.sys.<0..2> = degrees C                                          system temperatures (the "
    "CPU's "
    "comes from cpu.temperature)\n"
    "sio5.voltage.<0..6> = volts                                               voltage inputs as the library "
    "reports them\n"
    "sio5.fan.<0|1>.rpm, sio5.fan.<0|1>.max_rpm = rpm                          fan speed now",
};

}  // namespace zeb::sim
