// SPDX-License-Identifier: MIT
// The warning ZEB_API_Init gives once when a kernel driver claims the ports of the chip it drives.
#pragma once

#include <cstdint>
#include <string>

namespace zeb {

// The warning for a /proc/ioports text and the back-end the library is about to drive; "" when no
// driver for that kind of chip claims a range.
std::string port_claim_warning(const std::string& ioports, int32_t backend_type);

// Prints the warning on standard error, the first time one is due in this process.
void warn_once_of_port_claims(const std::string& ioports, int32_t backend_type);

}  // namespace zeb
