// SPDX-License-Identifier: MIT
// The type-5 boards' data.
#include "backends/sio5/sio5_board_data.h"

#include <initializer_list>

namespace zeb {
namespace {

// Builds the board table and turns a row into the wiring map that configuration starts from. Each
// row is a chain of builder calls over the defaults of Sio5Board, so it names only what differs.
// Sets are numbered by the order of their calls, which makes that order part of the data.
// sio5_board finds a row by id, and sio5_wiring copies its wiring fields into a fresh map.
class BoardBuilder {
 public:
  constexpr explicit BoardBuilder(int32_t id) {
    d_.board_id = id;
    // Zero is a real pin, port 0 bit 0, so unused entries need the explicit no-pin mark.
    for (uint8_t& p : d_.gpio_pin) p = kSio5NoPin;
  }
  constexpr BoardBuilder& port(Sio5Port how) {
    d_.port = how;
    return *this;
  }
  constexpr BoardBuilder& hwm_base(uint16_t base) {
    d_.hwm_base = base;
    return *this;
  }
  // A channel that is never named keeps register 0.
  constexpr BoardBuilder& voltage(int ch, uint8_t reg, double top = 0, double bottom = 0) {
    d_.volt_reg[ch] = reg;
    d_.volt_div[ch] = {top, bottom};
    return *this;
  }
  // Replaces all three registers, so omitted ones become 0. A board without this call keeps the
  // default 0x74 for the first.
  constexpr BoardBuilder& temperatures(uint8_t r0, uint8_t r1 = 0, uint8_t r2 = 0) {
    d_.temp_reg[0] = r0;
    d_.temp_reg[1] = r1;
    d_.temp_reg[2] = r2;
    return *this;
  }
  constexpr BoardBuilder& fans(bool fan0, bool fan1) {
    d_.fan_present[0] = fan0;
    d_.fan_present[1] = fan1;
    return *this;
  }
  // A set of pins, each port * 10 + bit.
  constexpr BoardBuilder& set(std::initializer_list<uint8_t> pins) {
    d_.avail_gpio = 1;
    // Each set starts at a multiple of 8: the third fills entries 16 to 23. A shorter list leaves
    // the rest as no-pin, and a longer one would run into the next set, so pass at most eight.
    int e = d_.sets * 8;
    for (uint8_t p : pins) d_.gpio_pin[e++] = p;
    ++d_.sets;
    return *this;
  }
  // All eight bits of a port, 0 upwards or 7 downwards.
  constexpr BoardBuilder& port_set(int port, bool downwards = false) {
    // Port 4 gives 40 to 47; port 0 downwards gives 7 to 0.
    const auto p = [&](int i) { return static_cast<uint8_t>(port * 10 + (downwards ? 7 - i : i)); };
    return set({p(0), p(1), p(2), p(3), p(4), p(5), p(6), p(7)});
  }
  constexpr BoardBuilder& watchdog_preparation() {
    d_.watchdog_preparation = true;
    return *this;
  }
  constexpr BoardBuilder& gpio_writes(std::initializer_list<Sio5Write> writes) {
    // Writes are appended in the order listed, and a further call continues after them. The array
    // holds kSio5MaxWrites entries.
    for (const Sio5Write& w : writes) d_.gpio_writes[d_.gpio_write_count++] = w;
    return *this;
  }
  // The implicit conversion lets a chain of calls stand directly as a table element.
  constexpr operator Sio5Board() const { return d_; }

 private:
  Sio5Board d_;
};

using B = BoardBuilder;

// The rows are evaluated at compile time, so one that writes past an array of Sio5Board does not
// compile.
constexpr Sio5Board kBoards[] = {
    // Board 74's chip answers at 0x2E on most builds; its GPIO is on the SMBus expander. Its 5 V
    // standby input (channel 5) has no bottom resistor: no divider in front of it.
    B(74)
        .port(Sio5Port::kDetectBase)
        .voltage(0, 0x21)
        .voltage(1, 0x22)
        .voltage(3, 0x23)
        .voltage(4, 0x24, 180.0, 10.0)
        .voltage(5, 0x25, 10.0, 0.0)
        .temperatures(0x74, 0x75)
        .fans(true, false),
    // Board 88: the secondary chip beside the EC, with nine GPIO sets and both fan tachometers.
    B(88)
        .port(Sio5Port::kFixed4E)
        .hwm_base(0x0A35)
        .fans(true, true)
        .port_set(4)
        .port_set(1)
        .port_set(2)
        .port_set(3)
        .port_set(0, true)
        .port_set(5)
        .port_set(6)
        .port_set(7)
        .set({80, 81, 82, 83, kSio5NoPin, kSio5NoPin, kSio5NoPin, kSio5NoPin})
        .gpio_writes({{0x30, 0x01}, {0x2A, 0x00}, {0x2B, 0x00}, {0x2C, 0x00}}),
    B(100)
        .port(Sio5Port::kDetect)
        .hwm_base(0x0295)
        .voltage(0, 0x21)
        .voltage(2, 0x20, 10.0, 10.0)
        .voltage(3, 0x23, 20.0, 10.0)
        .voltage(4, 0x24, 180.0, 10.0)
        .fans(true, true)
        .set({71, 72, 73, 74, 75, 76, 77, 80})
        .watchdog_preparation()
        .gpio_writes({{0x30, 0x01}, {0x28, 0x20}, {0x80, 0x1F}, {0x88, 0xFE}, {0x83, 0xFF}, {0x8B, 0xFF}}),
    B(118)
        .port(Sio5Port::kDetectBase)
        .voltage(0, 0x21)
        .voltage(2, 0x20, 10.0, 10.0)
        .voltage(4, 0x24, 180.0, 10.0)
        .temperatures(0x74, 0x75)
        .fans(true, true)
        .watchdog_preparation(),
};

}  // namespace

// The pointer refers to the static table, so it stays valid and the caller must not free it.
const Sio5Board* sio5_board(int32_t board_id) {
  for (const Sio5Board& b : kBoards)
    if (b.board_id == board_id) return &b;
  return nullptr;
}

Sio5Map sio5_wiring(const Sio5Board* board) {
  // A null board gets the plain defaults with every pin marked unused, so the copying below needs
  // no separate case.
  static const Sio5Board kNone = B(-1);
  const Sio5Board& b = board != nullptr ? *board : kNone;
  Sio5Map m = {};
  for (int e = 0; e < kSio5PinEntries; ++e) m.gpio_pin[e] = b.gpio_pin[e];
  m.hwm_base = b.hwm_base;
  m.volt_lsb = b.volt_lsb;
  for (int ch = 0; ch < kSio5VoltageChannels; ++ch) {
    m.volt_reg[ch] = b.volt_reg[ch];
    m.volt_div[ch] = b.volt_div[ch];
  }
  m.cpu_temp_enable = b.cpu_temp_enable;
  // The temperature bank is the same for every board and has no field in the row.
  m.temp_bank = 0x04;
  for (int t = 0; t < kSio5Temperatures; ++t) m.temp_reg[t] = b.temp_reg[t];
  for (int f = 0; f < kSio5Fans; ++f) m.fan_present[f] = b.fan_present[f];
  return m;
}

}  // namespace zeb
