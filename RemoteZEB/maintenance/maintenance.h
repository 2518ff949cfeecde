// SPDX-License-Identifier: MIT
// The maintenance side of the server: firmware store and flashing, power control, log download. What
// their routes and detached workers share; every member is set up by make_maintenance at start-up.
#pragma once

#include <memory>
#include <string>

#include "frame/library_access.h"
#include "maintenance/firmware_store.h"
#include "maintenance/flash_gate.h"
#include "maintenance/flash_tools.h"
#include "maintenance/power_control.h"

namespace rzeb {

struct Maintenance {
  std::shared_ptr<FlashGate> flash;
  std::shared_ptr<FirmwareStore> firmware;
  std::shared_ptr<PowerControl> power;
  FlashTools tools;
  std::string log_folder;  // ends with a slash
};

struct MaintenanceSettings {
  std::string root;          // absolute: fw/ and logs/ lie below it
  std::string tools_folder;  // see flash_tools.h
  bool power_simulated = true;
};

// The settings of this process: the root, RZEB_FLASH_TOOLS, ZEBAPI_SIM and RZEB_POWER_SIMULATE.
MaintenanceSettings maintenance_settings(const std::string& root);

Maintenance make_maintenance(const MaintenanceSettings& settings, std::shared_ptr<LibraryAccess> library);

}  // namespace rzeb
