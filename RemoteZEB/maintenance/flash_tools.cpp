// SPDX-License-Identifier: MIT
#include "maintenance/flash_tools.h"

#include <spdlog/spdlog.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "util/shell_command.h"

namespace rzeb {

// Finds the folder of the flash tools and runs one command line with that folder first on its
// PATH, blocking the caller until the command ends. An empty RZEB_FLASH_TOOLS counts as unset.
std::string flash_tools_folder(const std::string& root) {
  const char* folder = std::getenv("RZEB_FLASH_TOOLS");
  return folder != nullptr && *folder != '\0' ? std::string(folder) : root + "/fw/tools";
}

int run_flash_command(const FlashTools& tools, const std::string& command_line,
                      const std::function<void(pid_t group)>& started) {
  ShellOptions options;
  options.working_folder = tools.working_folder;
  options.path_first = tools.tools_folder;
  options.own_process_group = true;
  std::unique_ptr<ShellCommand> command = ShellCommand::start(command_line, options);
  if (!command) {
    spdlog::error("Unable to run the flash tool: {}", std::strerror(errno));
    return -1;
  }
  // Called before the wait, so the caller learns the group while the tool still runs.
  if (started) started(command->pid());
  return command->wait();
}

}  // namespace rzeb
