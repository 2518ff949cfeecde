// SPDX-License-Identifier: MIT
// Child processes for the server tests: run a program to its end, or start one in the background.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace rzebtest {

// Environment changes for a child: a value sets the variable, nullopt removes it.
using Env = std::map<std::string, std::optional<std::string>>;

struct RunResult {
  int exit_code = -1;  // -1 when the child did not exit normally
  std::string out;     // standard output
  std::string err;     // standard error
};

// Runs argv (argv[0] is a path) to its end with the environment changed by env.
RunResult run(const std::vector<std::string>& argv, const Env& env);

// Starts argv in the background with standard output and error appended to output_file; with
// open_files, the child may open no more descriptors than that (soft and hard limit).
pid_t spawn(const std::vector<std::string>& argv, const Env& env, const std::string& output_file,
            std::optional<size_t> open_files = std::nullopt);

// Exit status of a finished child (-1 when killed by a signal), or nullopt while it runs.
std::optional<int> poll_exit(pid_t pid);
// Sends the signal and reaps the child; its exit status as poll_exit.
int kill_and_reap(pid_t pid, int signal);

}  // namespace rzebtest
