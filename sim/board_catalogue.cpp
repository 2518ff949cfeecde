// SPDX-License-Identifier: MIT
// Product names are a family code, the board number in three digits and a version letter per product
// built on that board: "ZB-EC012B" is the second product of EC board 12. Products of one board carry
// the same chips; only the letters that were built exist.
#include "sim/board_catalogue.h"

#include <cctype>
#include <span>

namespace zeb::sim {
namespace {

struct Board {
  int16_t id;
  int16_t chipset;
  int8_t variant;        // of the family's chip
  const char* versions;  // the letters products of this board were built with
};

// EC boards; their controllers all speak the same host interface.
constexpr Board kEcBoards[] = {
    {5, 2, 0, "A"},     {6, 3, 0, "AB"},    {7, 3, 0, "AB"},    {8, 4, 0, "AB"},    {9, 4, 0, "AB"},
    {10, 5, 0, "AB"},   {11, 5, 0, "AB"},   {12, 6, 0, "ABC"},  {13, 7, 0, "AB"},   {22, 7, 0, "AB"},
    {34, 6, 0, "AB"},   {35, 6, 0, "AB"},   {36, 8, 0, "A"},    {39, 23, 0, "A"},   {46, 8, 0, "A"},
    {49, 9, 0, "A"},    {52, 9, 0, "AB"},   {54, 10, 0, "AB"},  {65, 12, 0, "A"},   {66, 12, 0, "A"},
    {68, 13, 0, "AB"},  {71, 11, 0, "AB"},  {72, 11, 0, "AB"},  {73, 14, 0, "AB"},  {75, 13, 0, "AB"},
    {76, 15, 0, "AB"},  {77, 15, 0, "AB"},  {78, 16, 0, "AB"},  {79, 16, 0, "AB"},  {80, 14, 0, "AB"},
    {81, 17, 0, "AB"},  {82, 17, 0, "ABC"}, {83, 18, 0, "AB"},  {84, 15, 0, "A"},   {85, 18, 0, "AB"},
    {86, 18, 0, "AB"},  {88, 16, 0, "A"},   {89, 11, 0, "AB"},  {90, 19, 0, "A"},   {91, 17, 0, "AB"},
    {92, 19, 0, "AB"},  {94, 20, 0, "AB"},  {95, 17, 0, "A"},   {96, 10, 0, "AB"},  {97, 17, 0, "AB"},
    {98, 20, 0, "AB"},  {102, 21, 0, "A"},  {106, 21, 0, "AB"}, {107, 21, 0, "ABC"}, {109, 14, 0, "A"},
    {110, 22, 0, "AB"}, {111, 22, 0, "AB"}, {112, 20, 0, "AB"}, {113, 22, 0, "AB"}, {114, 23, 0, "AB"},
    {115, kAmdChipset, 0, "AB"}, {116, kAmdChipset, 0, "A"}, {117, 22, 0, "A"}, {119, 23, 0, "AB"},
};

// Type-1 Super I/O boards; the variant is the chip generation.
constexpr Board kSio1Boards[] = {
    {1, 0, 0, "AB"},  {2, 1, 0, "A"},   {3, 1, 1, "A"},   {4, 0, 1, "AB"},  {14, 2, 2, "A"},  {15, 2, 2, "AB"},
    {16, 3, 2, "A"},  {17, 3, 3, "A"},  {18, 4, 3, "AB"}, {19, 4, 4, "A"},  {20, 5, 4, "A"},  {23, 5, 4, "A"},
    {25, 6, 0, "A"},  {26, 6, 3, "A"},  {27, 7, 2, "A"},  {28, 7, 4, "A"},  {29, 8, 0, "A"},  {30, 8, 5, "A"},
    {31, 9, 5, "A"},  {32, 10, 5, "A"}, {33, 2, 0, "A"},  {37, 12, 5, "A"}, {38, 13, 5, "AB"}, {40, 14, 5, "A"},
    {41, 14, 3, "A"}, {42, 15, 5, "A"}, {43, 16, 5, "A"}, {44, 18, 5, "A"}, {53, 3, 0, "A"},  {101, 18, 5, "A"},
    {103, 19, 5, "A"}, {105, 20, 5, "A"},
};

// Type-2 Super I/O boards; the variant is the chip's ADC range.
constexpr Board kSio2Boards[] = {
    {21, 2, 1, "AB"}, {24, 1, 1, "A"}, {45, 0, 0, "A"},  {47, 3, 0, "A"},  {48, 3, 0, "AB"},
    {50, 4, 2, "A"},  {51, 4, 2, "A"}, {57, 5, 3, "A"},  {58, 5, 3, "A"},  {59, 6, 4, "AB"},
    {60, 6, 4, "A"},  {61, 7, 0, "AB"}, {62, 8, 1, "A"}, {63, 14, 3, "A"}, {64, 23, 4, "A"},
};

// Boards whose chipset watchdog is the main part.
constexpr Board kChipsetBoards[] = {{55, 1, 1, "A"}, {56, 0, 1, "A"}};

// Type-5 Super I/O boards.
constexpr Board kSio5Boards[] = {{74, 13, 0, "A"}, {100, 16, 0, "A"}, {118, 20, 0, "A"}};

struct Family {
  std::string_view code;
  Chip chip;
  std::span<const Board> boards;
};

constexpr Family kFamilies[] = {
    {"ZB-EC", Chip::kEc, kEcBoards},       {"TRX-Q", Chip::kSio1, kSio1Boards},
    {"KVS-M", Chip::kSio2, kSio2Boards},   {"CPX-N", Chip::kChipset, kChipsetBoards},
    {"NVF-G", Chip::kSio5, kSio5Boards},
};

// What some boards carry beside their main chip.
struct Extras {
  int16_t id;
  ChipSeat companion;
  bool gpio_expander, smbus_cpu_sensor, chipset_leds;
};

constexpr Extras kExtras[] = {
    {56, {Chip::kSio2, 1}, false, false, false},              // GPIO and the monitor on a Super I/O
    {61, {}, false, true, false},                             // the chip has no CPU diode input
    {65, {Chip::kPowerController, 1}, false, false, false},  // the power supply's controller
    {74, {Chip::kChipset, 17}, true, false, false},
    {84, {Chip::kSio2, 1}, false, false, false},
    {88, {Chip::kSio5, 0}, false, false, false},
    {90, {Chip::kChipset, 11}, false, false, false},          // GPIO pads of the chipset
    {95, {Chip::kSecondEc, 1}, false, false, false},
    {101, {}, true, false, false},
    {103, {}, true, false, false},
    {105, {}, true, false, false},
    {116, {}, false, false, true},
    {118, {}, true, false, false},
};

// The board number and version letter after the family code, if the name has them.
bool board_part(std::string_view rest, int& id, char& version) {
  if (rest.size() < 4) return false;
  id = 0;
  for (int i = 0; i < 3; ++i) {
    if (std::isdigit(static_cast<unsigned char>(rest[i])) == 0) return false;
    id = id * 10 + (rest[i] - '0');
  }
  version = rest[3];
  return true;
}

BoardHardware hardware_of(const Family& f, const Board& b) {
  BoardHardware h{};
  h.board_id = b.id;
  h.chipset = b.chipset;
  h.main = {f.chip, b.variant};
  for (const Extras& e : kExtras) {
    if (e.id != b.id) continue;
    h.companion = e.companion;
    h.gpio_expander = e.gpio_expander;
    h.smbus_cpu_sensor = e.smbus_cpu_sensor;
    h.chipset_leds = e.chipset_leds;
  }
  return h;
}

}  // namespace

std::optional<BoardHardware> board_for_product(std::string_view product) {
  for (const Family& f : kFamilies) {
    if (product.substr(0, f.code.size()) != f.code) continue;
    int id = 0;
    char version = 0;
    if (!board_part(product.substr(f.code.size()), id, version)) return std::nullopt;
    for (const Board& b : f.boards)
      if (b.id == id && std::string_view(b.versions).find(version) != std::string_view::npos)
        return hardware_of(f, b);
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace zeb::sim
