// SPDX-License-Identifier: MIT
// The server's one logger "RZEB": warnings and above on the console, info and above in the rotating file
// "logs/rzeblog.log" (relative to the root folder the program works in), installed as the default so
// every area logs through spdlog's free functions.
#pragma once

#include <string>

namespace rzeb {

// False (with the reason in error) when the log folder or file cannot be created.
bool make_logger(std::string* error);

}  // namespace rzeb
