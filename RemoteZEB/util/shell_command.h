// SPDX-License-Identifier: MIT
// Running a fixed command line through /bin/sh, as a child that inherits nothing of the server but its
// standard error: no listening socket, no client connection, no log file. A child that kept those open
// would hold the port across a restart and keep closed connections alive until it ends.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <memory>
#include <string>

namespace rzeb {

struct ShellOptions {
  std::string working_folder;  // empty: the server's own
  std::string path_first;      // put first on the command's PATH; empty: PATH unchanged
  bool capture_output = false;  // read the command's standard output through output()
  // Start the command as the leader of a process group of its own (its id is the command's pid), so
  // that it and whatever it starts can be found, waited for and signalled as one, also by a server
  // started after this one died.
  bool own_process_group = false;
};

class ShellCommand {
 public:
  // Starts `sh -c command_line` with standard input from /dev/null. Null when it cannot be started, with
  // the reason in errno.
  static std::unique_ptr<ShellCommand> start(const std::string& command_line, const ShellOptions& options);

  ~ShellCommand();  // waits for the command when nobody did
  ShellCommand(const ShellCommand&) = delete;
  ShellCommand& operator=(const ShellCommand&) = delete;

  // The command's standard output when captured, else null. Read it to the end before wait().
  FILE* output() { return output_; }
  // The shell's process id (and its process group's, when it has its own); -1 once waited for.
  pid_t pid() const { return pid_; }
  // The exit status; 128 + the signal when a signal ended it; -1 when it cannot be told.
  int wait();

 private:
  ShellCommand(pid_t pid, FILE* output) : pid_(pid), output_(output) {}
  pid_t pid_;
  FILE* output_;
  int status_ = -1;
};

}  // namespace rzeb
