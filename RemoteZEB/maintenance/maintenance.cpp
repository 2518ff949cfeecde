// SPDX-License-Identifier: MIT
#include "maintenance/maintenance.h"

#include "maintenance/firmware_routes.h"

namespace rzeb {

// Builds the maintenance objects from the root folder and the environment and ties them together.
// The flash gate is created first and shared with the power control, so countdowns and flashes
// meet at the same gate.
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
  // Weakly: the store keeps the function, which must not keep the store.
  m.firmware->set_after_load([flash = m.flash, firmware = std::weak_ptr<FirmwareStore>(m.firmware),
                              power = m.power, tools = m.tools, log_folder = m.log_folder] {
    // Once the store is gone there is nothing to take over. Otherwise the captured members make up
    // a new Maintenance, since the local m does not outlive make_maintenance.
    if (std::shared_ptr<FirmwareStore> store = firmware.lock())
      take_over_flash_left_behind(Maintenance{flash, store, power, tools, log_folder});
  });
  return m;
}

}  // namespace rzeb
