// SPDX-License-Identifier: MIT
// Back-end type 6. The controller is reached only through the driver's three requests; every
// operation brackets its reads with acquire and release so that the driver can serialise its users.
#include "backends/ec_driver/ec_driver.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "access/platform.h"

namespace zeb {
namespace {

constexpr int32_t kVoltage11 = 11;
constexpr int32_t kVoltage12 = 12;
// The longest text, such as R12.E34 (05/06/2021), is 20 characters plus the terminator. Each byte
// prints as exactly two hex digits, so snprintf never has to cut it at 22.
constexpr size_t kVersionTextSize = 22;

bool is_board_65(const BoardContext& c) { return c.board_id == kEcDriverBoard; }

// Configuring starts from zero, so nothing an earlier setup left in these flags or in the GPIO
// layout survives for a board this back-end does not serve.
void clear_flags(BoardContext& c) {
  for (AvailFlag f :
       {&BoardContext::avail_board, &BoardContext::avail_gpio, &BoardContext::avail_wdt,
        &BoardContext::avail_fan, &BoardContext::avail_voltage, &BoardContext::avail_temperature,
        &BoardContext::avail_cpu_temperature, &BoardContext::avail_smbus, &BoardContext::avail_ec_i2c,
        &BoardContext::avail_brightness, &BoardContext::avail_ec_smf, &BoardContext::avail_platform_version})
    c.*f = 0;
  for (int32_t& entry : c.gpio_layout) entry = 0;
}

void set_power_flags(BoardContext& c, int32_t value) {
  c.avail_fan = c.avail_voltage = c.avail_temperature = value;
}

// Holds the driver's acquisition for one operation; release goes out on every path and its
// result does not matter.
class Acquisition {
 public:
  Acquisition() : held_(platform().ec_driver_acquire()) {}
  ~Acquisition() { platform().ec_driver_release(); }
  // A copy would send a second release for a single acquire, so copying is ruled out.
  Acquisition(const Acquisition&) = delete;
  Acquisition& operator=(const Acquisition&) = delete;
  bool held() const { return held_; }

 private:
  bool held_;
};

// A failed read leaves the byte 0; only the version text looks at the outcome.
uint8_t read_register(uint8_t reg, bool* failed = nullptr) {
  uint8_t value = 0;
  if (!platform().ec_driver_read(reg, value)) {
    // Drops whatever a failed request may have left in the byte.
    value = 0;
    // The flag is only ever set, never cleared, so one flag can gather the outcome of several
    // reads; the caller must start it at false.
    if (failed != nullptr) *failed = true;
  }
  return value;
}

// One missing byte makes the whole pair unusable, since neither half means anything alone.
bool absent(const EcDriverPair& p) { return p.low == kEcDriverAbsent || p.high == kEcDriverAbsent; }

struct Reading {
  uint8_t high;
  uint8_t low;
};

Reading read_pair(const EcDriverPair& p) {
  const uint8_t high = read_register(p.high);
  const uint8_t low = read_register(p.low);
  return {high, low};
}

int32_t raw(const Reading& r) { return r.high * 256 + r.low; }

// Keeps the low 3 bits of the high byte above the low byte, giving 0 to 2047. Bytes 0x0B and 0x20
// give 0x300 | 0x20 = 800.
int32_t mantissa11(uint8_t high, uint8_t low) { return ((high * 256) & 0x7FF) | low; }
// The upper 5 bits of the high byte, 0 to 31 and unsigned; 0x0B gives 1.
int32_t exponent_field(uint8_t high) { return high / 8; }

// Fans: 7 and 320 are fan A, 8 and 321 fan B; the EC's own channels 0 to 6 are not served here.
const EcDriverPair* fan_pair(const EcDriverMap& m, int32_t fan, int32_t* status) {
  if (fan == 7 || fan == 320) return &m.fan_a;
  if (fan == 8 || fan == 321) return &m.fan_b;
  *status = fan >= 0 && fan <= 6 ? NOT_SUPPORT : INVALID_PARAMETER;
  return nullptr;
}

// Two numbers lead to each sensor. Channels 0 to 3 are valid numbers without a sensor here, which
// is why they get a different refusal from unknown ones. The status is written only when null is
// returned.
const EcDriverPair* temperature_pair(const EcDriverMap& m, int32_t channel, int32_t* status) {
  if (channel == 4 || channel == 320) return &m.temperature_a;
  if (channel == 5 || channel == 321) return &m.temperature_b;
  *status = channel >= 0 && channel <= 3 ? NOT_SUPPORT : INVALID_PARAMETER;
  return nullptr;
}

}  // namespace

// Bytes 0x0B and 0x20 give 800 << 1 = 1600. The mantissa is widened before the shift because the
// shift count can reach 31.
int64_t linear11_scaled_up(uint8_t high, uint8_t low) {
  return static_cast<int64_t>(mantissa11(high, low)) << exponent_field(high);
}

// The 5-bit field acts as a negative exponent: bytes 0xF0 and 0x64 hold mantissa 100 and field 30,
// and -30 & 31 is 2, so the result is 100 / 4 = 25.
double linear11_scaled_down(uint8_t high, uint8_t low) {
  return mantissa11(high, low) / std::ldexp(1.0, (-exponent_field(high)) & 31);
}

// Only the low 5 bits of the exponent count. Bytes 0x18 and 0x00 with exponent 0x17 give 6144 /
// 2^9 = 12.
double linear16(uint8_t high, uint8_t low, uint8_t exponent) {
  return (high * 256 + low) / std::ldexp(1.0, (-static_cast<int32_t>(exponent)) & 31);
}

void ec_driver_configure(BoardContext& c) {
  clear_flags(c);
  ec_driver_map(c) = kEcDriverAbsentMap;
  if (c.board_id != kEcDriverBoard || c.variant != kEcDriverVariant) return;
  set_power_flags(c, 1);
  ec_driver_map(c) = kEcDriverMap65;
  uint32_t error = 0;
  // A failed open is not reported to the caller; the context merely loses the three flags set
  // above, while its register map stays filled in.
  if (!platform().ec_driver_open(error)) {
    // Diagnostics go to standard error, so that a program's output (zebtool's JSON) stays its own.
    std::fprintf(stderr, "Load QVEC driver failed - %u\n", error);
    std::fprintf(stderr, "ZEB will not support QVEC related function\n");
    set_power_flags(c, 0);
  }
}

void ec_driver_shutdown() { platform().ec_driver_close(); }

int32_t ec_driver_fan_speed(BoardContext& c, int32_t fan, int32_t* rpm) {
  Acquisition driver;
  if (!driver.held()) return DRIVER_NOT_LOADED;
  int32_t status = NOERROR;
  const EcDriverPair* pair = fan_pair(ec_driver_map(c), fan, &status);
  if (pair == nullptr) return status;
  if (absent(*pair)) return NOT_SUPPORT;
  const Reading r = read_pair(*pair);
  if (!is_board_65(c)) {
    *rpm = raw(r);
    return NOERROR;
  }
  // Failed reads also arrive as 0, so two of them end here as well.
  if (r.high == 0 && r.low == 0) return DEVICE_NOT_FOUND;
  // The format reaches 0x7FF x 2^31; a speed beyond what the caller's int32 holds is no reading.
  const int64_t speed = linear11_scaled_up(r.high, r.low);
  // With exponent 20 even the largest mantissa fits, 2047 x 2^20 = 2146435072; from 21 upwards
  // large mantissas do not.
  if (speed > std::numeric_limits<int32_t>::max()) return READ_ERROR;
  *rpm = static_cast<int32_t>(speed);
  return NOERROR;
}

int32_t ec_driver_voltage(BoardContext& c, int32_t channel, double* volts) {
  Acquisition driver;
  if (!driver.held()) return DRIVER_NOT_LOADED;
  const EcDriverMap& m = ec_driver_map(c);
  if (channel == kVoltage11) {
    if (absent(m.voltage11)) return NOT_SUPPORT;
    const Reading r = read_pair(m.voltage11);
    *volts = is_board_65(c) ? linear11_scaled_down(r.high, r.low) : raw(r);
    return NOERROR;
  }
  if (channel == kVoltage12) {
    // This channel needs three registers, because its exponent is not packed into the high byte as
    // it is for channel 11.
    if (absent(m.voltage12) || m.voltage12_exponent == kEcDriverAbsent) return NOT_SUPPORT;
    const Reading r = read_pair(m.voltage12);
    const uint8_t exponent = read_register(m.voltage12_exponent);
    *volts = is_board_65(c) ? linear16(r.high, r.low, exponent) : raw(r);
    return NOERROR;
  }
  return INVALID_PARAMETER;
}

int32_t ec_driver_temperature(BoardContext& c, int32_t channel, double* celsius) {
  Acquisition driver;
  if (!driver.held()) return DRIVER_NOT_LOADED;
  int32_t status = NOERROR;
  const EcDriverPair* pair = temperature_pair(ec_driver_map(c), channel, &status);
  if (pair == nullptr) return status;
  if (absent(*pair)) return NOT_SUPPORT;
  const Reading r = read_pair(*pair);
  if (!is_board_65(c)) {
    *celsius = raw(r);
    return NOERROR;
  }
  // Same rule as for the fans, but no range check follows: scaling down can never exceed 2047.
  if (r.high == 0 && r.low == 0) return DEVICE_NOT_FOUND;
  *celsius = linear11_scaled_down(r.high, r.low);
  return NOERROR;
}

int32_t ec_driver_version_text(BoardContext&, char* text) {
  Acquisition driver;
  if (!driver.held()) return DRIVER_NOT_LOADED;
  bool failed = false;
  const uint8_t major = read_register(0x1D, &failed);
  const uint8_t minor = read_register(0x1E, &failed);
  const uint8_t month = read_register(0x2E, &failed);
  const uint8_t day = read_register(0x2F, &failed);
  const uint8_t year = read_register(0x2D, &failed);
  std::snprintf(text, kVersionTextSize, "R%02X.E%02X (%02X/%02X/20%02X)", major, minor, month, day, year);
  // The text is filled in even on READ_ERROR, with 00 in place of each byte that could not be
  // read.
  return failed ? READ_ERROR : NOERROR;
}

}  // namespace zeb
