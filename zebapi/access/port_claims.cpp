// SPDX-License-Identifier: MIT
#include "access/port_claims.h"

#include <atomic>
#include <cstdio>
#include <sstream>

#include "access/platform.h"
#include "backends/registry.h"
#include "kernel_drivers/kernel_drivers.h"

namespace zeb {

// Finds kernel drivers that share hardware with the library and words the messages about them.
// Port claims are matched by the kind of chip the back-end drives, while a PCI device is matched
// by the driver bound to it. The builders only return text; the two once-only functions print it
// to stderr, each behind its own process-wide flag.
std::string port_claim_warning(const std::string& ioports, int32_t backend_type) {
  // A type without a back-end (no board's primary) is checked against the EC drivers.
  const BackendDescriptor* backend = backend_of(backend_type);
  const ChipKind chip = backend != nullptr ? backend->chip : ChipKind::kEc;
  std::istringstream lines(ioports);
  for (std::string line; std::getline(lines, line);) {
    // A line such as "  0290-029f : name" splits into the owner "name" and the range "0290-029f";
    // the indentation of nested claims is stripped below.
    const size_t colon = line.find(" : ");
    if (colon == std::string::npos) continue;
    const std::string owner = line.substr(colon + 3);
    const KernelDriver* d = kernel_driver_in(owner);
    if (d == nullptr || d->chip != chip) continue;
    std::string range = line.substr(0, colon);
    range.erase(0, range.find_first_not_of(' '));
    return "zebapi: warning: ports " + range + " are claimed by the kernel driver " + owner + " (" + d->what +
           "); its accesses and the library's corrupt each other: unload it (modprobe -r " + d->module +
           ") and blacklist it\n";
  }
  return "";
}

std::string kernel_driver_bound_to(uint32_t pci_function) { return platform().pci_driver(pci_function); }

std::string bound_device_message(const char* what, uint32_t pci_function, const std::string& driver) {
  char address[16];
  // The function number packs bus, device and function: 0x00FB gives "0000:00:1f.3".
  std::snprintf(address, sizeof address, "0000:%02x:%02x.%x", (pci_function >> 8) & 0xFF, (pci_function >> 3) & 0x1F,
                pci_function & 0x7);
  const KernelDriver* known = kernel_driver_in(driver);
  // A driver missing from the table still gets a usable command, with its own name as the module.
  return "zebapi: " + std::string(what) + " at " + address + " is driven by the kernel driver " + driver +
         "; the library does not drive it beside the driver (their accesses corrupt each other) and its " +
         "family answers NOT_READY: unload the driver (modprobe -r " + (known != nullptr ? known->module : driver) +
         ") to use it through the library\n";
}

void say_once_of_bound_device(const char* what, uint32_t pci_function, const std::string& driver) {
  // One flag serves all devices, so only the first message of the process appears.
  static std::atomic<bool> said{false};
  if (!said.exchange(true)) std::fputs(bound_device_message(what, pci_function, driver).c_str(), stderr);
}

void warn_once_of_port_claims(const std::string& ioports, int32_t backend_type) {
  static std::atomic<bool> warned{false};
  const std::string warning = port_claim_warning(ioports, backend_type);
  // The text is tested before the flag is taken, so a call with nothing to report does not use up
  // the one warning.
  if (!warning.empty() && !warned.exchange(true)) std::fputs(warning.c_str(), stderr);
}

}  // namespace zeb
