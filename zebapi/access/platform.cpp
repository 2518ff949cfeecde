// SPDX-License-Identifier: MIT
#include "access/platform.h"

#include <cstdlib>
#include <memory>

#include "access/linux_platform.h"
#include "sim/sim_platform.h"

namespace zeb {
namespace {

// Picks the provider from the environment on first use and keeps it: a non-empty ZEBAPI_SIM wins
// over ZEBAPI_SYSFS_ROOT, and changing either variable later has no effect.
std::unique_ptr<Platform> choose_platform() {
  const char* product = std::getenv("ZEBAPI_SIM");
  if (product != nullptr && *product != '\0') return sim::create_platform(product);
  const char* sysfs = std::getenv("ZEBAPI_SYSFS_ROOT");
  return std::make_unique<LinuxPlatform>(sysfs != nullptr && *sysfs != '\0' ? sysfs : "/sys");
}

}  // namespace

Platform& platform() {
  // Initialising a function-local static runs once even when several threads arrive together.
  static const std::unique_ptr<Platform> chosen = choose_platform();
  return *chosen;
}

}  // namespace zeb
