// SPDX-License-Identifier: MIT
// The simulated type-1 Super I/O chip: locked until the two-byte key and locked again by 0xAA, as the
// hardware is; logical devices with their activation and GPIO registers; GPIO groups whose input pins
// read the levels driven from outside; a watchdog counting down on simulated time that resets the
// board when it runs out; the backlight controller's pulse pins; and the hardware monitor at the base
// of logical device 0x0B, whose readings are set in engineering units through the library's own
// scaling and whose fans follow their duty or the chip's curve.
#include "sim/sio1_model.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "sim/ec_model.h"
#include "sim/sim_control.h"
#include "sim/sio1_boards.h"
#include "backends/sio1/sio1_chip.h"

namespace zeb::sim {
namespace {

// Keeps the chip's whole state in SimState::sio1 and brings it up to date lazily, when a port
// access or property call needs it, instead of running a timer. init fills that state and attach
// then maps the two port pairs found in it, so init has to come first. Port traffic passes through
// the key state and index registers, while set and get reach the same registers by name without
// unlocking the chip. Fan speeds are integrated from their last update, so code that changes a
// duty, curve or temperature calls advance_fans before the change.
constexpr uint8_t kLocked = 0;
constexpr uint8_t kFirstKey = 1;
constexpr uint8_t kConfigMode = 2;
// Marks a register the fan does not have; fan_duty and power_on_sensors test mode_reg against it
// before using the other control registers.
constexpr uint8_t kNoRegister = 0xFF;
constexpr uint16_t kChipMonitorBase = 0x0290;
constexpr int64_t kSecondNs = 1'000'000'000LL;
constexpr int64_t kMinuteNs = 60 * kSecondNs;
// In each 1.5 s a fan closes about 63 % of the gap to its target speed.
constexpr double kFanTimeConstantS = 1.5;
constexpr uint16_t kCpuFanMaxRpm = 4800;
constexpr uint16_t kSystemFanMaxRpm = 3600;
constexpr uint8_t kBacklightStep = 10;
constexpr uint8_t kBacklightMax = 100;
// Power-on divisor selection: 4 (bits 10) on fans 0 to 2, so that speeds from about 1300 rpm count.
constexpr uint8_t kDivisorBits47 = 0xA0;
constexpr uint8_t kDivisorBits4B = 0x80;

// Rebuilt from the two ids on each call, because the state block holds no pointers to board
// tables; variant and board_id must be set beforehand.
Sio1Hardware wiring(const Sio1Sim& c) { return sio1_hardware(c.variant, c.board_id); }

bool is_type1(const BoardHardware& board) { return board.main.chip == Chip::kSio1; }

// --- Configuration space ---

uint8_t& reg(Sio1Sim& c, uint8_t index) {
  if (index < 0x30) return c.global[index];
  // The modulo keeps whatever byte was written to the device select inside the array: 0x1B selects
  // device 0x0B.
  return c.device[c.global[kSio1LdnSelect] % kSio1SimDevices][index];
}

const Sio1GpioGroup* group_at(const Sio1Sim& c, uint8_t ldn, uint8_t data_reg, int* number) {
  for (int g = 0; g < kSio1Groups; ++g) {
    const Sio1GpioGroup& grp = kSio1GpioGroups[c.variant][g];
    // Logical device 0 marks a group this variant lacks, so an empty table entry must not match.
    // On success the group's index goes to number; otherwise number is left alone.
    if (grp.ldn == ldn && grp.ldn != 0 && grp.data_reg == data_reg) {
      *number = g;
      return &grp;
    }
  }
  return nullptr;
}

void tick_watchdog(SimState& s) {
  Sio1Sim& c = s.sio1;
  // Expiry is noticed only when something calls this, so it runs ahead of configuration accesses
  // and property reads. Disarming first makes one expiry count as one reset, however often it is
  // polled afterwards.
  if (!c.wdt_armed || watchdog_now_ns() < c.wdt_deadline_ns) return;
  c.wdt_armed = 0;
  c.device[c.wdt_ldn][c.wdt_count_reg] = 0;
  // The reset is dated to the deadline, not to the possibly much later access that discovered it.
  c.last_reset_ns = c.wdt_deadline_ns;
  ++c.resets;
  ++c.boots;
  count_boot(s);  // any EC on the board restarts with it
}

void arm_watchdog(Sio1Sim& c, uint8_t count) {
  // The unit is sampled when the count is written, so changing the mode register later does not
  // alter a running countdown. A count of 5 runs 300 s with the minute bit set and 5 s without; a
  // count of 0 disarms.
  c.wdt_unit_ns = (c.device[c.wdt_ldn][c.wdt_mode_reg] & c.wdt_minute_mask) != 0 ? kMinuteNs : kSecondNs;
  c.wdt_armed = count != 0;
  c.wdt_deadline_ns = watchdog_now_ns() + count * c.wdt_unit_ns;
}

uint8_t watchdog_count(const Sio1Sim& c) {
  if (!c.wdt_armed) return 0;
  const int64_t left = c.wdt_deadline_ns - watchdog_now_ns();
  // Rounds up, so a part of a unit still shows as one: 4.2 s left reads 5, and an armed watchdog
  // does not read 0 before its deadline. Callers tick first, which keeps the remaining time
  // positive here.
  return static_cast<uint8_t>((left + c.wdt_unit_ns - 1) / c.wdt_unit_ns);
}

// A rising edge on the up or down line, with the line driven, steps the panel's backlight.
void backlight_lines(SimState& s, uint8_t before, uint8_t after) {
  Sio1Sim& c = s.sio1;
  // A set direction bit means input, so the complement gives the driven lines.
  const uint8_t driven = static_cast<uint8_t>(~c.device[c.blc_ldn][c.blc_dir_reg]);
  // Writing the same high level again gives no edge and no step; the line has to go low first.
  const uint8_t rising = static_cast<uint8_t>(after & ~before & driven);
  uint8_t& level = s.backlight.level;
  if (rising & c.blc_up_mask) {
    // Computed in int and then limited, so the level cannot wrap: 95 goes to 100. The step counter
    // still advances when the level is already at its limit.
    level = static_cast<uint8_t>(std::min<int>(level + kBacklightStep, kBacklightMax));
    ++c.blc_steps_up;
  }
  if (rising & c.blc_down_mask) {
    level = static_cast<uint8_t>(std::max<int>(level - kBacklightStep, 0));
    ++c.blc_steps_down;
  }
}

uint8_t config_read(SimState& s) {
  Sio1Sim& c = s.sio1;
  tick_watchdog(s);
  const uint8_t ldn = c.global[kSio1LdnSelect] % kSio1SimDevices;
  // The count register shows the time left instead of the byte last stored in it.
  if (c.index >= 0x30 && ldn == c.wdt_ldn && c.index == c.wdt_count_reg) return watchdog_count(c);
  const uint8_t v = reg(c, c.index);
  int g = 0;
  const Sio1GpioGroup* grp = c.index >= 0x30 ? group_at(c, ldn, c.index, &g) : nullptr;
  if (grp == nullptr) return v;
  // Input pins read the level on the pin, through the group's inversion; outputs read their latch.
  const uint8_t inputs = c.device[ldn][grp->dir_reg];
  const uint8_t level = static_cast<uint8_t>(c.group_input[g] ^ c.device[ldn][grp->inv_reg]);
  // Direction bits choose the source of each bit. With latch 0x03, direction 0xF0, pin levels 0x5A
  // and inversion 0x0F, the level becomes 0x55 and the read gives 0x03 | 0x50 = 0x53.
  return static_cast<uint8_t>((v & ~inputs) | (level & inputs));
}

void config_write(SimState& s, uint8_t v) {
  Sio1Sim& c = s.sio1;
  tick_watchdog(s);
  const uint8_t ldn = c.global[kSio1LdnSelect] % kSio1SimDevices;
  uint8_t& r = reg(c, c.index);
  // r refers to the stored register, so the old value has to be copied before the write for the
  // backlight edge detection to have something to compare.
  const uint8_t before = r;
  r = v;
  if (c.index < 0x30) return;
  // Runs after the store, and each write to the count register restarts the countdown from now,
  // even with the same value.
  if (ldn == c.wdt_ldn && c.index == c.wdt_count_reg) arm_watchdog(c, v);
  if (c.blc_present && ldn == c.blc_ldn && c.index == c.blc_data_reg) backlight_lines(s, before, v);
}

class ConfigPorts final : public PortDevice {
 public:
  bool fitted(const SimState& s) const override { return s.faults.superio_absent == 0; }
  uint32_t read(SimState& s, uint16_t port, int) override {
    Sio1Sim& c = s.sio1;
    if (c.key_state != kConfigMode) return 0xFF;  // the chip does not answer while locked
    return port == c.config_port ? c.index : config_read(s);
  }
  void write(SimState& s, uint16_t port, int, uint32_t value) override {
    Sio1Sim& c = s.sio1;
    const auto v = static_cast<uint8_t>(value);
    if (port != c.config_port) {
      // A data write while locked is dropped and does not disturb a key sequence in progress.
      if (c.key_state == kConfigMode) config_write(s, v);
      return;
    }
    if (c.key_state == kConfigMode) {
      // The leave key is taken as a command, so its value cannot be selected as a register index.
      // The previous index survives locking.
      if (v == kSio1LeaveKey)
        c.key_state = kLocked;
      else
        c.index = v;
      return;
    }
    // The two key bytes must follow each other on the index port: any other byte in between
    // returns the chip to locked, and the sequence starts over.
    c.key_state = v != kSio1EnterKey ? kLocked : c.key_state == kFirstKey ? kConfigMode : kFirstKey;
  }
};

// --- Hardware monitor ---

// Duty the fan runs at, 0..1: its manual duty, or the curve at the CPU temperature.
double fan_duty(const Sio1Sim& c, const Sio1FanSim& f) {
  const auto& bank1 = c.hwm[kSio1ControlBank];
  // A fan the chip does not control has duty register 0 and runs at full speed.
  if (f.mode_reg == kNoRegister) return f.duty_reg != 0 ? bank1[f.duty_reg] / 255.0 : 1.0;
  const uint8_t nibble = bank1[f.mode_reg] >> 4;
  // The mode is in the upper four bits; any value other than the curve's is treated as manual
  // duty.
  if (nibble != kSio1NibbleCurve) return bank1[f.duty_reg] / 255.0;
  const double t = c.hwm[c.cpu_temp_bank][c.cpu_temp_reg];
  const uint8_t* tp = &bank1[f.temp_point];
  const uint8_t* dp = &bank1[f.duty_point];
  // Below the first point the fan holds that point's duty and does not stop.
  if (t <= tp[0]) return dp[0] / 255.0;
  for (int i = 1; i < kSio1CurvePoints; ++i) {
    if (t > tp[i]) continue;
    const double span = tp[i] - tp[i - 1];
    const double along = span > 0 ? (t - tp[i - 1]) / span : 1.0;
    // Linear between neighbouring points. With the power-on curve at 40 degrees, the points 30
    // (duty 64) and 43 (duty 124) give 64 + 60 * 10 / 13, about 110 of 255, or 43 %.
    return (dp[i - 1] + (dp[i] - dp[i - 1]) * along) / 255.0;
  }
  return dp[kSio1CurvePoints - 1] / 255.0;
}

double target_rpm(const Sio1Sim& c, const Sio1FanSim& f) { return f.max_rpm * fan_duty(c, f); }

void advance_fans(Sio1Sim& c) {
  const int64_t now = now_ns();
  for (Sio1FanSim& f : c.fans) {
    if (!f.readable) continue;
    const double dt = static_cast<double>(now - f.updated_ns) / kSecondNs;
    const double target = target_rpm(c, f);
    // The exact solution for a constant target, so the result does not depend on how often this is
    // called. From standstill towards 2880 rpm, a fan reaches about 1820 rpm after 1.5 s. It holds
    // only if the target did not change within the interval, hence the calls ahead of each change.
    if (dt > 0) f.rpm = target + (f.rpm - target) * std::exp(-dt / kFanTimeConstantS);
    f.updated_ns = now;
  }
}

// The tachometer registers show the speed now. Lower fans win where two fans share registers.
void refresh_tachometers(Sio1Sim& c) {
  advance_fans(c);
  // Runs downwards so that the lower fan writes last: on the newer chip fans 2 and 4 both use 0x24
  // and 0x25, and fan 2's count stays.
  for (int n = kSio1SimFans - 1; n >= 0; --n) {
    const Sio1FanSim& f = c.fans[n];
    if (!f.readable) continue;
    auto& bank = c.hwm[f.bank];
    if (f.count_13bit) {
      // The count is a period, so it falls as speed rises; a standing fan reads the largest count,
      // which also avoids dividing by zero.
      const double count = f.rpm > 0 ? kSio1TachClock / f.rpm : kSio1Count13Max;
      const auto v = static_cast<int32_t>(std::lround(std::fmin(std::fmax(count, 1.0), kSio1Count13Max)));
      // The high register takes the upper eight bits and the low one the last five: a count of
      // 1000 is stored as 31 and 8, since 31 * 32 + 8 = 1000.
      bank[f.count_reg] = static_cast<uint8_t>(v >> 5);
      bank[f.count_low_reg] = static_cast<uint8_t>(v & 0x1F);
    } else {
      // The divisor's exponent has its low two bits in one register and its third in another,
      // whose shift brings that bit to position 2. Fan 0 at power-on finds 0xA0 in 0x47, and 0xA0
      // >> 6 is 2, so the divisor is 1 << 2 = 4.
      const int exponent = ((bank[f.div2_reg] >> f.div2_shift) & 4) | ((bank[f.div_reg] >> f.div_shift) & 3);
      const double count = f.rpm > 0 ? kSio1TachClock / (f.rpm * (1 << exponent)) : kSio1CountStopped;
      bank[f.count_reg] =
          static_cast<uint8_t>(std::lround(std::fmin(std::fmax(count, 1.0), kSio1CountStopped)));
    }
  }
}

class MonitorPorts final : public PortDevice {
 public:
  bool fitted(const SimState& s) const override { return s.faults.superio_absent == 0; }
  uint32_t read(SimState& s, uint16_t port, int) override {
    Sio1Sim& c = s.sio1;
    if (port == c.hwm_port) return c.hwm_index;
    // The bank select answers in every bank, ahead of the banked registers.
    if (c.hwm_index == kSio1BankSelect) return c.hwm_bank;
    refresh_tachometers(c);
    return c.hwm[c.hwm_bank % kSio1SimBanks][c.hwm_index];
  }
  void write(SimState& s, uint16_t port, int, uint32_t value) override {
    Sio1Sim& c = s.sio1;
    const auto v = static_cast<uint8_t>(value);
    if (port == c.hwm_port) {
      c.hwm_index = v;
    } else if (c.hwm_index == kSio1BankSelect) {
      // Stored already reduced, so the register write below can index the banks directly.
      c.hwm_bank = v % kSio1SimBanks;
    } else {
      advance_fans(c);  // the fans ran on their old setting until now
      c.hwm[c.hwm_bank][c.hwm_index] = v;
    }
  }
};

// Neither object holds data of its own; they work on the state passed to each call.
ConfigPorts g_config;
MonitorPorts g_monitor;

// --- Sensors in engineering units, through the board's rails and the chip's converter ---

// Volts per register count of a voltage channel, and where it lives; false for a channel without one.
bool voltage_input(const Sio1Hardware& h, int ch, uint8_t* bank, uint8_t* r, double* per_count) {
  // Callers cast an unsigned number to int, so a huge channel can arrive here negative. The
  // outputs are written only on success.
  if (ch < 0 || ch >= kSio1VoltageInputs || h.voltages[ch].per_count <= 0) return false;
  *bank = h.voltages[ch].bank;
  *r = h.voltages[ch].reg;
  *per_count = h.voltages[ch].per_count;
  return true;
}

// Translates the board's tachometer table into the simulated fans. It clears each fan's speed, so
// power_on_sensors must follow to set the starting speeds.
void set_fan_wiring(Sio1Sim& c, const Sio1Hardware& h) {
  for (int n = 0; n < kSio1SimFans; ++n) {
    const Sio1Tach& w = h.fans[n];
    Sio1FanSim& f = c.fans[n];
    const bool high_fan = n >= kSio1FansControlledBefore5;
    f = {};
    // The higher-numbered fans need variant 5 even when the board wires them.
    f.readable = w.wired && (!high_fan || c.variant == 5);
    f.bank = 0;
    f.count_reg = w.count_reg;
    f.count_low_reg = w.count_low_reg;
    // The higher fans use the 13-bit format on either chip generation, as they have no divisor
    // registers.
    f.count_13bit = h.count_13bit || high_fan;
    f.div_reg = w.div_reg;
    f.div_shift = w.div_shift;
    f.div2_reg = w.div2_reg;
    f.div2_shift = w.div2_shift;
    const bool controlled = h.runs_fans && (!high_fan || c.variant == 5);
    // Register 0 here together with kNoRegister in mode_reg makes fan_duty return full speed.
    f.duty_reg = controlled ? w.duty_reg : 0;
    f.mode_reg = controlled ? kSio1FanControl[n].mode_reg : kNoRegister;
    f.temp_point = controlled ? kSio1FanControl[n].temp_reg : kNoRegister;
    f.duty_point = controlled ? kSio1FanControl[n].duty_reg : kNoRegister;
    f.max_rpm = n == 0 ? kCpuFanMaxRpm : kSystemFanMaxRpm;
    f.updated_ns = now_ns();
  }
}

// Power-on values: a board at rest at 40 degrees, supplies at their nominal values, fans in manual
// mode at 60 % duty with a ramp of 30..70 degrees ready in the curve registers.
void power_on_sensors(Sio1Sim& c, const Sio1Hardware& h) {
  c.cpu_temp_bank = h.cpu_temp_bank;
  c.cpu_temp_reg = h.cpu_temp_reg;
  c.hwm[h.cpu_temp_bank][h.cpu_temp_reg] = 40;
  c.hwm[h.sys_temp_bank][h.sys_temp_reg] = 35;
  c.hwm[0][0x47] = kDivisorBits47;
  c.hwm[0][0x4B] = kDivisorBits4B;
  constexpr double kNominal[kSio1VoltageInputs] = {1.05, 1.2, 3.3, 5.0, 12.0, 24.0, 3.0, 0, 5.0, 3.3, 3.3};
  for (int ch = 0; ch < kSio1VoltageInputs; ++ch) {
    uint8_t bank = 0, r = 0;
    double per_count = 0;
    if (!voltage_input(h, ch, &bank, &r, &per_count)) continue;
    // The register holds counts, not volts: 12 V behind 110k/10k is worth 0.008 * 12 = 0.096 V a
    // count and stores 125. A nominal value beyond the register's range is pinned at 255 instead
    // of wrapping.
    c.hwm[bank][r] = static_cast<uint8_t>(std::lround(std::fmin(kNominal[ch] / per_count, 255.0)));
  }
  for (Sio1FanSim& f : c.fans) {
    if (f.mode_reg == kNoRegister) continue;
    auto& bank1 = c.hwm[kSio1ControlBank];
    bank1[f.duty_reg] = 153;  // 60 %
    for (int i = 0; i < kSio1CurvePoints; ++i) {
      bank1[f.temp_point + i] = static_cast<uint8_t>(30 + 13 * i);
      // The duties rise by 60 from 64; the extra 11 lifts the point i = 3, at 69 degrees, from 244
      // to exactly 255.
      bank1[f.duty_point + i] = static_cast<uint8_t>(64 + 60 * i + (i == 3 ? 11 : 0));
    }
  }
  // Comes last because the target depends on the registers set above. Fans start at their settled
  // speed, 4800 * 153 / 255 = 2880 rpm for a controlled fan 0, instead of spinning up.
  for (Sio1FanSim& f : c.fans) f.rpm = target_rpm(c, f);
}

void init(SimState& s, const BoardHardware& board) {
  Sio1Sim& c = s.sio1;
  // Cleared before the type check, so a board without this chip is left with present at 0, which
  // makes set and get refuse.
  std::memset(&c, 0, sizeof c);
  if (!is_type1(board)) return;
  c.present = 1;
  // The variant indexes the GPIO group table, so it is kept within that table's range.
  c.variant = static_cast<uint8_t>(board.main.variant % kSio1Variants);
  c.board_id = board.board_id;
  const Sio1Hardware h = wiring(c);
  c.config_port = h.at_4e ? kSio1Port4E : kSio1Port2E;
  c.global[0x20] = 0x87;  // chip id
  c.global[0x21] = 0x28;
  std::memcpy(c.pin_code, h.pin_code, sizeof c.pin_code);
  for (int g = 0; g < kSio1Groups; ++g) {
    const Sio1GpioGroup& grp = kSio1GpioGroups[c.variant][g];
    if (grp.ldn != 0) c.device[grp.ldn][grp.dir_reg] = 0xFF;  // every pin an input after power-on
    c.group_input[g] = 0x5A;
  }
  c.wdt_ldn = kSio1LdnWatchdog;
  c.wdt_mode_reg = h.wdt_mode_reg;
  c.wdt_count_reg = h.wdt_count_reg;
  c.wdt_minute_mask = h.wdt_minute_mask;
  c.wdt_unit_ns = kSecondNs;
  if (h.backlight.fitted) {
    const Sio1Backlight& b = h.backlight;
    c.blc_present = 1;
    c.blc_ldn = b.ldn;
    c.blc_dir_reg = b.dir_reg;
    c.blc_data_reg = b.data_reg;
    c.blc_up_mask = b.up_mask;
    c.blc_down_mask = b.down_mask;
    // The lines start as inputs, so data writes step nothing until the host turns them into
    // outputs.
    c.device[b.ldn][b.dir_reg] = 0xFF;
  }
  const uint16_t base = kChipMonitorBase;
  c.device[kSio1LdnMonitor][kSio1BaseHigh] = static_cast<uint8_t>(base >> 8);
  c.device[kSio1LdnMonitor][kSio1BaseLow] = static_cast<uint8_t>(base);
  // The decoded port is fixed here: later writes to the base registers are stored but do not move
  // the monitor.
  c.hwm_port = static_cast<uint16_t>(base + kSio1MonitorPortOffset);
  set_fan_wiring(c, h);
  power_on_sensors(c, h);
}

void attach(const BoardHardware& board) {
  if (!is_type1(board)) return;
  // Reads the ports that init chose from the state block; each mapping covers an index port and
  // the data port after it.
  const Sio1Sim& c = block().sio1;
  map_ports(c.config_port, static_cast<uint16_t>(c.config_port + 1), &g_config);
  map_ports(c.hwm_port, static_cast<uint16_t>(c.hwm_port + 1), &g_monitor);
}

// --- Properties ---

template <class T>
bool number(std::string_view text, T& out) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

bool decimal(std::string_view text, double& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // A NaN would pass the range checks in set_sensor, since every comparison with it is false; it
  // has to be stopped here.
  return !text.empty() && ec == std::errc() && end == text.data() + text.size() && std::isfinite(out);
}

std::string hex(unsigned v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%02X", v);
  return buf;
}

std::string fixed(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  return buf;
}

// "<a>.<b>" -> a and b as numbers.
bool pair(std::string_view text, unsigned& a, unsigned& b) {
  const size_t dot = text.find('.');
  return dot != std::string_view::npos && number(text.substr(0, dot), a) && number(text.substr(dot + 1), b);
}

bool starts(std::string_view key, std::string_view prefix, std::string_view& rest) {
  if (key.substr(0, prefix.size()) != prefix) return false;
  rest = key.substr(prefix.size());
  return true;
}

// Levels driven on the pins of a board's GPIO set, spread over the groups its pins are wired to.
void drive_set(Sio1Sim& c, unsigned set, uint8_t mask) {
  for (unsigned p = 0; p < 8; ++p) {
    const uint8_t code = c.pin_code[(set == 1 ? 0 : 8) + p];
    // Codes are group << 4 | bit with groups 0 to 7, so 0x80 and above, such as the unwired 0xF0,
    // would index past group_input. With set 1 on 0x10 to 0x17, mask 0x05 raises bits 0 and 2 of
    // group 1 and lowers its other bits.
    if (code >= 0x80) continue;
    const auto bit = static_cast<uint8_t>(1u << (code & 0x07));
    uint8_t& in = c.group_input[code >> 4];
    in = (mask >> p) & 1 ? (in | bit) : (in & ~bit);
  }
}

uint8_t set_levels(const Sio1Sim& c, unsigned set) {
  uint8_t out = 0;
  for (unsigned p = 0; p < 8; ++p) {
    const uint8_t code = c.pin_code[(set == 1 ? 0 : 8) + p];
    // Reports the driven levels as they are, without the chip's inversion or direction; an unwired
    // pin reads 0.
    if (code < 0x80 && (c.group_input[code >> 4] >> (code & 0x07)) & 1) out |= static_cast<uint8_t>(1u << p);
  }
  return out;
}

bool set_sensor(Sio1Sim& c, std::string_view rest, std::string_view value, std::string* why) {
  const Sio1Hardware h = wiring(c);
  double v = 0;
  // The value is parsed before the name is looked at, so text that is no number is reported as
  // such even for an unknown property.
  if (!decimal(value, v)) return *why = "not a number", false;
  std::string_view sub;
  if (rest == "temp.cpu" || rest == "temp.sys") {
    if (v < 0 || v > 255) return *why = "temperatures are 0 to 255 degrees", false;
    const bool cpu = rest == "temp.cpu";
    advance_fans(c);  // the curve followed the old temperature until now
    c.hwm[cpu ? h.cpu_temp_bank : h.sys_temp_bank][cpu ? h.cpu_temp_reg : h.sys_temp_reg] =
        static_cast<uint8_t>(std::floor(v));
    if (cpu && h.cpu_temp_half_reg != 0) {
      uint8_t& half = c.hwm[h.cpu_temp_bank][h.cpu_temp_half_reg];
      // The fraction survives only as a half-degree bit on the older chip: 45.7 is stored as 45
      // with the bit set and reads back as 45.5. The register's other bits are kept.
      half = v - std::floor(v) >= 0.5 ? (half | 0x80) : (half & 0x7F);
    }
    return true;
  }
  unsigned n = 0;
  if (starts(rest, "voltage.", sub)) {
    uint8_t bank = 0, r = 0;
    double per_count = 0;
    if (!number(sub, n) || !voltage_input(h, static_cast<int>(n), &bank, &r, &per_count))
      return *why = "the board has no such voltage input", false;
    // Rounds to the nearest count, so reading back may differ slightly: 3.3 V at 0.016 V a count
    // stores 206 and returns 3.296.
    const double raw = std::round(v / per_count);
    if (raw < 0 || raw > 255) return *why = "out of the input's range", false;
    c.hwm[bank][r] = static_cast<uint8_t>(raw);
    return true;
  }
  if (starts(rest, "fan.", sub)) {
    unsigned fan = 0;
    const size_t dot = sub.find('.');
    if (dot == std::string_view::npos || !number(sub.substr(0, dot), fan) || fan >= kSio1SimFans ||
        !c.fans[fan].readable)
      return *why = "the board has no such fan", false;
    if (v < 0 || v > 65535) return *why = "a fan turns at 0 to 65535 rpm", false;
    // Moves the fan's time stamp to now; otherwise the next update would apply the time already
    // elapsed to the new value.
    advance_fans(c);
    const std::string_view what = sub.substr(dot + 1);
    if (what == "rpm")
      c.fans[fan].rpm = v;
    else if (what == "max_rpm")
      c.fans[fan].max_rpm = static_cast<uint16_t>(std::lround(v));
    else
      return *why = "unknown property", false;
    return true;
  }
  return *why = "unknown property", false;
}

bool set(SimState& s, std::string_view key, std::string_view value, std::string* error) {
  Sio1Sim& c = s.sio1;
  auto fail = [&](const std::string& why) {
    // Callers may pass a null error when they need only the result.
    if (error != nullptr) *error = why + ": " + std::string(key);
    return false;
  };
  if (!c.present) return fail("the board has no type-1 Super I/O chip");
  std::string_view rest;
  if (!starts(key, "sio1.", rest)) return fail("unknown property");
  unsigned a = 0, b = 0, v = 0;
  std::string_view sub;
  if (starts(rest, "config.", sub)) {
    if (!number(sub, a) || a >= 0x30 || !number(value, v) || v > 0xFF) return fail("bad value");
    c.global[a] = static_cast<uint8_t>(v);
  } else if (starts(rest, "ldn.", sub)) {
    if (!pair(sub, a, b) || a >= kSio1SimDevices || b > 0xFF || b < 0x30 || !number(value, v) || v > 0xFF)
      return fail("bad value");
    // Stored directly, without the effects of a port write: no watchdog is armed and no backlight
    // step is made.
    c.device[a][b] = static_cast<uint8_t>(v);
  } else if (starts(rest, "hwm.", sub)) {
    if (!pair(sub, a, b) || a >= kSio1SimBanks || b > 0xFF || !number(value, v) || v > 0xFF)
      return fail("bad value");
    // The register may be a duty, mode, curve point or temperature, so the fans are first brought
    // up to now on the old contents.
    advance_fans(c);
    c.hwm[a][b] = static_cast<uint8_t>(v);
  } else if (starts(rest, "gpio.input.", sub)) {
    if (!number(sub, a) || a < 1 || a > 2 || !number(value, v) || v > 0xFF) return fail("bad value");
    drive_set(c, a, static_cast<uint8_t>(v));
  } else if (starts(rest, "gpio.group.", sub)) {
    if (!number(sub, a) || a >= kSio1Groups || !number(value, v) || v > 0xFF) return fail("bad value");
    c.group_input[a] = static_cast<uint8_t>(v);
  } else if (rest == "boot_counter") {
    if (!number(value, v)) return fail("bad value");
    c.boots = v;
  } else {
    // Remaining names go to the sensors, where the read-only ones such as wdt.resets end as
    // unknown properties.
    std::string why;
    if (!set_sensor(c, rest, value, &why)) return fail(why);
  }
  return true;
}

std::optional<std::string> get_sensor(Sio1Sim& c, std::string_view rest) {
  const Sio1Hardware h = wiring(c);
  std::string_view sub;
  unsigned n = 0;
  if (rest == "temp.cpu") {
    const double half =
        h.cpu_temp_half_reg != 0 && (c.hwm[h.cpu_temp_bank][h.cpu_temp_half_reg] & 0x80) ? 0.5 : 0;
    return fixed(c.hwm[h.cpu_temp_bank][h.cpu_temp_reg] + half);
  }
  if (rest == "temp.sys") return fixed(c.hwm[h.sys_temp_bank][h.sys_temp_reg]);
  if (starts(rest, "voltage.", sub) && number(sub, n)) {
    uint8_t bank = 0, r = 0;
    double per_count = 0;
    if (voltage_input(h, static_cast<int>(n), &bank, &r, &per_count))
      return fixed(c.hwm[bank][r] * per_count);
  }
  if (starts(rest, "fan.", sub)) {
    const size_t dot = sub.find('.');
    if (dot == std::string_view::npos || !number(sub.substr(0, dot), n) || n >= kSio1SimFans ||
        !c.fans[n].readable)
      return std::nullopt;
    // Without this the speed reported would be that of the last update, not the present one.
    advance_fans(c);
    if (sub.substr(dot + 1) == "rpm") return std::to_string(std::lround(c.fans[n].rpm));
    if (sub.substr(dot + 1) == "max_rpm") return std::to_string(c.fans[n].max_rpm);
  }
  return std::nullopt;
}

std::optional<std::string> get(SimState& s, std::string_view key) {
  Sio1Sim& c = s.sio1;
  std::string_view rest;
  if (!c.present || !starts(key, "sio1.", rest)) return std::nullopt;
  // Applies an expiry that nothing has noticed yet, so that the armed flag, reset and boot counts
  // and remaining time below agree with each other.
  tick_watchdog(s);
  unsigned a = 0, b = 0;
  std::string_view sub;
  if (starts(rest, "config.", sub) && number(sub, a) && a < 0x30) return hex(c.global[a]);
  if (starts(rest, "ldn.", sub) && pair(sub, a, b) && a < kSio1SimDevices && b <= 0xFF)
    return hex(c.device[a][b]);
  if (starts(rest, "hwm.", sub) && pair(sub, a, b) && a < kSio1SimBanks && b <= 0xFF) {
    // Tachometer registers are computed on demand, so they are refreshed before the raw byte is
    // returned.
    refresh_tachometers(c);
    return hex(c.hwm[a][b]);
  }
  if (starts(rest, "gpio.input.", sub) && number(sub, a) && (a == 1 || a == 2)) return hex(set_levels(c, a));
  if (starts(rest, "gpio.group.", sub) && number(sub, a) && a < kSio1Groups) return hex(c.group_input[a]);
  if (rest == "port") return hex(c.config_port);
  if (rest == "config_mode") return std::to_string(c.key_state == kConfigMode ? 1 : 0);
  if (rest == "boot_counter") return std::to_string(c.boots);
  if (rest == "wdt.armed") return std::to_string(c.wdt_armed);
  if (rest == "wdt.resets") return std::to_string(c.resets);
  if (rest == "wdt.remaining_ms")
    return std::to_string(c.wdt_armed ? (c.wdt_deadline_ns - watchdog_now_ns()) / 1'000'000 : 0);
  if (rest == "backlight.steps_up") return std::to_string(c.blc_steps_up);
  if (rest == "backlight.steps_down") return std::to_string(c.blc_steps_down);
  return get_sensor(c, rest);
}

}  // namespace

// Connects the functions above to the simulator under the "sio1." prefix. The entries are
// positional, and the help text lists the keys that set, get and their sensor helpers parse, so a
// key added there needs a line here.
const DeviceModule kSio1Module = {
    "sio1.",
    init,
    attach,
    set,
    get,
    "sio1.config.<reg> = byte                                                  Super I/O global "
    "configuration register (below 0x30)\n"
    "sio1.ldn.<device>.<reg> = byte                                            register of a logical device "
    "(0x30 and up)\n"
    "sio1.hwm.<bank>.<reg> = byte                                              hardware-monitor register\n"
    "sio1.gpio.input.<1|2> = mask                                              levels driven on the input "
    "pins of a GPIO set\n"
    "sio1.gpio.group.<0..7> = mask                                             levels driven on the pins of "
    "a chip GPIO group\n"
    "sio1.port, sio1.config_mode (read only)                                   configuration port; 1 while "
    "unlocked\n"
    "sio1.boot_counter = n                                                     boots counted by the board\n"
    "sio1.wdt.armed, sio1.wdt.remaining_ms, sio1.wdt.resets (read only)        the chip watchdog; running "
    "out resets the board\n"
    "sio1.backlight.steps_up, sio1.backlight.steps_down (read only)            backlight steps pulsed by the "
    "chip's pins\n"
    "sio1.temp.cpu, sio1.temp.sys = degrees C                                  temperatures the monitor "
    "reports\n"
    "sio1.voltage.<0..10> = volts                                              voltage inputs as the library "
    "reports them\n"
    "sio1.fan.<0..4>.rpm = rpm                                                 speed now; it approaches the "
    "duty's (manual) or the\n"
    "                                                                          curve's speed at the CPU "
    "temperature (curve mode)\n"
    "sio1.fan.<0..4>.max_rpm = rpm                                             speed at 100 % duty (0: a "
    "stalled fan)",
};

}  // namespace zeb::sim
