// SPDX-License-Identifier: MIT
#include "sim/ec_features_model.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "sim/sim_control.h"

namespace zeb::sim {
namespace {

constexpr uint8_t kButton = 0x47;
constexpr uint8_t kBypassControl = 0x50;
constexpr uint8_t kBypassMinutes = 0x51;
constexpr uint8_t kBypassSeconds = 0x52;
constexpr uint8_t kBypassMaster = 0x40;
constexpr int64_t kNsPerSecond = 1'000'000'000LL;

// Hardware configuration of the second EC: status bit 6 of 0x58, switches in 0x62, bytes 0x60/0x61.
constexpr uint8_t kConfigStatus = 0x58;
constexpr uint8_t kConfigSwitches = 0x62;
constexpr uint8_t kConfigByte8 = 0x60;
constexpr uint8_t kConfigByte9 = 0x61;

// Smart-battery mirror (SBS commands at their EC RAM offsets).
constexpr uint8_t kTemperature = 0x54;        // 0x08, 0.1 K
constexpr uint8_t kVoltage = 0x56;            // 0x09, mV
constexpr uint8_t kCurrent = 0x58;            // 0x0A, mA, negative while discharging
constexpr uint8_t kAverageCurrent = 0x5A;     // 0x0B
constexpr uint8_t kRelativeCharge = 0x5E;     // 0x0D, percent
constexpr uint8_t kAbsoluteCharge = 0x60;     // 0x0E, percent
constexpr uint8_t kRemainingCapacity = 0x62;  // 0x0F, mAh
constexpr uint8_t kFullCapacity = 0x64;       // 0x10, mAh
constexpr uint8_t kCycleCount = 0x6E;         // 0x17
constexpr uint8_t kDesignCapacity = 0x70;     // 0x18, mAh
constexpr uint8_t kManufactureDate = 0x7A;    // 0x1B
constexpr uint8_t kSerial = 0x7C;             // 0x1C
constexpr uint8_t kStatus = 0xD0;             // 0x04 AtRate as the mirror holds it
constexpr uint8_t kManufacturer = 0x80;       // 0x20, counted text
constexpr uint8_t kDeviceName = 0x90;         // 0x21
constexpr uint8_t kChemistry = 0xA0;          // 0x22
constexpr uint8_t kManufacturerData = 0xA6;   // 0x23
constexpr double kDesignMah = 4400;
constexpr int kCells = 3;
constexpr double kEmptyCellMv = 3300;
constexpr double kFullCellMv = 4150;

bool is_lan_bypass_board(int32_t id) { return id == 116 || id == 117; }

void put16(EcSim& ec, uint8_t at, uint16_t v) {
  ec.ram[at] = static_cast<uint8_t>(v & 0xFF);
  ec.ram[at + 1] = static_cast<uint8_t>(v >> 8);
}

// A counted text as the battery's block reads return it: length byte, then the characters.
void put_text(EcSim& ec, uint8_t at, const char* text, size_t room) {
  const size_t n = std::min(std::strlen(text), room - 1);
  ec.ram[at] = static_cast<uint8_t>(n);
  std::memcpy(&ec.ram[at + 1], text, n);
}

double charge_fraction(const BatterySim& b) { return b.full_mah > 0 ? b.remaining_mah / b.full_mah : 0; }

// The values that change as the battery discharges.
void publish_battery(EcSim& ec) {
  const BatterySim& b = ec.battery;
  const double fraction = charge_fraction(b);
  const double cell_mv = kEmptyCellMv + (kFullCellMv - kEmptyCellMv) * fraction;
  put16(ec, kVoltage, static_cast<uint16_t>(std::lround(cell_mv * kCells)));
  const auto current = static_cast<int16_t>(-std::lround(b.remaining_mah > 0 ? b.draw_ma : 0));
  put16(ec, kCurrent, static_cast<uint16_t>(current));
  put16(ec, kAverageCurrent, static_cast<uint16_t>(current));
  put16(ec, kRelativeCharge, static_cast<uint16_t>(std::lround(fraction * 100)));
  put16(ec, kAbsoluteCharge, static_cast<uint16_t>(std::lround(b.remaining_mah / kDesignMah * 100)));
  put16(ec, kRemainingCapacity, static_cast<uint16_t>(std::lround(b.remaining_mah)));
  // Warms a little under load: 29.5 degrees C idle.
  put16(ec, kTemperature, static_cast<uint16_t>(3026 + (b.remaining_mah > 0 ? b.draw_ma / 100 : 0)));
}

// A three-cell lithium-ion pack, a year old, at 87 % and drawing 850 mA.
void init_battery(EcSim& ec) {
  BatterySim& b = ec.battery;
  b = {1, 3700, 4250, 850, now_ns()};
  put16(ec, 0x50, 0x0000);  // ManufacturerAccess
  put16(ec, 0x52, 0x6001);  // BatteryMode: capacity in mA
  put16(ec, kStatus, 0x0000);
  put16(ec, kFullCapacity, static_cast<uint16_t>(b.full_mah));
  put16(ec, kCycleCount, 112);
  put16(ec, kDesignCapacity, static_cast<uint16_t>(kDesignMah));
  put16(ec, kManufactureDate, 0x5B30);  // 2025-09-16
  put16(ec, kSerial, 0x1F4A);
  put_text(ec, kManufacturer, "ZEB Power", 14);
  put_text(ec, kDeviceName, "ZB-3S2P-44", 14);
  put_text(ec, kChemistry, "LION", 6);
  put_text(ec, kManufacturerData, "LOT 2509-16A", 14);
  put16(ec, 0xC4, 0x0000);  // charger: ChargerStatus
  put16(ec, 0xC0, 0x0000);
  put16(ec, 0xB6, 0x0011);  // selector: state, preset, info
  put16(ec, 0xB8, 0x0000);
  put16(ec, 0xBA, 0x0001);
  publish_battery(ec);
}

// The battery's gauge updates its figures once a second, so a value poked into the mirror stays until then.
void discharge(EcSim& ec) {
  BatterySim& b = ec.battery;
  const int64_t now = now_ns();
  if (!b.present || now - b.updated_ns < kNsPerSecond) return;
  const double hours = static_cast<double>(now - b.updated_ns) / (3600.0 * kNsPerSecond);
  b.updated_ns = now;
  b.remaining_mah = std::max(0.0, b.remaining_mah - b.draw_ma * hours);
  publish_battery(ec);
}

// The relays go to bypass when the watchdog runs out, and the watchdog stops.
void run_bypass_watchdog(EcSim& ec) {
  LanBypassSim& w = ec.lan_bypass;
  if (!w.armed || watchdog_now_ns() < w.deadline_ns) return;
  w.armed = 0;
  ++w.bypass_events;
  w.last_event_ns = w.deadline_ns;
  ec.ram[kBypassControl] = 0;
}

template <class T>
bool number(std::string_view text, T& out) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

bool decimal(std::string_view text, double& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

}  // namespace

void features_init(EcSim& ec, const BoardHardware& board, int index) {
  const int32_t id = board.board_id;
  if (index == 1) {
    ec.ram[kConfigStatus] = 0x40;
    ec.ram[kConfigSwitches] = 0x15;
    ec.ram[kConfigByte8] = 0x01;
    ec.ram[kConfigByte9] = 0x00;
    return;
  }
  if (is_lan_bypass_board(id)) {
    // The LAN-bypass registers share their offsets with the battery mirror: no battery here.
    ec.lan_bypass.present = 1;
    ec.ram[kBypassMaster] = 1;
    ec.ram[kBypassMinutes] = 1;
    ec.ram[kBypassSeconds] = 30;
    return;
  }
  init_battery(ec);
}

void features_before_ram_read(EcSim& ec) {
  run_bypass_watchdog(ec);
  discharge(ec);
}

void features_after_ram_write(EcSim& ec, uint8_t offset, uint8_t value) {
  LanBypassSim& w = ec.lan_bypass;
  if (!w.present || offset != kBypassControl) return;
  run_bypass_watchdog(ec);
  const int64_t seconds = ec.ram[kBypassMinutes] * 60 + ec.ram[kBypassSeconds];
  w.armed = (value & 1) != 0 && seconds != 0;
  w.deadline_ns = watchdog_now_ns() + seconds * kNsPerSecond;
  if (!w.armed) ec.ram[kBypassControl] = value & 0xFE;
}

bool features_own(std::string_view rest) {
  return rest == "button" || rest.substr(0, 10) == "lanbypass." || rest.substr(0, 8) == "battery.";
}

bool features_set(EcSim& ec, std::string_view rest, std::string_view value, std::string* why) {
  unsigned v = 0;
  double d = 0;
  if (rest == "button") {
    if (!number(value, v) || v > 0xFF) return *why = "bad value", false;
    ec.ram[kButton] = static_cast<uint8_t>(v);
    return true;
  }
  if (rest == "battery.charge" || rest == "battery.draw_ma") {
    if (!ec.battery.present) return *why = "the board has no smart battery", false;
    if (!decimal(value, d) || d < 0 || (rest == "battery.charge" && d > 100))
      return *why = "bad value", false;
    discharge(ec);
    if (rest == "battery.charge")
      ec.battery.remaining_mah = ec.battery.full_mah * d / 100;
    else
      ec.battery.draw_ma = d;
    publish_battery(ec);
    return true;
  }
  *why = "unknown or read-only property";
  return false;
}

std::optional<std::string> features_get(EcSim& ec, std::string_view rest) {
  features_before_ram_read(ec);
  char buf[32];
  if (rest == "button") {
    std::snprintf(buf, sizeof buf, "0x%02X", ec.ram[kButton]);
    return buf;
  }
  const LanBypassSim& w = ec.lan_bypass;
  if (w.present && rest == "lanbypass.armed") return std::to_string(w.armed);
  if (w.present && rest == "lanbypass.events") return std::to_string(w.bypass_events);
  if (w.present && rest == "lanbypass.remaining_ms")
    return std::to_string(w.armed ? (w.deadline_ns - watchdog_now_ns()) / 1'000'000 : 0);
  const BatterySim& b = ec.battery;
  if (b.present && rest == "battery.charge") {
    std::snprintf(buf, sizeof buf, "%.2f", charge_fraction(b) * 100);
    return buf;
  }
  if (b.present && rest == "battery.draw_ma") {
    std::snprintf(buf, sizeof buf, "%.0f", b.draw_ma);
    return buf;
  }
  return std::nullopt;
}

}  // namespace zeb::sim
