// SPDX-License-Identifier: MIT
// The rails repeat from board to board: core and memory straight into the ADC, 5 V through 15.5k/10k,
// 12 V through 49.9k/10k. The 3.3 V rail goes straight in where the chip's ADC reaches 4 V and through
// 6.49k/10k where it reaches only 3 V (and on board 48, which divides it regardless).
#include "sim/sio2_boards.h"

#include <initializer_list>
#include <span>

#include "sim/wiring.h"

namespace zeb::sim {
namespace {

constexpr Sio2Rail kCore = {0, 0x20, 0, 0};
constexpr Sio2Rail kMemory = {1, 0x21, 0, 0};
constexpr Sio2Rail k3v3 = {2, 0x22, 0, 0};
constexpr Sio2Rail k3v3Divided = {2, 0x22, 6.49, 10.0};
constexpr Sio2Rail k5v = {3, 0x26, 15.5, 10.0};
constexpr Sio2Rail k12v = {4, 0x24, 49.9, 10.0};
constexpr Sio2Rail k5vStandby = {5, 0x25, 0, 0};
constexpr Sio2Rail kBattery = {6, 0x28, 0, 0};

constexpr uint8_t kNone = kSio2NoTemp;
constexpr uint8_t kBoardDiode = kSio2SysTempReg;
constexpr uint8_t kSecondDiode = 0x2B;

constexpr Sio2Wiring wiring(int32_t id, std::initializer_list<Sio2Rail> rails, uint8_t second_diode, bool fan0,
                            bool fan1) {
  Sio2Wiring w{};
  w.board_id = id;
  for (const Sio2Rail& r : rails) w.rails[w.rail_count++] = r;
  w.system_sensors[0] = kBoardDiode;
  w.system_sensors[1] = second_diode;
  w.system_sensors[2] = kNone;
  w.fans[0] = fan0;
  w.fans[1] = fan1;
  return w;
}

constexpr Sio2Wiring kBoards[] = {
    // ADC reaching 3 V.
    wiring(21, {kCore, kMemory, k3v3Divided, k5v, k12v}, kNone, true, true),
    wiring(24, {kCore, kMemory, k3v3Divided, k5v, k12v}, kNone, true, true),
    wiring(50, {kCore, kMemory, k3v3Divided, k5v, k12v}, kNone, true, true),
    wiring(51, {kCore, kMemory, k3v3Divided, k5v, k12v}, kNone, false, true),
    wiring(62, {kCore, kMemory, k3v3Divided, k5v, k12v, k5vStandby}, kNone, true, true),
    wiring(56, {kCore, kMemory, k3v3Divided, k5v, k12v, kBattery}, kSecondDiode, true, true),
    wiring(84, {kCore, kMemory, k3v3Divided, k5v, k12v, kBattery}, kSecondDiode, true, true),
    // ADC reaching 4 V.
    wiring(45, {kCore, kMemory, k3v3, k12v, kBattery}, kSecondDiode, true, true),
    wiring(47, {kCore, k3v3, k12v}, kNone, true, false),
    wiring(48, {kCore, kMemory, k3v3Divided, k5v, k12v, kBattery}, kNone, true, true),
    wiring(57, {kCore, kMemory, k3v3, k5v, k12v, kBattery}, kNone, true, true),
    wiring(58, {kCore, kMemory, k3v3, k5v, k12v}, kNone, true, true),
    wiring(59, {kCore, kMemory, k3v3, k5v, k12v}, kNone, true, true),
    wiring(60, {kCore, kMemory, k3v3, k5v, k12v}, kNone, true, true),
    wiring(61, {kCore, kMemory, k3v3, k5v, k12v}, kNone, true, true),
    wiring(63, {kCore, kMemory, k3v3, k5v, k12v}, kNone, true, true),
    wiring(64, {kCore, kMemory, k3v3, k5v, k12v, kBattery}, kNone, true, true),
};

constexpr Sio2Wiring kUnwired = wiring(-1, {}, kNone, false, false);

}  // namespace

const Sio2Wiring& sio2_wiring_of(int32_t board_id) {
  for (const Sio2Wiring& w : kBoards)
    if (w.board_id == board_id) return w;
  return kUnwired;
}

const Sio2Rail* sio2_rail(const Sio2Wiring& w, unsigned channel) {
  return input_on(std::span<const Sio2Rail>(w.rails, w.rail_count), channel);
}

}  // namespace zeb::sim
