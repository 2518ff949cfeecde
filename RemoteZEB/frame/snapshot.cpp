// SPDX-License-Identifier: MIT
#include "frame/snapshot.h"

#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstring>

#include "frame/library.h"

namespace rzeb {
namespace {

// Reads the board's identity texts and GPIO layout through a BoardQueries table and prints the
// texts. take_snapshot asks in slot order, then for the GPIO sets; an unsupported text or version
// leaves its slot empty, while another failure ends the run at once with that status.
// print_snapshot shows what was filled. The names here serve the error lines and must stay in the
// order of the slots.
constexpr std::array<const char*, 8> kQueryNames = {
    "ZEB_API_GetVersion",        "ZEB_Board_GetBIOSVersion",  "ZEB_Board_GetBIOSVendor",
    "ZEB_Board_GetECVersion",    "ZEB_Board_GetPlatformName", "ZEB_Board_GetSerialNumber",
    "ZEB_Board_GetPlatformType", "ZEB_Get_Platform_Version",
};

void copy_to_slot(char* slot, const char* text) {
  // The library promises a NUL within 80 bytes; the copy stays inside the slot even if one broke that.
  const size_t length = strnlen(text, kSlotSize - 1);
  std::memcpy(slot, text, length);
  // length is at most 79, so the NUL lands on the slot's last byte at the latest.
  slot[length] = '\0';
}

}  // namespace

const BoardQueries& library_queries() {
  static const BoardQueries queries{
      {ZEB_API_GetVersion, ZEB_Board_GetBIOSVersion, ZEB_Board_GetBIOSVendor, ZEB_Board_GetECVersion,
       ZEB_Board_GetPlatformName, ZEB_Board_GetSerialNumber, ZEB_Board_GetPlatformType},
      ZEB_Get_Platform_Version,
      ZEB_GPIO_TotalSet,
      ZEB_GPIO_TotalNumber,
  };
  return queries;
}

int32_t take_snapshot(Snapshot& snapshot, const BoardQueries& queries) {
  // Clears what an earlier call left, so a skipped slot is empty and a skipped set has 0 pins.
  snapshot = Snapshot{};
  for (size_t i = 0; i < queries.texts.size(); ++i) {
    // Larger than the library's 80-byte texts, zeroed, so a misbehaving query still ends in a NUL.
    char text[kSlotSize + 1] = {};
    const int32_t status = queries.texts[i] ? queries.texts[i](text) : NOT_SUPPORT;
    if (status == NOT_SUPPORT) continue;
    if (status != NOERROR) {
      spdlog::error("{} Error!code {}", kQueryNames[i], status);
      return status;
    }
    copy_to_slot(snapshot.boardinfo[i], text);
  }

  int32_t version = 0;
  const int32_t status = queries.platform_version ? queries.platform_version(&version) : NOT_SUPPORT;
  if (status == NOERROR) {
    std::snprintf(snapshot.boardinfo[7], kSlotSize, "%d", version);
  } else if (status != NOT_SUPPORT) {
    spdlog::error("{} Error!code {}", kQueryNames[7], status);
    return status;
  }

  int32_t sets = 0;
  const int32_t set_status = queries.gpio_total_set(&sets);
  // A board without GPIO is no failure: gpioset stays 0.
  if (set_status == NOT_SUPPORT) return NOERROR;
  if (set_status != NOERROR) {
    spdlog::error("ZEB_GPIO_TotalSet Error!code {}", set_status);
    return set_status;
  }
  if (sets > kMaxGpioSets) {
    spdlog::warn("GPIO Set count {} exceeds {}: only sets 1 to {} are served", sets, kMaxGpioSets,
                 kMaxGpioSets);
    // Must happen before the loop: a count of 20 would write past the 16 entries of gpiosetpin.
    sets = kMaxGpioSets;
  }
  snapshot.gpioset = sets < 0 ? 0 : sets;
  for (int32_t set = 1; set <= snapshot.gpioset; ++set) {
    int32_t pins = 0;
    const int32_t pin_status = queries.gpio_total_number(set, &pins);
    // Unlike above, NOT_SUPPORT is a failure here too, since the library has just counted this
    // set.
    if (pin_status != NOERROR) {
      spdlog::error("ZEB_GPIO_TotalNumber Error!code {}", pin_status);
      return pin_status;
    }
    snapshot.gpiosetpin[set - 1] = pins;
    spdlog::info("GPIO Set {} pin number={}", set, pins);
  }
  return NOERROR;
}

void print_snapshot(const Snapshot& snapshot) {
  for (int i = 0; i < kBoardSlots; ++i) {
    // data() works with %s because the labels come from string literals, which end in a NUL.
    std::printf("%14s : %s\n", boardidx[i].data(), snapshot.boardinfo[i]);
    spdlog::info("{}: {}", boardidx[i], snapshot.slot(i));
  }
  std::fflush(stdout);
}

}  // namespace rzeb
