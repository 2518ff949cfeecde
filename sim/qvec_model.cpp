// SPDX-License-Identifier: MIT
// A power-supply unit's management controller: two fans, its input and output voltages and two
// temperatures, held in the power-bus linear formats. Values are set and read in their units through
// properties; the registers follow, encoded and decoded here as the controller's firmware does, so that
// the library's decoding is checked against it rather than against itself.
#include "sim/qvec_model.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

namespace zeb::sim {
namespace {

// Where the controller keeps each reading: a little-endian pair of byte registers.
struct RegisterPair {
  uint8_t low;
  uint8_t high;
};

// The controller's register file as its firmware lays it out.
constexpr RegisterPair kFanA = {0x90, 0x91};
constexpr RegisterPair kTemperatureA = {0x92, 0x93};
constexpr RegisterPair kInputVoltage = {0x94, 0x95};
constexpr RegisterPair kOutputVoltage = {0x96, 0x97};
constexpr uint8_t kOutputMode = 0x98;  // the output voltage's exponent, bits 4..0, two's complement
constexpr RegisterPair kFanB = {0xA0, 0xA1};
constexpr RegisterPair kTemperatureB = {0xA2, 0xA3};

constexpr uint8_t kFactoryOutputMode = 0x18;  // 2^-8: the output voltage counts 1/256 V

bool has_controller(const BoardHardware& board) { return board.carries(Chip::kPowerController); }

void put(QvecSim& q, const RegisterPair& p, uint16_t raw) {
  q.regs[p.low] = static_cast<uint8_t>(raw & 0xFF);
  q.regs[p.high] = static_cast<uint8_t>(raw >> 8);
}

uint16_t word(const QvecSim& q, const RegisterPair& p) {
  return static_cast<uint16_t>(q.regs[p.high] << 8 | q.regs[p.low]);
}

// A five-bit two's-complement exponent.
int exponent_of(unsigned bits) {
  const int e = static_cast<int>(bits & 0x1F);
  return e >= 16 ? e - 32 : e;
}

// Eleven-bit format: exponent in the top five bits, an unsigned mantissa in the low eleven. Speeds only
// ever scale up, so their exponent counts unsigned.
double linear11_value(uint16_t raw) { return std::ldexp(raw & 0x7FF, exponent_of(raw >> 11)); }
int64_t linear11_speed(uint16_t raw) { return int64_t{raw & 0x7FF} << (raw >> 11); }

// Speeds: the smallest exponent whose mantissa fits 11 bits.
uint16_t encode_scaled_up(double value) {
  auto whole = static_cast<uint32_t>(std::lround(std::max(0.0, value)));
  uint32_t exponent = 0;
  while ((whole >> exponent) > 0x7FF && exponent < 15) ++exponent;
  return static_cast<uint16_t>((exponent << 11) | (whole >> exponent));
}

// Voltages and temperatures: the finest negative exponent (down to -15) whose mantissa fits 11 bits.
uint16_t encode_scaled_down(double value) {
  value = std::max(0.0, value);
  int fraction_bits = 15;
  while (fraction_bits > 0 && std::lround(std::ldexp(value, fraction_bits)) > 0x7FF) --fraction_bits;
  const auto mantissa =
      static_cast<uint32_t>(std::min<long>(std::lround(std::ldexp(value, fraction_bits)), 0x7FF));
  const uint32_t exponent = static_cast<uint32_t>(-fraction_bits) & 31;
  return static_cast<uint16_t>((exponent << 11) | mantissa);
}

// Sixteen-bit format: the mantissa alone, scaled by the exponent of the output mode in force.
uint16_t encode_linear16(double value, uint8_t mode) {
  return static_cast<uint16_t>(std::clamp(std::lround(std::ldexp(value, -exponent_of(mode))), 0L, 0xFFFFL));
}

struct Quantity {
  const char* key;
  const RegisterPair* pair;
  enum Kind { kSpeed, kLinear11, kLinear16 } kind;
};

constexpr Quantity kQuantities[] = {
    {"qvec.fan.a.rpm", &kFanA, Quantity::kSpeed},
    {"qvec.fan.b.rpm", &kFanB, Quantity::kSpeed},
    {"qvec.voltage.11", &kInputVoltage, Quantity::kLinear11},  // input (psuvin)
    {"qvec.voltage.12", &kOutputVoltage, Quantity::kLinear16},  // output (psuvout)
    {"qvec.temp.a", &kTemperatureA, Quantity::kLinear11},
    {"qvec.temp.b", &kTemperatureB, Quantity::kLinear11},
};

const Quantity* quantity(std::string_view key) {
  for (const Quantity& q : kQuantities)
    if (key == q.key) return &q;
  return nullptr;
}

void store(QvecSim& s, const Quantity& q, double value) {
  switch (q.kind) {
    case Quantity::kSpeed: put(s, *q.pair, encode_scaled_up(value)); break;
    case Quantity::kLinear11: put(s, *q.pair, encode_scaled_down(value)); break;
    case Quantity::kLinear16: put(s, *q.pair, encode_linear16(value, s.regs[kOutputMode])); break;
  }
}

std::string load(const QvecSim& s, const Quantity& q) {
  const uint16_t raw = word(s, *q.pair);
  double v = 0;
  switch (q.kind) {
    case Quantity::kSpeed: return std::to_string(linear11_speed(raw));
    case Quantity::kLinear11: v = linear11_value(raw); break;
    case Quantity::kLinear16: v = std::ldexp(raw, exponent_of(s.regs[kOutputMode])); break;
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  return buf;
}

// A unit that has run a while: fans turning, 12 V out of 230 V in, warm but not hot.
void init(SimState& s, const BoardHardware& board) {
  QvecSim& q = s.qvec;
  q = {};
  if (!has_controller(board)) return;
  q.present = 1;
  q.regs[0x1D] = 0x01;
  q.regs[0x1E] = 0x05;
  q.regs[0x2E] = 0x03;
  q.regs[0x2F] = 0x21;
  q.regs[0x2D] = 0x24;
  q.regs[kOutputMode] = kFactoryOutputMode;
  const double values[] = {3200, 2950, 230.5, 12.06, 38.5, 44.25};
  for (size_t i = 0; i < std::size(kQuantities); ++i) store(q, kQuantities[i], values[i]);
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

bool set(SimState& s, std::string_view key, std::string_view value, std::string* error) {
  auto fail = [&](const char* why) {
    if (error != nullptr) *error = std::string(why) + ": " + std::string(key);
    return false;
  };
  QvecSim& q = s.qvec;
  if (!q.present) return fail("the board has no power-supply controller");
  unsigned v = 0;
  double d = 0;
  if (const Quantity* item = quantity(key)) {
    if (!decimal(value, d) || d < 0) return fail("bad value");
    store(q, *item, d);
  } else if (key.substr(0, 9) == "qvec.reg.") {
    if (!number(key.substr(9), v) || v > 0xFF) return fail("unknown property");
    unsigned byte = 0;
    if (!number(value, byte) || byte > 0xFF) return fail("bad value");
    q.regs[v] = static_cast<uint8_t>(byte);
  } else if (key == "qvec.fault.absent" || key == "qvec.fault.acquire") {
    if (!number(value, v) || v > 1) return fail("bad value");
    (key == "qvec.fault.absent" ? q.fault_absent : q.fault_acquire) = static_cast<uint8_t>(v);
  } else {
    return fail("unknown property");
  }
  return true;
}

std::optional<std::string> get(SimState& s, std::string_view key) {
  const QvecSim& q = s.qvec;
  if (!q.present) return std::nullopt;
  if (const Quantity* item = quantity(key)) return load(q, *item);
  unsigned at = 0;
  if (key.substr(0, 9) == "qvec.reg." && number(key.substr(9), at) && at <= 0xFF) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", q.regs[at]);
    return buf;
  }
  if (key == "qvec.fault.absent") return std::to_string(q.fault_absent);
  if (key == "qvec.fault.acquire") return std::to_string(q.fault_acquire);
  if (key == "qvec.held") return std::to_string(q.held);
  if (key == "qvec.acquires") return std::to_string(q.acquires);
  if (key == "qvec.releases") return std::to_string(q.releases);
  return std::nullopt;
}

}  // namespace

bool qvec_open(SimState& s, uint32_t& error) {
  const bool ok = s.qvec.present && !s.qvec.fault_absent;
  error = ok ? 0 : ENOENT;
  return ok;
}

bool qvec_acquire(SimState& s) {
  if (s.qvec.fault_acquire) return false;
  s.qvec.held = 1;
  ++s.qvec.acquires;
  return true;
}

bool qvec_release(SimState& s) {
  s.qvec.held = 0;
  ++s.qvec.releases;
  return true;
}

// The driver serves reads only to the user that holds it.
bool qvec_read(SimState& s, uint8_t reg, uint8_t& value) {
  if (!s.qvec.held) return false;
  value = s.qvec.regs[reg];
  return true;
}

const DeviceModule kQvecModule = {
    "qvec.",
    init,
    nullptr,
    set,
    get,
    "qvec.fan.<a|b>.rpm = rpm                                                  power-supply fans (board 65, "
    "dedicated EC driver)\n"
    "qvec.voltage.<11|12> = volts                                              power-supply input (11, "
    "psuvin) "
    "and output (12, psuvout) voltage\n"
    "qvec.temp.<a|b> = degrees C                                               power-supply temperatures\n"
    "qvec.reg.<n> = byte                                                       the controller's register n\n"
    "qvec.fault.absent = 0|1, qvec.fault.acquire = 0|1                         the driver's device is "
    "missing / refuses acquire\n"
    "qvec.held, qvec.acquires, qvec.releases (read only)                       the driver's acquisitions",
};

}  // namespace zeb::sim
