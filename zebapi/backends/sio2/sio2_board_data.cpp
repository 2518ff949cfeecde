// SPDX-License-Identifier: MIT
// The type-2 boards' data, one row per board id, and the wiring derived from it.
#include "backends/sio2/sio2_board_data.h"

#include <initializer_list>

namespace zeb {
namespace {

// Describes each type-2 board as one compile-time row and derives from a row the flat register map
// the back-end works with. The builder's calls fill a single Sio2Board and return the builder, so
// a row reads as a chain that ends in a conversion to the finished record. At run time a caller
// looks a row up by board id and passes it, or null, to the wiring step together with the chip
// variant. Wiring only computes: it touches no port and no context, so the same variant and row
// always give the same map.
class BoardBuilder {
 public:
  // Whatever a row's chain does not set keeps the default that Sio2Board gives it.
  constexpr explicit BoardBuilder(int32_t id) { d_.board_id = id; }

  // Pin codes of set 1 (entries 0..7) or set 2 (entries 8..15), in pin order.
  constexpr BoardBuilder& set1(std::initializer_list<uint8_t> codes) { return pins(0, codes); }
  constexpr BoardBuilder& set2(std::initializer_list<uint8_t> codes) { return pins(8, codes); }
  // Leaving top and bottom at 0 records an input without a divider. A later call for the same
  // channel replaces the earlier one, so a row can call supplies() and then override one of its
  // channels.
  constexpr BoardBuilder& voltage(int ch, uint8_t reg, double top = 0, double bottom = 0) {
    d_.volt_reg[ch] = reg;
    d_.volt_div[ch] = {top, bottom};
    return *this;
  }
  // Both entries are written on each call, so a board with one sensor gets kSio2NoTemp in the
  // second.
  constexpr BoardBuilder& system_temperatures(uint8_t r0, uint8_t r1 = kSio2NoTemp) {
    d_.temp_enable = 1;
    d_.temp_reg[0] = r0;
    d_.temp_reg[1] = r1;
    return *this;
  }
  // Only a flag, because the register is the same on every board and sio2_wiring fills it in.
  constexpr BoardBuilder& cpu_temperature() {
    d_.cpu_temp_enable = 1;
    return *this;
  }
  constexpr BoardBuilder& fans(bool fan0, bool fan1) {
    d_.fan_present[0] = fan0;
    d_.fan_present[1] = fan1;
    return *this;
  }
  constexpr BoardBuilder& fan0_duty(uint8_t reg) {
    d_.fan0_duty_reg = reg;
    return *this;
  }
  // Stays in the row: sio2_wiring does not copy it into the map. The same holds for prepare().
  constexpr BoardBuilder& no_smbus() {
    d_.avail_smbus = 0;
    return *this;
  }
  constexpr BoardBuilder& prepare(uint8_t ldn, uint8_t reg, uint8_t set_mask) {
    d_.preparation = {ldn, reg, set_mask};
    return *this;
  }
  // The supplies most boards wire: core and memory, 3.3 V through the ADC range, 5 V and 12 V.
  constexpr BoardBuilder& supplies() {
    // Register numbers do not follow channel numbers: channel 3 reads 0x26, not 0x23.
    return voltage(0, 0x20)
        .voltage(1, 0x21)
        .voltage(2, 0x22, 6.49, 10.0)
        .voltage(3, 0x26, 15.5, 10.0)
        .voltage(4, 0x24, 49.9, 10.0);
  }

  // Must stay implicit, since the kBoards initializers convert each chain to a Sio2Board without a
  // cast.
  constexpr operator Sio2Board() const { return d_; }

 private:
  // Pass at most eight codes per set: a ninth in set 1 would land in entry 8, the first pin of set
  // 2. Fewer are fine; board 50 fills entries 0..3 and leaves the rest at their default.
  constexpr BoardBuilder& pins(int first, std::initializer_list<uint8_t> codes) {
    int e = first;
    for (uint8_t c : codes) d_.pin_code[e++] = c;
    return *this;
  }
  Sio2Board d_;
};

using B = BoardBuilder;

// Row order is free, but ids must be unique because the lookup stops at the first match.
constexpr Sio2Board kBoards[] = {
    B(21)
        .set1({0x11, 0x12, 0x30, 0x31, 0x32, 0x33, 0x36, 0x37})
        .set2({0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77})
        .supplies()
        .fans(true, true)
        .cpu_temperature()
        .system_temperatures(kSio2SysTempReg)
        .prepare(0x03, 0xF0, 0x08),
    B(24)
        .set1({0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17})
        .supplies()
        .fans(true, true)
        .cpu_temperature()
        .system_temperatures(kSio2SysTempReg),
    B(45)
        .set1({0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37})
        .set2({0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47})
        .voltage(0, 0x20)
        .voltage(1, 0x21)
        .voltage(2, 0x22)
        .voltage(4, 0x24, 49.9, 10.0)
        .voltage(6, 0x28)
        .fans(true, true)
        .cpu_temperature()
        .system_temperatures(kSio2SysTempReg, 0x2B),
    B(47)
        .set1({0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27})
        .voltage(0, 0x20)
        .voltage(2, 0x22)
        .voltage(4, 0x24, 49.9, 10.0)
        .fans(true, false)
        .cpu_temperature()
        .system_temperatures(kSio2SysTempReg),
    // Board 48 feeds its 3.3 V rail to the ADC through a divider even though the ADC reaches 4 V.
    B(48)
        .set1({0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27})
        .supplies()
        .voltage(6, 0x28)
        .fans(true, true)
        .cpu_temperature()
        .system_temperatures(kSio2SysTempReg),
    B(50)
        .set1({0x50, 0x51, 0x52, 0x53})
        .supplies()
        .fans(true, true)
        .cpu_temperature()
        .system_temperatures(kSio2SysTempReg),
    B(51)
        .set1({0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57})
        .supplies()
        .fans(false, true)
        .cpu_temperature()
        .system_temperatures(kSio2SysTempReg),
    B(57)
        .set1({0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37})
        .supplies()
        .voltage(6, 0x28)
        .fans(true, true)
        .cpu_temperature()
        .system_temperatures(kSio2SysTempReg),
    B(58)
        .set1({0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47})
        .set2({0x80, 0x81, 0x82, 0x83})
        .supplies()
        .fans(true, true)
        .cpu_temperature()
        .system_temperatures(kSio2SysTempReg),
    B(59)
        .set1({0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67})
        .supplies()
        .fans(true, true)
        .cpu_temperature()
        .system_temperatures(kSio2SysTempReg),
    B(60)
        .set1({0x60, 0x61, 0x62, 0x63})
        .supplies()
        .fans(true, true)
        .fan0_duty(0x6A)
        .cpu_temperature()
        .system_temperatures(kSio2SysTempReg),
    // Board 61's chip reads no CPU diode: the board's sensor on the SMBus does.
    B(61)
        .set1({0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17})
        .supplies()
        .fans(true, true)
        .system_temperatures(kSio2SysTempReg),
    // Board 62's 5 V standby input has no divider in front of it.
    B(62)
        .set1({0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37})
        .supplies()
        .voltage(5, 0x25)
        .fans(true, true)
        .cpu_temperature()
        .system_temperatures(kSio2SysTempReg),
    B(63)
        .set1({0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27})
        .supplies()
        .fans(true, true)
        .cpu_temperature()
        .system_temperatures(kSio2SysTempReg)
        .no_smbus(),
    B(64)
        .set1({0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57})
        .supplies()
        .voltage(6, 0x28)
        .fans(true, true)
        .cpu_temperature()
        .system_temperatures(kSio2SysTempReg),
    // Secondary chips. Board 56's carries GPIO and the whole monitor beside the chipset watchdog;
    // board 84's continues the EC's GPIO with two sets and measures what the EC does not.
    B(56)
        .set1({0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17})
        .supplies()
        .voltage(6, 0x28)
        .fans(true, true)
        .cpu_temperature()
        .system_temperatures(kSio2SysTempReg, 0x2B),
    B(84)
        .set1({0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57})
        .set2({0x70, 0x71, 0x72, 0x73})
        .supplies()
        .voltage(6, 0x28)
        .fans(true, true)
        .system_temperatures(kSio2SysTempReg, 0x2B),
};

// Variants 1 and 2 carry the 3 V ADC, the others the 4 V one.
bool low_range(int32_t variant) { return variant == 1 || variant == 2; }

}  // namespace

// The pointer refers to the static table, so it stays valid and the caller must not free it. An id
// without a row gives null, which sio2_wiring accepts.
const Sio2Board* sio2_board(int32_t board_id) {
  for (const Sio2Board& b : kBoards)
    if (b.board_id == board_id) return &b;
  return nullptr;
}

Sio2Map sio2_wiring(int32_t variant, const Sio2Board* board) {
  // Starts zeroed, so whatever the pin loop skips stays 0.
  Sio2Map m = {};
  static const Sio2Board kNone = {};
  const Sio2Board& b = board != nullptr ? *board : kNone;
  for (int e = 0; e < kSio2PinEntries; ++e) {
    const uint8_t code = b.pin_code[e];
    m.sio_pin_code[e] = code;
    if (code >= kSio2NoPin) continue;
    const int group = code >> 4;
    // Code 0x36 is group 3, bit 6, hence mask 0x40. The low digit must be 0..7 for the mask to fit
    // its byte.
    m.sio_pin_mask[e] = 1u << (code & 0x0F);
    // A pin in an unwired group keeps its code and mask, so it still counts as a pin, but its
    // register fields stay 0.
    if (!sio2_group_wired(group)) continue;
    m.pin_sel_reg[e] = sio2_select_reg(group);
    m.pin_data_off[e] = sio2_data_offset(group);
    // Group 3 gives 0xBA and group 6 gives 0xBD; groups 7 and up get 0, as on the second set of
    // board 58.
    m.pin_pullup_reg[e] = group <= 6 ? static_cast<uint8_t>(0xB7 + group) : 0;
  }
  m.adc_full_scale = low_range(variant) ? 3.072 : 4.096;
  // One count is the full scale divided by 256: 3.072 / 256 = 0.012 and 4.096 / 256 = 0.016.
  // Change both values together.
  m.volt_lsb = low_range(variant) ? 0.012 : 0.016;
  for (int ch = 0; ch < kSio2VoltageChannels; ++ch) {
    m.volt_reg[ch] = b.volt_reg[ch];
    m.volt_div[ch] = b.volt_div[ch];
  }
  for (int t = 0; t < kSio2Temperatures; ++t) m.temp_reg[t] = b.temp_reg[t];
  m.temp_enable = b.temp_enable;
  // Set even for boards such as 61 that do not enable the reading, so a nonzero register does not
  // mean the sensor is in use; cpu_temp_enable tells that.
  m.cpu_temp_reg = kSio2CpuTempReg;
  m.cpu_temp_enable = b.cpu_temp_enable;
  for (int f = 0; f < kSio2Fans; ++f) m.fan_present[f] = b.fan_present[f];
  m.fan0_duty_reg = b.fan0_duty_reg;
  m.fan1_ctl_keep = 1;
  return m;
}

}  // namespace zeb
