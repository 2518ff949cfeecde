// SPDX-License-Identifier: MIT
// The simulated type-2 Super I/O chip: locked until the four-byte key and locked again by the lock
// bit, as the hardware is; logical devices; simple-I/O data ports whose output pins read their latch
// and whose input pins read the levels driven from outside; a watchdog counting down on simulated
// time; and the environment controller, whose readings are set in engineering units through the
// board's rails and dividers and the chip's ADC, and whose fan 1 follows its duty.
#include "sim/sio2_model.h"

#include <cmath>
#include <cstring>

#include "sim/sim_dynamics.h"
#include "sim/sim_text.h"
#include "sim/sio2_boards.h"
#include "backends/sio2/sio2_chip.h"

namespace zeb::sim {
namespace {

using namespace text;

// key_state counts the key bytes matched so far: 0 to 3 also name the next byte expected, and 4
// means the whole key has arrived and the chip is unlocked.
constexpr uint8_t kConfigMode = 4;
constexpr uint16_t kGpioBase = 0x0A00;
constexpr uint16_t kMonitorBase = 0x0290;
constexpr uint16_t kFanMaxRpm[2] = {4800, 3600};

bool has_chip(const BoardHardware& board) {
  return board.carries(Chip::kSio2);
}
int32_t variant_of(const BoardHardware& board) {
  return board.variant_of(Chip::kSio2);
}

const Sio2Wiring& wiring(const Sio2Sim& c) { return sio2_wiring_of(c.board_id); }

// The chip's ADC: variants 1 and 2 reach 3.072 V in 12 mV steps, the others 4.096 V in 16 mV steps. The
// 3.3 V sense input counts the range in 255 steps; the battery input halves the cell internally.
constexpr uint8_t k3v3Sense = 0x22;
constexpr uint8_t kBatterySense = 0x28;

// Volts at the rail, not at the pin, for one ADC count. For the 12 V rail on variant 1, 0.012 *
// 59.9 / 10 gives 0.07188 V, so 12 V is stored as 167. A straight rail has both resistors 0 and
// takes the pin value, which also avoids dividing by zero. set_voltage divides by this and get
// multiplies by it, so both must keep using the same scale.
double volts_per_count(const Sio2Sim& c, const Sio2Rail& rail) {
  const bool low_range = c.variant == 1 || c.variant == 2;
  const double step = low_range ? 0.012 : 0.016;
  const double full_scale = low_range ? 3.072 : 4.096;
  const double at_pin = rail.reg == k3v3Sense ? full_scale / 255 : rail.reg == kBatterySense ? 2 * step : step;
  const double divided = rail.top_kohm + rail.bottom_kohm;
  return divided > 0 ? at_pin * divided / rail.bottom_kohm : at_pin;
}

// --- Configuration space ---

uint8_t& reg(Sio2Sim& c, uint8_t index) {
  // Indexes below 0x30 are shared by all logical devices; the rest go to the bank of the selected
  // device. The modulo keeps any selector byte inside the 16 banks, so 0x17 lands in bank 7.
  if (index < 0x30) return c.global[index];
  return c.device[c.global[kSio2LdnSelect] % 16][index];
}

// The count index is special only while the watchdog's device is selected; in another device the
// same index is plain storage.
bool watchdog_register(const Sio2Sim& c) {
  return c.index == kSio2WdtCount && c.global[kSio2LdnSelect] == kSio2WdtLdn;
}

// Runs before configuration accesses and property reads, so an expiry that has come due is settled
// first. Clearing the stored count makes a later read give 0 instead of the value last programmed.
void tick(SimState& s) {
  Sio2Sim& c = s.sio2;
  if (watchdog_tick(s, c.wdt)) c.device[kSio2WdtLdn][kSio2WdtCount] = 0;
}

uint8_t config_read(SimState& s) {
  Sio2Sim& c = s.sio2;
  tick(s);
  // While armed, the register shows the time left rather than the stored byte, rounded up to whole
  // units: 2.5 s left reads 3 in seconds mode, and 61 s left reads 2 in minutes mode. The unit is
  // the one saved when the count was written.
  if (watchdog_register(c) && c.wdt.armed)
    return static_cast<uint8_t>((c.wdt.deadline_ns - watchdog_now_ns() + c.wdt.unit_ns - 1) / c.wdt.unit_ns);
  return reg(c, c.index);
}

void config_write(SimState& s, uint8_t v) {
  Sio2Sim& c = s.sio2;
  // Must come before the new count is stored, or a late rewrite would replace the deadline of a
  // watchdog that had already run out.
  tick(s);
  // Returning before the store also drops the other bits of this byte. With key_state at 0, the
  // full key is needed again.
  if (c.index == kSio2LockReg && (v & kSio2LockBit)) {
    c.key_state = 0;  // the chip locks; the bit itself does not stay set
    return;
  }
  reg(c, c.index) = v;
  if (!watchdog_register(c)) return;
  // The unit is sampled only when the count is written, so software has to set the control
  // register first. A count of 5 arms 5 seconds or 5 minutes depending on that bit, and a count of
  // 0 disarms.
  const bool seconds = (c.device[kSio2WdtLdn][kSio2WdtControl] & kSio2WdtSeconds) != 0;
  c.wdt.unit_ns = seconds ? kSecondNs : kMinuteNs;
  if (v == 0)
    c.wdt.armed = 0;
  else
    watchdog_arm(c.wdt, v * c.wdt.unit_ns);
}

// One index port and one data port. While locked, both read 0xFF and the index port takes key
// bytes instead of an index.
class ConfigPorts final : public PortDevice {
 public:
  bool fitted(const SimState& s) const override { return s.faults.superio_absent == 0; }
  uint32_t read(SimState& s, uint16_t port, int) override {
    Sio2Sim& c = s.sio2;
    if (c.key_state != kConfigMode) return 0xFF;
    return port == kSio2IndexPort ? c.index : config_read(s);
  }
  void write(SimState& s, uint16_t port, int, uint32_t value) override {
    Sio2Sim& c = s.sio2;
    const auto v = static_cast<uint8_t>(value);
    if (c.key_state == kConfigMode) {
      port == kSio2IndexPort ? void(c.index = v) : config_write(s, v);
      return;
    }
    // A data-port write while locked is ignored and leaves a partly entered key as it was.
    if (port != kSio2IndexPort) return;
    // A wrong byte restarts the sequence, but if it equals the first key byte it already counts as
    // the start of a new attempt, giving state 1 instead of 0. The unlocked case has returned
    // above, so the state used as an index stays within the four key bytes.
    c.key_state = v == kSio2Key[c.key_state] ? c.key_state + 1 : (v == kSio2Key[0] ? 1 : 0);
  }
};

// --- Simple-I/O ports: outputs read their latch, inputs the level on the pin ---

uint8_t outputs_of(const Sio2Sim& c, int port) { return c.device[kSio2LdnGpio][sio2_select_reg(port + 1)]; }

class GpioPorts final : public PortDevice {
 public:
  bool fitted(const SimState& s) const override { return s.faults.superio_absent == 0; }
  uint32_t read(SimState& s, uint16_t port, int) override {
    const Sio2Sim& c = s.sio2;
    // attach maps exactly kSio2Ports addresses from gpio_base, which keeps this offset inside the
    // latch and input arrays.
    const int p = port - c.gpio_base;
    const uint8_t out = outputs_of(c, p);
    // Mixed bit by bit: with output mask 0xF0, latch 0xC3 and input 0x5A the port reads 0xCA.
    return static_cast<uint8_t>((c.port_latch[p] & out) | (c.port_input[p] & ~out));
  }
  void write(SimState& s, uint16_t port, int, uint32_t value) override {
    Sio2Sim& c = s.sio2;
    // All eight bits are latched, including those of input pins; such a bit shows up once its pin
    // is switched to output.
    c.port_latch[port - c.gpio_base] = static_cast<uint8_t>(value);
  }
};

// --- Environment controller ---

double fan_target(const Sio2Sim& c, int n) {
  const FanSim& f = c.fans[n];
  // Only fan 1 can follow a duty: 128 with a maximum of 3600 aims at about 1807 rpm. Otherwise a
  // fan aims at 60 percent of its maximum, 2880 rpm for a maximum of 4800.
  const bool manual = n == 1 && (c.hwm[kSio2FanControl] & kSio2Fan1Manual) != 0;
  return manual ? f.max_rpm * c.hwm[kSio2Fan1Duty] / 255.0 : f.max_rpm * 0.6;
}

// Brings the fan speeds up to the present and rewrites their count registers, so it has to run
// before those registers are read. Registers of a fan that is not present are left alone.
void refresh_tachometers(Sio2Sim& c) {
  for (int n = 0; n < 2; ++n) {
    FanSim& f = c.fans[n];
    if (!f.present) continue;
    fan_advance(f, fan_target(c, n));
    // The count is inverse to speed, so twice the rpm gives half the count. Below 1 rpm the
    // division is skipped and the count is 0xFFFF.
    const long count = f.rpm >= 1 ? std::lround(kSio2TachClock / (2 * f.rpm)) : 0xFFFF;
    // Counts above 0xFEFF saturate, so a high byte of 0xFF appears only together with a low byte
    // of 0xFF.
    const long clamped = count > 0xFEFF ? 0xFFFF : count;
    c.hwm[kSio2FanCountMsb[n]] = static_cast<uint8_t>(clamped >> 8);
    c.hwm[kSio2FanCountLsb[n]] = static_cast<uint8_t>(clamped);
  }
}

class MonitorPorts final : public PortDevice {
 public:
  bool fitted(const SimState& s) const override { return s.faults.superio_absent == 0; }
  uint32_t read(SimState& s, uint16_t port, int) override {
    Sio2Sim& c = s.sio2;
    if (port == c.hwm_base + kSio2MonitorAddressOffset) return c.hwm_index;
    refresh_tachometers(c);
    return c.hwm[c.hwm_index];
  }
  void write(SimState& s, uint16_t port, int, uint32_t value) override {
    Sio2Sim& c = s.sio2;
    if (port == c.hwm_base + kSio2MonitorAddressOffset) {
      c.hwm_index = static_cast<uint8_t>(value);
      return;
    }
    // The write may change the duty or the manual bit, which fan_target reads from the registers.
    // Advancing after the store would apply the new target to time that passed under the old one.
    for (int n = 0; n < 2; ++n)
      if (c.fans[n].present) fan_advance(c.fans[n], fan_target(c, n));  // old setting until now
    c.hwm[c.hwm_index] = static_cast<uint8_t>(value);
  }
};

// These objects hold no state of their own; everything is in SimState. They have static lifetime
// because attach hands out their addresses.
ConfigPorts g_config;
GpioPorts g_gpio;
MonitorPorts g_monitor;

// Rounds to the nearest count, so a value may read back slightly different: 5 V through 15.5k/10k
// on variant 1 becomes 163 counts, or 4.988 V. Returns false and changes nothing when the channel
// is unwired or the count does not fit a byte.
bool set_voltage(Sio2Sim& c, unsigned ch, double volts) {
  const Sio2Rail* rail = sio2_rail(wiring(c), ch);
  if (rail == nullptr) return false;
  const double raw = std::round(volts / volts_per_count(c, *rail));
  if (raw < 0 || raw > 255) return false;
  c.hwm[rail->reg] = static_cast<uint8_t>(raw);
  return true;
}

void init(SimState& s, const BoardHardware& board) {
  Sio2Sim& c = s.sio2;
  // Cleared before the chip check, so on a board without the chip present stays 0 and both set and
  // get refuse.
  std::memset(&c, 0, sizeof c);
  if (!has_chip(board)) return;
  c.present = 1;
  c.variant = static_cast<uint8_t>(variant_of(board));
  c.board_id = board.board_id;
  c.global[0x20] = 0x87;  // chip id
  c.global[0x21] = 0x83;
  // The handlers and attach use these two fields; the base registers filled below show the same
  // addresses to software that looks them up.
  c.gpio_base = kGpioBase;
  c.hwm_base = kMonitorBase;
  c.device[kSio2LdnGpio][kSio2GpioBaseHigh] = kGpioBase >> 8;
  c.device[kSio2LdnGpio][kSio2GpioBaseLow] = kGpioBase & 0xFF;
  c.device[kSio2LdnMonitor][kSio2MonitorBaseHigh] = kMonitorBase >> 8;
  c.device[kSio2LdnMonitor][kSio2MonitorBaseLow] = kMonitorBase & 0xFF;
  for (uint8_t& in : c.port_input) in = 0x5A;
  c.wdt.unit_ns = kSecondNs;
  const Sio2Wiring& w = wiring(c);
  constexpr double kNominal[kSio2VoltageChannels] = {1.05, 1.2, 3.3, 5.0, 12.0, 5.0, 3.0};
  // Needs variant and board_id set above, since they choose the scale and the wiring. The result
  // is ignored on purpose: channels without a rail are refused and their registers stay 0.
  for (unsigned ch = 0; ch < kSio2VoltageChannels; ++ch) set_voltage(c, ch, kNominal[ch]);
  for (int t = 0; t < kSio2Temperatures; ++t)
    if (w.system_sensors[t] != kSio2NoTemp) c.hwm[w.system_sensors[t]] = static_cast<uint8_t>(35 + 3 * t);
  c.hwm[kSio2CpuTempReg] = 42;
  for (int n = 0; n < 2; ++n) {
    // The maximum has to be in place before fan_target is called. As the control register is still
    // 0, both fans start already settled at 60 percent, 2880 and 2160 rpm.
    c.fans[n] = {static_cast<uint8_t>(w.fans[n] ? 1 : 0), kFanMaxRpm[n], 0, now_ns()};
    c.fans[n].rpm = fan_target(c, n);
  }
}

// Reads the port bases that init stored, so init has to run first.
void attach(const BoardHardware& board) {
  if (!has_chip(board)) return;
  const Sio2Sim& c = block().sio2;
  map_ports(kSio2IndexPort, kSio2DataPort, &g_config);
  map_ports(c.gpio_base, static_cast<uint16_t>(c.gpio_base + kSio2Ports - 1), &g_gpio);
  const auto address = static_cast<uint16_t>(c.hwm_base + kSio2MonitorAddressOffset);
  map_ports(address, static_cast<uint16_t>(address + 1), &g_monitor);
}

// --- Properties ---

bool set(SimState& s, std::string_view key, std::string_view value, std::string* error) {
  // Properties taking whole numbers are matched first, then the value is parsed once as a decimal
  // for all the rest. Checks come before the stores, so a rejected value leaves the registers
  // unchanged.
  Sio2Sim& c = s.sio2;
  auto fail = [&](const char* why) {
    if (error != nullptr) *error = std::string(why) + ": " + std::string(key);
    return false;
  };
  if (!c.present) return fail("the board has no type-2 Super I/O chip");
  std::string_view rest, sub;
  if (!starts(key, "sio2.", rest)) return fail("unknown property");
  unsigned a = 0, b = 0, v = 0;
  double d = 0;
  const Sio2Wiring& w = wiring(c);
  if (starts(rest, "ldn.", sub)) {
    if (!pair(sub, a, b) || a >= 16 || b < 0x30 || b > 0xFF || !number(value, v) || v > 0xFF)
      return fail("bad value");
    // Stored directly, without config_write, so setting the watchdog count this way does not arm
    // the watchdog. Indexes below 0x30 are refused because they are not per device.
    c.device[a][b] = static_cast<uint8_t>(v);
  } else if (starts(rest, "hwm.", sub)) {
    if (!number(sub, a) || a > 0xFF || !number(value, v) || v > 0xFF) return fail("bad value");
    // For a fan that is present, a tachometer count set here lasts only until the next
    // refresh_tachometers.
    c.hwm[a] = static_cast<uint8_t>(v);
  } else if (starts(rest, "gpio.port.", sub)) {
    if (!number(sub, a) || a >= kSio2Ports || !number(value, v) || v > 0xFF) return fail("bad value");
    c.port_input[a] = static_cast<uint8_t>(v);
  } else if (rest == "boot_counter") {
    if (!number(value, v)) return fail("bad value");
    c.wdt.boots = v;
  } else if (!decimal(value, d)) {
    // The failed parse is a branch of its own, so an unknown name with a non-numeric value also
    // ends here.
    return fail("not a number");
  } else if (rest == "temp.cpu") {
    if (d < 0 || d > 255) return fail("temperatures are 0 to 255 degrees");
    // The fraction is cut off, not rounded: 42.9 is stored as 42.
    c.hwm[kSio2CpuTempReg] = static_cast<uint8_t>(d);
  } else if (starts(rest, "temp.sys.", sub)) {
    if (!number(sub, a) || a >= kSio2Temperatures || w.system_sensors[a] == kSio2NoTemp)
      return fail("no such sensor");
    if (d < 0 || d > 255) return fail("temperatures are 0 to 255 degrees");
    c.hwm[w.system_sensors[a]] = static_cast<uint8_t>(d);
  } else if (starts(rest, "voltage.", sub)) {
    if (!number(sub, a) || !set_voltage(c, a, d)) return fail("no such voltage input, or out of its range");
  } else if (starts(rest, "fan.", sub)) {
    const size_t dot = sub.find('.');
    if (dot == std::string_view::npos || !number(sub.substr(0, dot), a) || a > 1 || !c.fans[a].present)
      return fail("the board has no such fan");
    if (d < 0 || d > 65535) return fail("a fan turns at 0 to 65535 rpm");
    // Accounts for the time up to now under the old speed and maximum before either changes. An
    // rpm set here is a starting point, from which later advances move toward fan_target.
    fan_advance(c.fans[a], fan_target(c, static_cast<int>(a)));
    if (sub.substr(dot + 1) == "rpm")
      c.fans[a].rpm = d;
    else if (sub.substr(dot + 1) == "max_rpm")
      c.fans[a].max_rpm = static_cast<uint16_t>(d);
    else
      return fail("unknown property");
  } else {
    return fail("unknown property");
  }
  return true;
}

std::optional<std::string> get(SimState& s, std::string_view key) {
  Sio2Sim& c = s.sio2;
  std::string_view rest, sub;
  if (!c.present || !starts(key, "sio2.", rest)) return std::nullopt;
  // Lets the watchdog properties below reflect an expiry even if no port has been accessed since.
  tick(s);
  unsigned a = 0, b = 0;
  const Sio2Wiring& w = wiring(c);
  if (starts(rest, "ldn.", sub) && pair(sub, a, b) && a < 16 && b <= 0xFF) return hex(c.device[a][b]);
  if (starts(rest, "config.", sub) && number(sub, a) && a < 0x30) return hex(c.global[a]);
  if (starts(rest, "hwm.", sub) && number(sub, a) && a <= 0xFF) {
    refresh_tachometers(c);
    return hex(c.hwm[a]);
  }
  if (starts(rest, "gpio.port.", sub) && number(sub, a) && a < kSio2Ports) return hex(c.port_input[a]);
  if (starts(rest, "gpio.latch.", sub) && number(sub, a) && a < kSio2Ports) return hex(c.port_latch[a]);
  if (rest == "config_mode") return std::to_string(c.key_state == kConfigMode ? 1 : 0);
  if (rest == "boot_counter") return std::to_string(c.wdt.boots);
  if (rest == "wdt.armed") return std::to_string(c.wdt.armed);
  if (rest == "wdt.resets") return std::to_string(c.wdt.resets);
  if (rest == "wdt.remaining_ms") return std::to_string(watchdog_left_ms(c.wdt));
  if (rest == "temp.cpu") return fixed(c.hwm[kSio2CpuTempReg]);
  if (starts(rest, "temp.sys.", sub) && number(sub, a) && a < kSio2Temperatures &&
      w.system_sensors[a] != kSio2NoTemp)
    return fixed(c.hwm[w.system_sensors[a]]);
  if (starts(rest, "voltage.", sub) && number(sub, a)) {
    // The reverse of set_voltage. An unwired channel falls through to the empty result at the end.
    if (const Sio2Rail* rail = sio2_rail(w, a)) return fixed(c.hwm[rail->reg] * volts_per_count(c, *rail));
  }
  if (starts(rest, "fan.", sub) && sub.size() > 2 && number(sub.substr(0, 1), a) && a < 2 &&
      c.fans[a].present) {
    // Speeds are only computed on demand, so the fan is advanced to the present before it is
    // reported.
    fan_advance(c.fans[a], fan_target(c, static_cast<int>(a)));
    if (sub.substr(2) == "rpm") return std::to_string(std::lround(c.fans[a].rpm));
    if (sub.substr(2) == "max_rpm") return std::to_string(c.fans[a].max_rpm);
  }
  return std::nullopt;
}

}  // namespace

// The prefix here must match the one set and get strip from the key, and the help text has to be
// kept in step with the names they accept.
const DeviceModule kSio2Module = {
    "sio2.",
    init,
    attach,
    set,
    get,
    "sio2.config.<reg> (read only), sio2.ldn.<device>.<reg> = byte            type-2 Super I/O configuration "
    "registers\n"
    "sio2.hwm.<reg> = byte                                                     environment-controller "
    "register\n"
    "sio2.gpio.port.<0..7> = mask                                              levels driven on the pins of "
    "a "
    "simple-I/O port; sio2.gpio.latch.<0..7> its output latch (read only)\n"
    "sio2.config_mode (read only)                                              1 while unlocked\n"
    "sio2.boot_counter = n; sio2.wdt.armed, .remaining_ms, .resets (read only) the chip watchdog; running "
    "out "
    "resets the board\n"
    "sio2.temp.cpu, sio2.temp.sys.<0..2> = degrees C                          temperatures the controller "
    "reports\n"
    "sio2.voltage.<0..6> = volts                                               voltage inputs as the library "
    "reports them\n"
    "sio2.fan.<0|1>.rpm, sio2.fan.<0|1>.max_rpm = rpm                          speed now; fan 1 approaches "
    "its "
    "duty's speed",
};

}  // namespace zeb::sim
