// SPDX-License-Identifier: MIT
#include "maintenance/maintenance.h"

namespace rzeb {

MaintenanceSettings maintenance_settings(const std::string& root) {
  return MaintenanceSettings{root, flash_tools_folder(root), power_simulated_by_environment()};
}

Maintenance make_maintenance(const MaintenanceSettings& settings, std::shared_ptr<LibraryAccess> library) {
  Maintenance m;
  m.flash = std::make_shared<FlashGate>();
  m.firmware = std::make_shared<FirmwareStore>(settings.root + "/fw");
  m.power = std::make_shared<PowerControl>(m.flash,
                                           make_power_switch(settings.power_simulated, std::move(library)));
  m.tools = FlashTools{settings.root, settings.tools_folder};
  m.log_folder = settings.root + "/logs/";
  return m;
}

}  // namespace rzeb
