// SPDX-License-Identifier: MIT
// Two generations of the chip: the older one (variants 1 to 4) counts fan periods through a divisor and
// keeps its CPU temperature in bank 1 with a half-degree bit; the newer one (variants 0 and 5) counts in 13
// bits, keeps its temperatures in bank 3 and runs its fans itself. Boards of the newer chip wire their
// rails to bank 3, those of the older one to bank 0.
#include "sim/sio1_boards.h"

#include <span>

namespace zeb::sim {
namespace {

constexpr uint8_t kUnwired = 0xF0;

bool newer_chip(int32_t variant) { return variant == 0 || variant == 5; }

// Volts per count of the chip's converter: 16 mV on variants 3 and 4, 8 mV on the others.
double converter_step(int32_t variant) { return variant == 3 || variant == 4 ? 0.016 : 0.008; }

// Inputs 3 and 8 carry an attenuator of their own for a 12 V rail, used where the board fits no
// divider; the battery input divides internally (by 4.25 on variant 2, by 2 elsewhere).
constexpr double kAttenuation = 4.28;

constexpr double divided(double top, double bottom) { return (top + bottom) / bottom; }

struct Rail {
  uint8_t channel, reg;
  double top, bottom;  // kOhm; both 0: straight in
};

// The supply rails of an older-chip board, in bank 0: 12 V through 30k/10k, the battery at bank 5, 0x51.
constexpr Rail kOlderRails[] = {{0, 0x20, 0, 0}, {1, 0x21, 0, 0}, {2, 0x22, 0, 0}, {3, 0x23, 0, 0},
                                {4, 0x24, 30, 10}};
// ... of a newer-chip board, in bank 3, the battery at bank 0, 0x05.
constexpr Rail kNewerRails[] = {{0, 0x00, 0, 0}, {1, 0x02, 0, 0}, {2, 0x03, 10, 10}, {3, 0x04, 39.2, 10},
                                {4, 0x01, 110, 10}};

// A board's header: set 1 and set 2 as runs of consecutive pins of one group (count 0: no such set).
struct Board {
  int16_t id;
  uint8_t set1_first, set1_count, set2_first, set2_count;
  bool at_4e;
};

constexpr Board kBoards[] = {
    // Newer chip, variant 0.
    {1, 0x10, 8, 0x20, 8, false}, {2, 0x10, 8, 0, 0, false},  {25, 0x30, 8, 0x40, 4, false},
    {29, 0x50, 8, 0, 0, true},    {33, 0x10, 6, 0, 0, false}, {53, 0x20, 8, 0, 0, false},
    // Older chip, variants 1 to 4.
    {3, 0, 0, 0x60, 8, false},    {4, 0x30, 8, 0, 0, false},  {14, 0x10, 8, 0x20, 8, false},
    {15, 0x30, 8, 0x40, 8, false}, {16, 0x50, 8, 0, 0, false}, {27, 0x60, 8, 0, 0, false},
    {17, 0x10, 8, 0x20, 8, false}, {18, 0x30, 8, 0, 0, false}, {26, 0x40, 8, 0, 0, false},
    {41, 0x20, 6, 0, 0, false},   {19, 0x10, 8, 0, 0, false}, {20, 0x20, 8, 0x30, 8, false},
    {23, 0, 0, 0, 0, false},      {28, 0x30, 8, 0, 0, false},
    // Newer chip, variant 5.
    {30, 0x00, 8, 0x10, 8, false}, {31, 0x30, 8, 0, 0, false}, {32, 0x40, 8, 0, 0, false},
    {37, 0x50, 8, 0, 0, false},   {38, 0, 0, 0, 0, false},    {40, 0x60, 8, 0, 0, false},
    {42, 0x70, 8, 0, 0, false},   {43, 0x00, 8, 0, 0, true},  {44, 0x10, 8, 0x20, 4, false},
    // GPIO on an SMBus expander instead.
    {101, 0, 0, 0, 0, false},     {103, 0, 0, 0, 0, false},   {105, 0, 0, 0, 0, false},
};

// Headers that are not runs of one group.
struct Scattered {
  int16_t id;
  uint8_t set1[8];
};
constexpr Scattered kScattered[] = {
    {3, {0x20, 0x21, 0x24, 0x25, 0x26, 0x27, 0x30, 0x31}},
    {23, {0x10, 0x11, 0x12, 0x13, 0x30, 0x31, 0x32, 0x33}},
    {38, {0x24, 0x25, 0x26, 0x27, 0x20, 0x21, 0x22, 0x23}},  // the panel board: pin 1 is bit 4
};

void wire_header(Sio1Hardware& h, const Board& b) {
  for (int i = 0; i < b.set1_count; ++i) h.pin_code[i] = static_cast<uint8_t>(b.set1_first + i);
  for (int i = 0; i < b.set2_count; ++i) h.pin_code[8 + i] = static_cast<uint8_t>(b.set2_first + i);
  for (const Scattered& s : kScattered)
    if (s.id == b.id)
      for (int i = 0; i < 8; ++i) h.pin_code[i] = s.set1[i];
}

// Fans on the older chip: fans 0 to 2 count through divisor bits in 0x47, 0x4B and 0x5D.
constexpr Sio1Tach kOlderTach[kSio1Fans] = {
    {false, 0x29, 0, 0x47, 6, 0x5D, 4, 0x29},
    {true, 0x28, 0, 0x47, 4, 0x5D, 3, 0x19},  // the system fan, fitted on every board
    {true, 0x2A, 0, 0x4B, 6, 0x5D, 5, 0x39},
    {},
    {true, 0x24, 0x25, 0, 0, 0, 0, 0x99},
};
// ... on the newer chip: 13-bit count pairs; no fifth fan.
constexpr Sio1Tach kNewerTach[kSio1Fans] = {
    {true, 0x22, 0x23, 0x47, 6, 0x5D, 4, 0x29},
    {true, 0x20, 0x21, 0x47, 4, 0x5D, 3, 0x19},
    {true, 0x24, 0x25, 0x4B, 6, 0x5D, 5, 0x39},
    {},
    {false, 0x24, 0x25, 0, 0, 0, 0, 0x99},
};

void wire(Sio1Hardware& h, int32_t variant, uint8_t bank, const Rail& r) {
  const double step = converter_step(variant);
  double gain = r.top + r.bottom > 0 ? divided(r.top, r.bottom) : 1.0;
  if ((r.channel == 3 || r.channel == 8) && r.top == 0) gain = kAttenuation;
  h.voltages[r.channel] = {bank, r.reg, step * gain};
}

void wire_rails(Sio1Hardware& h, int32_t variant, int16_t id) {
  const bool newer = newer_chip(variant);
  const uint8_t bank = newer ? 3 : 0;
  for (const Rail& r : newer ? std::span<const Rail>(kNewerRails) : std::span<const Rail>(kOlderRails))
    wire(h, variant, bank, r);
  if (!newer) {
    h.voltages[6] = {5, 0x51, 0.008 * (variant == 2 ? 4.25 : 2.0)};
  } else if (id == 53) {
    // Board 53 fits a 24 V rail on input 5 and takes its battery behind the same 20k/10k divider.
    wire(h, variant, bank, {5, 0x06, 20, 10});
    h.voltages[6] = {3, 0x07, 0.008 * divided(20, 10)};
  } else {
    h.voltages[6] = {0, 0x05, 0.008 * 2.0};
  }
  if (id == 38) h.voltages[1] = {};  // the panel board has no memory rail
}

void wire_fans(Sio1Hardware& h, int32_t variant, int16_t id) {
  const Sio1Tach* tach = newer_chip(variant) ? kNewerTach : kOlderTach;
  for (int n = 0; n < kSio1Fans; ++n) h.fans[n] = tach[n];
  if (id == 27) h.fans[0].wired = true;   // a CPU fan as well
  if (id == 33) h.fans[1].wired = false;
  if (id == 38) h.fans[4].wired = true;   // the panel board's fifth header
}

}  // namespace

Sio1Hardware sio1_hardware(int32_t variant, int32_t board_id) {
  Sio1Hardware h{};
  for (uint8_t& code : h.pin_code) code = kUnwired;
  const bool newer = newer_chip(variant);
  h.wdt_mode_reg = newer ? 0xF0 : 0xF5;
  h.wdt_count_reg = newer ? 0xF1 : 0xF6;
  h.wdt_minute_mask = 0x08;
  h.cpu_temp_bank = newer ? 3 : 1;
  h.cpu_temp_reg = newer ? 0x0D : 0x50;
  h.cpu_temp_half_reg = newer ? 0 : 0x51;
  h.sys_temp_bank = newer ? 3 : 0;
  h.sys_temp_reg = newer ? 0x0C : 0x27;
  h.count_13bit = newer;
  h.runs_fans = newer;
  for (const Board& b : kBoards) {
    if (b.id != board_id) continue;
    h.at_4e = b.at_4e;
    wire_header(h, b);
    wire_rails(h, variant, b.id);
    wire_fans(h, variant, b.id);
    if (b.id == 38) h.backlight = {true, kSio1LdnGpioA, 0xF8, 0xF9, 0x10, 0x08};
  }
  return h;
}

}  // namespace zeb::sim
