// SPDX-License-Identifier: MIT
// Running the board's flash tools: fixed command lines handed unchanged to /bin/sh.
//
// The command lines name the tools "fw\AFUWINx64.exe" and "fw\ecburnwinx64.exe"; the shell drops the
// backslash and looks for "fwAFUWINx64.exe" and "fwecburnwinx64.exe" on the PATH. The server puts one
// folder first on the PATH of the commands it runs, <root>/fw/tools unless RZEB_FLASH_TOOLS names
// another, where the operator installs the tools (or wrappers around them) under those two names.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace rzeb {

inline constexpr const char* kBiosFlashCommand = "fw\\AFUWINx64.exe fw/bios.bin /p /b /n";
inline constexpr const char* kBiosFlashDmiCommand = "fw\\AFUWINx64.exe fw/bios.bin /p /b /n /r";
inline constexpr const char* kEcFlashCommand = "fw\\ecburnwinx64.exe fw/ec.bin /Q";

struct FlashTools {
  std::string working_folder;  // the server's root: the command lines name the images relative to it
  std::string tools_folder;    // first on the PATH of the commands
};

// The tools folder: RZEB_FLASH_TOOLS when set, <root>/fw/tools otherwise.
std::string flash_tools_folder(const std::string& root);

// Runs the command line through /bin/sh, in a process group of its own, and waits for it; started is
// told the group's id once it runs. 0 when it exited with 0; anything else means the image was not
// written (-1 when the shell could not be started at all).
int run_flash_command(const FlashTools& tools, const std::string& command_line,
                      const std::function<void(pid_t group)>& started = {});

}  // namespace rzeb
