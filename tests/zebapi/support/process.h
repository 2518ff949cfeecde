// SPDX-License-Identifier: MIT
// Runs a program of the build in a child process, as a user or a second process on the board would.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zebtest {

struct RunResult {
  int exit_code = -1;  // -1 when the child did not exit normally
  std::string out;     // standard output
  std::string err;     // standard error
};

struct RunOptions {
  std::map<std::string, std::optional<std::string>> env;  // nullopt removes a variable
  // When running as root, switch the child to an unprivileged user first, so that nothing it does
  // can reach the machine's hardware.
  bool unprivileged = false;
};

RunResult run(const std::vector<std::string>& argv, const RunOptions& options = {});

}  // namespace zebtest
