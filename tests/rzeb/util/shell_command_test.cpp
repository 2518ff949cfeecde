// SPDX-License-Identifier: MIT
#include "util/shell_command.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace rzeb {
namespace {

std::string output_of(const std::string& command_line, ShellOptions options = {}) {
  options.capture_output = true;
  std::unique_ptr<ShellCommand> command = ShellCommand::start(command_line, options);
  EXPECT_NE(command, nullptr);
  if (!command) return {};
  std::string text;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, command->output()) != nullptr) text += buffer;
  EXPECT_EQ(command->wait(), 0);
  return text;
}

// A descriptor the server opened without close-on-exec (a client socket, the log file) must not reach
// the command: a command that held the listening socket would keep the port from a restarted server.
TEST(ShellCommand, InheritsNoDescriptorOfTheServer) {
  const int fd = ::open("/dev/null", O_RDONLY);  // no O_CLOEXEC on purpose
  ASSERT_GE(fd, 3);
  const std::string probe = "test -e /proc/$$/fd/" + std::to_string(fd) + " && echo inherited || echo closed";
  EXPECT_EQ(output_of(probe), "closed\n");
  // Standard input is /dev/null, not the server's.
  EXPECT_EQ(output_of("readlink /proc/$$/fd/0"), "/dev/null\n");
  ::close(fd);
}

TEST(ShellCommand, RunsInTheWorkingFolderWithTheToolsFolderFirstOnPath) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("shell-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder / "tools");
  {
    std::ofstream tool(folder / "tools" / "ls");  // shadows the system's ls
    tool << "#!/bin/sh\necho shadowed\n";
  }
  std::filesystem::permissions(folder / "tools" / "ls", std::filesystem::perms::owner_all);
  ShellOptions options;
  options.working_folder = folder.string();
  options.path_first = (folder / "tools").string();
  EXPECT_EQ(output_of("pwd; ls", options), folder.string() + "\nshadowed\n");
  std::filesystem::remove_all(folder);
}

TEST(ShellCommand, ReportsExitStatusAndSignals) {
  struct Case {
    const char* line;
    int status;
  } cases[] = {{"exit 0", 0}, {"exit 3", 3}, {"kill -TERM $$", 128 + 15}, {"no-such-command-here 2>/dev/null", 127}};
  for (const Case& c : cases) {
    std::unique_ptr<ShellCommand> command = ShellCommand::start(c.line, {});
    ASSERT_NE(command, nullptr) << c.line;
    EXPECT_EQ(command->wait(), c.status) << c.line;
    EXPECT_EQ(command->wait(), c.status) << "a second wait reports the same";
  }
}

TEST(ShellCommand, OutputIsNullUnlessCaptured) {
  std::unique_ptr<ShellCommand> command = ShellCommand::start("true", {});
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(command->output(), nullptr);
}

}  // namespace
}  // namespace rzeb
