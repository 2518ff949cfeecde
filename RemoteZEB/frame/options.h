// SPDX-License-Identifier: MIT
// The command line: one option at most, chosen with getopt("hla:d:p:m:s:x:").
#pragma once

#include <optional>

#include "accounts/user_commands.h"

namespace rzeb {

inline constexpr int kDefaultPort = 6105;

struct Options {
  enum Mode { kServe, kServeWithoutAuth, kAccount } mode = kServe;
  int port = kDefaultPort;
  UserCommand account;  // when mode is kAccount
};

struct ParsedCommandLine {
  std::optional<Options> options;  // empty: the program ends with exit_code
  int exit_code = 0;
};

// -h and every command-line error print the usage text here; the program then ends with exit_code.
ParsedCommandLine parse_command_line(int argc, char** argv);

void print_usage();

}  // namespace rzeb
