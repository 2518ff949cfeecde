// SPDX-License-Identifier: MIT
// Linux drivers for the chips these boards carry. Loaded beside the library, such a driver uses the
// same index/data port pairs, and two users of one pair corrupt each other's accesses; nothing on the
// library's side can prevent that, so it is named, with the module to unload. Each back-end names the
// kind of chip it drives; zebtool doctor shares this table (header only: no export).
#pragma once

#include <cstdint>
#include <string_view>

namespace zeb {

enum class ChipKind { kSuperIo, kChipset, kEc };

struct KernelDriver {
  const char* module;
  ChipKind chip;
  const char* what;
};

inline constexpr KernelDriver kKernelDrivers[] = {
    {"it87", ChipKind::kSuperIo, "hardware monitor of the Super I/O"},
    {"nct6775", ChipKind::kSuperIo, "hardware monitor of the Super I/O"},
    {"nct6683", ChipKind::kSuperIo, "hardware monitor of the Super I/O"},
    {"w83627ehf", ChipKind::kSuperIo, "hardware monitor of the Super I/O"},
    {"w83627hf", ChipKind::kSuperIo, "hardware monitor of the Super I/O"},
    {"f71882fg", ChipKind::kSuperIo, "hardware monitor of the Super I/O"},
    {"it87_wdt", ChipKind::kSuperIo, "watchdog of the Super I/O"},
    {"w83627hf_wdt", ChipKind::kSuperIo, "watchdog of the Super I/O"},
    {"f71808e_wdt", ChipKind::kSuperIo, "watchdog of the Super I/O"},
    {"gpio_it87", ChipKind::kSuperIo, "GPIO of the Super I/O"},
    {"gpio_f7188x", ChipKind::kSuperIo, "GPIO of the Super I/O"},
    {"gpio_winbond", ChipKind::kSuperIo, "GPIO of the Super I/O"},
    {"iTCO_wdt", ChipKind::kChipset, "watchdog of the chipset"},
    {"sp5100_tco", ChipKind::kChipset, "watchdog of the chipset"},
    {"i2c_i801", ChipKind::kChipset, "SMBus of the chipset"},
    {"i2c_piix4", ChipKind::kChipset, "SMBus of the chipset"},
    {"gpio_ich", ChipKind::kChipset, "GPIO of the chipset"},
    {"ec_sys", ChipKind::kEc, "embedded controller"},
};

// The driver a /proc/ioports owner or a module name names: the longest that fits (it87_wdt, not it87).
inline const KernelDriver* kernel_driver_in(std::string_view owner) {
  const KernelDriver* found = nullptr;
  for (const KernelDriver& d : kKernelDrivers)
    if (owner.find(d.module) != std::string_view::npos &&
        (found == nullptr || std::string_view(d.module).size() > std::string_view(found->module).size()))
      found = &d;
  return found;
}

}  // namespace zeb
