// SPDX-License-Identifier: MIT
// Most EC boards run one firmware layout: GPIO set 1 at RAM 0x2B/0x2C, the board temperature at 0x03, the
// CPU's at 0x00, the converter pairs of inputs 0 to 4 at 0x20 to 0x33, fan tachometers at 0x10 to 0x13 and
// one fan loop at 0x16 to 0x1A. Boards differ from it by a few parts fitted or left off; the older boards
// (6 to 10) run a firmware that keeps its readings among the internal registers, and a few boards have a
// layout of their own.
#include "sim/ec_boards.h"

#include <span>

#include "sim/wiring.h"

namespace zeb::sim {
namespace {

// The converter: 10 bits over a 3 V reference, behind the board's divider (top and bottom in kOhm).
constexpr double kVoltsPerCount = 3.0 / 1023;
constexpr double through(double top_kohm, double bottom_kohm) {
  return kVoltsPerCount * (top_kohm + bottom_kohm) / bottom_kohm;
}

constexpr EcPlace ram(uint16_t high, uint16_t low = kEcNowhere) { return {high, low, false}; }
constexpr EcPlace internal(uint16_t high, uint16_t low = kEcNowhere) { return {high, low, true}; }

constexpr void wire(EcFirmware& fw, EcRail rail) {
  for (int i = 0; i < fw.rail_count; ++i)
    if (fw.rails[i].channel == rail.channel) {
      fw.rails[i] = rail;
      return;
    }
  fw.rails[fw.rail_count++] = rail;
}

constexpr void unwire(EcFirmware& fw, uint8_t channel) {
  for (int i = 0; i < fw.rail_count; ++i)
    if (fw.rails[i].channel == channel) {
      fw.rails[i] = fw.rails[--fw.rail_count];
      return;
    }
}

constexpr EcFanSlot fan_loop(EcPlace speed, uint8_t first, bool low_duty) {
  EcFanSlot f{speed};
  f.mode = first;
  f.duty = static_cast<uint8_t>(first + 1);
  f.high_temperature = static_cast<uint8_t>(first + 2);
  f.extra = static_cast<uint8_t>(first + 3);
  if (low_duty) f.low_duty = static_cast<uint8_t>(first + 4);
  return f;
}

constexpr EcFirmware standard() {
  EcFirmware fw{};
  fw.sets[0] = {0x2B, 0x2C};
  fw.cpu_temperature = ram(0x00);
  fw.board_temperature = ram(0x03);
  wire(fw, {0, ram(0x21, 0x20), kVoltsPerCount});  // core, straight in
  wire(fw, {1, ram(0x33, 0x32), kVoltsPerCount});  // memory: the firmware reports it at the pin
  wire(fw, {2, ram(0x23, 0x22), through(10, 10)});
  wire(fw, {3, ram(0x25, 0x24), through(22, 10)});
  wire(fw, {4, ram(0x31, 0x30), through(56, 10)});
  fw.fans[0] = fan_loop(ram(0x10, 0x11), 0x16, true);
  fw.fans[1].speed = ram(0x12, 0x13);
  return fw;
}

// The older firmware: readings among the internal registers, GPIO pin by pin, the processor's own core
// voltage; the tachometer cannot be read from the host.
struct PinWiring {
  uint16_t control[8];
  uint16_t data[8];
  uint8_t mask[8];
};
constexpr PinWiring kPinsA = {{0x165C, 0x1646, 0x162D, 0x163B, 0x1637, 0x1658, 0x1659, 0x165A},
                              {0x160A, 0x1607, 0x1604, 0x1606, 0x1605, 0x160A, 0x160A, 0x160A},
                              {0x10, 0x40, 0x20, 0x08, 0x80, 0x01, 0x02, 0x04}};
constexpr PinWiring kPinsB = {{0x164A, 0x1649, 0x1641, 0x1635, 0x1617, 0x165A, 0x1659, 0x1658},
                              {0x1608, 0x1608, 0x1607, 0x1605, 0x1601, 0x160A, 0x160A, 0x160A},
                              {0x04, 0x02, 0x02, 0x20, 0x80, 0x04, 0x02, 0x01}};

constexpr EcFirmware older(const PinWiring& pins, bool cpu_diode) {
  EcFirmware fw{};
  for (int p = 0; p < 8; ++p) fw.pins[p] = {pins.control[p], pins.data[p], pins.mask[p]};
  fw.pin_count = 8;
  fw.core_from_processor = true;
  if (cpu_diode) fw.cpu_temperature = internal(0x30C);
  fw.board_temperature = internal(0x32D, 0x32E);  // the thermistor
  wire(fw, {1, internal(0x322, 0x323), through(6.49, 10)});
  wire(fw, {3, internal(0x32B, 0x32C), through(15, 10)});
  wire(fw, {4, internal(0x320, 0x321), through(49.9, 10)});
  fw.fans[0] = fan_loop({}, 0x16, true);
  return fw;
}

// The LAN-bypass boards: three fan loops, a third temperature, no GPIO header.
constexpr EcFirmware lan_bypass() {
  EcFirmware fw = standard();
  fw.sets[0] = {};
  fw.fans[0] = fan_loop(ram(0x11, 0x10), 0x16, true);
  fw.fans[1] = fan_loop(ram(0x13, 0x12), 0x26, false);
  fw.fans[2] = fan_loop(ram(0x15, 0x14), 0x36, false);
  fw.temperature6 = ram(0x05);
  return fw;
}

// What a board changes from the standard layout.
enum Difference : uint32_t {
  kTachBytesSwapped = 1u << 0,  // the tachometer pairs keep their low byte first
  kOneFan = 1u << 1,            // no second fan
  kNoCpuDiode = 1u << 2,
  kNoGpioHeader = 1u << 3,
  kNoInput3 = 1u << 4,
  kNoInput4 = 1u << 5,
  kInput3On15k = 1u << 6,    // input 3 divided by 15k/10k instead of 22k/10k
  kInput4On49k9 = 1u << 7,   // input 4 divided by 49.9k/10k instead of 56k/10k
  kInput4On10k = 1u << 8,    // input 4 divided by 10k/10k
};

constexpr EcFirmware differing(uint32_t d) {
  EcFirmware fw = standard();
  if (d & kTachBytesSwapped) {
    fw.fans[0].speed = ram(0x11, 0x10);
    fw.fans[1].speed = ram(0x13, 0x12);
  }
  if (d & kOneFan) fw.fans[1].speed = {};
  if (d & kNoCpuDiode) fw.cpu_temperature = {};
  if (d & kNoGpioHeader) fw.sets[0] = {};
  if (d & kNoInput3) unwire(fw, 3);
  if (d & kNoInput4) unwire(fw, 4);
  if (d & kInput3On15k) wire(fw, {3, ram(0x25, 0x24), through(15, 10)});
  if (d & kInput4On49k9) wire(fw, {4, ram(0x31, 0x30), through(49.9, 10)});
  if (d & kInput4On10k) wire(fw, {4, ram(0x31, 0x30), through(10, 10)});
  return fw;
}

struct StandardBoard {
  int16_t id;
  uint32_t differences;
};

constexpr StandardBoard kStandardBoards[] = {
    {5, kNoGpioHeader},       {11, kTachBytesSwapped}, {12, kTachBytesSwapped},
    {13, kInput4On49k9},      {22, kTachBytesSwapped | kOneFan},
    {34, kTachBytesSwapped},  {35, kTachBytesSwapped}, {36, kOneFan},
    {39, kNoCpuDiode},        {46, kOneFan},           {49, kTachBytesSwapped | kOneFan},
    {52, kNoInput4},          {54, kNoInput3},         {65, 0},
    {66, kNoInput4},          {68, kTachBytesSwapped}, {71, kTachBytesSwapped},
    {72, kTachBytesSwapped},  {73, kTachBytesSwapped}, {75, kNoGpioHeader},
    {77, kTachBytesSwapped},  {78, kTachBytesSwapped}, {79, kInput3On15k},
    {80, kTachBytesSwapped},  {81, kTachBytesSwapped}, {82, 0},
    {83, 0},                  {84, 0},                 {85, kTachBytesSwapped},
    {86, kTachBytesSwapped},  {88, kNoCpuDiode},       {89, kNoGpioHeader},
    {90, kNoCpuDiode},        {91, 0},                 {92, kTachBytesSwapped},
    {94, kTachBytesSwapped},  {96, 0},                 {97, 0},
    {98, kInput4On10k},       {102, 0},                {106, 0},
    {109, kOneFan},           {110, 0},                {112, 0},
};

// Board 76: five GPIO sets; the registers of sets 2 to 5 take the place of inputs 1 and 4.
constexpr EcFirmware five_sets() {
  EcFirmware fw = standard();
  const uint8_t direction[5] = {0x2B, 0x30, 0x31, 0xFF, 0xFF};
  const uint8_t data[5] = {0x2C, 0x32, 0x33, 0x34, 0x35};
  for (int s = 0; s < 5; ++s) fw.sets[s] = {direction[s], data[s]};
  unwire(fw, 1);
  unwire(fw, 4);
  return fw;
}

// Boards 107, 111 and 119: a second, four-pin set.
constexpr EcFirmware two_sets() {
  EcFirmware fw = standard();
  fw.sets[1] = {0x1B, 0x1C};
  return fw;
}

// Boards 113 to 115: the fan loops swapped round, the CPU fan's from 0x26; both loops share the low-duty
// byte at 0x1A.
constexpr EcFirmware two_fan_loops() {
  EcFirmware fw = standard();
  fw.fans[0] = fan_loop(ram(0x13, 0x12), 0x26, false);
  fw.fans[0].low_duty = 0x1A;
  fw.fans[1] = fan_loop(ram(0x11, 0x10), 0x16, true);
  return fw;
}

// Board 116: the firmware reports its 24 V inputs in millivolts; input 6 converts on request.
constexpr EcFirmware board_116() {
  EcFirmware fw = lan_bypass();
  wire(fw, {4, ram(0x1B, 0x1C), 0.001});
  wire(fw, {16, ram(0x2B, 0x2C), 0.001});
  wire(fw, {6, ram(0x31, 0x30), through(10, 10), true});
  return fw;
}

// Board 117: two current sensors.
constexpr EcFirmware board_117() {
  EcFirmware fw = lan_bypass();
  fw.currents[fw.current_count++] = {0, ram(0x76, 0x77), 0.00323486328125};
  fw.currents[fw.current_count++] = {1, ram(0x78, 0x79), 0.00323486328125};
  return fw;
}

// Board 95's first EC: its tachometer sits where the older firmware kept it.
constexpr EcFirmware board_95() {
  EcFirmware fw = standard();
  fw.fans[0].speed = ram(0x0D, 0x0E);
  return fw;
}

// Board 95's second EC measures the power rails and drives the system fan.
constexpr EcFirmware board_95_second() {
  EcFirmware fw{};
  wire(fw, {5, ram(0x33, 0x32), through(56, 10)});
  wire(fw, {6, ram(0x21, 0x20), through(10, 10), true});
  wire(fw, {9, ram(0x23, 0x22), through(10, 10)});
  wire(fw, {10, ram(0x25, 0x24), through(22, 10)});
  wire(fw, {16, ram(0x31, 0x30), through(56, 10)});
  // Rails the firmware reports already scaled.
  wire(fw, {13, ram(0x65, 0x64), 0.00125});
  wire(fw, {14, ram(0x69, 0x68), 0.00125});
  wire(fw, {15, ram(0x6D, 0x6C), 0.00125});
  wire(fw, {17, ram(0x5B, 0x5A), 0.001476});
  fw.currents[fw.current_count++] = {2, ram(0x67, 0x66), 0.001};
  fw.currents[fw.current_count++] = {3, ram(0x6B, 0x6A), 0.001};
  fw.currents[fw.current_count++] = {4, ram(0x6F, 0x6E), 0.001};
  fw.currents[fw.current_count++] = {5, ram(0x5D, 0x5C), 0.001983};
  fw.fans[1] = fan_loop(ram(0x13, 0x12), 0x26, true);
  return fw;
}

}  // namespace

EcFirmware ec_firmware(int32_t board_id, int index) {
  if (index == 1) return board_id == 95 ? board_95_second() : EcFirmware{};
  for (const StandardBoard& b : kStandardBoards)
    if (b.id == board_id) return differing(b.differences);
  switch (board_id) {
    case 6:
    case 8: return older(kPinsA, true);
    case 10: return older(kPinsA, false);
    case 7:
    case 9: return older(kPinsB, false);
    case 76: return five_sets();
    case 95: return board_95();
    case 107:
    case 111:
    case 119: return two_sets();
    case 113:
    case 114:
    case 115: return two_fan_loops();
    case 116: return board_116();
    case 117: return board_117();
    default: return EcFirmware{};
  }
}

const EcRail* ec_rail(const EcFirmware& fw, int32_t channel) {
  return input_on(std::span<const EcRail>(fw.rails, fw.rail_count), static_cast<unsigned>(channel));
}

const EcCurrentInput* ec_current_input(const EcFirmware& fw, int32_t channel) {
  return input_on(std::span<const EcCurrentInput>(fw.currents, fw.current_count), static_cast<unsigned>(channel));
}

}  // namespace zeb::sim
