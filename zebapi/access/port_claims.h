// SPDX-License-Identifier: MIT
// Kernel drivers beside the library: the warning ZEB_API_Init gives once when one claims the ports of the
// chip it drives, and the devices the library leaves alone because one is bound to them.
#pragma once

#include <cstdint>
#include <string>

namespace zeb {

// The warning for a /proc/ioports text and the back-end the library is about to drive; "" when no
// driver for that kind of chip claims a range.
std::string port_claim_warning(const std::string& ioports, int32_t backend_type);

// Prints the warning on standard error, the first time one is due in this process.
void warn_once_of_port_claims(const std::string& ioports, int32_t backend_type);

// The kernel driver bound to a PCI function the library would drive through its ports, "" when none.
// Two masters of one SMBus host corrupt each other's transactions (a byte read back as another
// device's), so a bound device is not driven; serving it through the kernel's own interface belongs here.
std::string kernel_driver_bound_to(uint32_t pci_function);

// What the library says of a device it leaves to a kernel driver (`what`: "the SMBus controller").
std::string bound_device_message(const char* what, uint32_t pci_function, const std::string& driver);
void say_once_of_bound_device(const char* what, uint32_t pci_function, const std::string& driver);

}  // namespace zeb
