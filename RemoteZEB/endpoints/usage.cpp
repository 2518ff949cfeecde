// SPDX-License-Identifier: MIT
#include "endpoints/usage.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "util/shell_command.h"

namespace rzeb {
namespace {

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

constexpr int kStatLine = 256;     // a stat or meminfo line of up to 255 characters
constexpr int kCommandLine = 128;  // a command output line of up to 127 characters

// "e": the descriptor is not inherited by the commands other requests start at the same time.
File open_for_reading(const char* path) {
  File file(std::fopen(path, "re"));
  if (!file) std::perror("fopen");
  return file;
}

// The command started with its output captured; null (reported) when it cannot be started.
std::unique_ptr<ShellCommand> start_capturing(const char* command_line) {
  ShellOptions options;
  options.capture_output = true;
  std::unique_ptr<ShellCommand> command = ShellCommand::start(command_line, options);
  if (!command) std::perror("popen");
  return command;
}

// The command's last output line (possibly empty), read to the end so the command is never cut off.
void read_last_line(ShellCommand& command, char (&line)[kCommandLine]) {
  line[0] = '\0';
  char buffer[kCommandLine];
  if (command.output() != nullptr)
    while (std::fgets(buffer, sizeof buffer, command.output()) != nullptr)
      std::memcpy(line, buffer, sizeof line);
  command.wait();
}

int read_net_rate(std::unique_ptr<ShellCommand> command, double& rate) {
  if (!command) return 1;
  char line[kCommandLine];
  read_last_line(*command, line);
  rate = std::atof(line);
  return 0;
}

int read_disk_usage(std::unique_ptr<ShellCommand> command, int32_t& percent) {
  if (!command) return 1;
  char line[kCommandLine];
  read_last_line(*command, line);
  percent = static_cast<int32_t>(std::strtol(line, nullptr, 10));
  return 0;
}

}  // namespace

int getCpuRate(uint64_t& idle, uint64_t& total, const char* path) {
  char line[kStatLine] = "";
  {
    File file = open_for_reading(path);
    if (!file) return 1;
    if (std::fgets(line, sizeof line, file.get()) == nullptr) line[0] = '\0';
  }
  // Fields the line lacks read as 0 rather than as whatever the stack held.
  unsigned long long f[10] = {};
  std::sscanf(line, "cpu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu", &f[0], &f[1], &f[2], &f[3],
              &f[4], &f[5], &f[6], &f[7], &f[8], &f[9]);
  idle = f[3] + f[4];
  total = f[0] + f[1] + f[2] + f[3] + f[4] + f[5] + f[6] + f[7];  // the two guest fields are in user already
  return 0;
}

int getNetRate(double& rate, const char* command) { return read_net_rate(start_capturing(command), rate); }

int getDiskUsage(int32_t& percent, const char* command) {
  return read_disk_usage(start_capturing(command), percent);
}

CommandFigures getNetRateAndDiskUsage(const char* net_command, const char* disk_command) {
  CommandFigures figures;
  std::unique_ptr<ShellCommand> net = start_capturing(net_command);
  std::unique_ptr<ShellCommand> disk = start_capturing(disk_command);
  // df's one line fits its pipe, so it finishes while the network tool takes its sample.
  figures.net_status = read_net_rate(std::move(net), figures.net);
  figures.disk_status = read_disk_usage(std::move(disk), figures.disk);
  return figures;
}

bool readMemInfo(uint64_t& total_kb, uint64_t& available_kb, const char* path) {
  total_kb = available_kb = 0;
  File file = open_for_reading(path);
  if (!file) return false;
  char line[kStatLine];
  while ((total_kb == 0 || available_kb == 0) && std::fgets(line, sizeof line, file.get()) != nullptr) {
    unsigned long value = 0;
    if (std::sscanf(line, "MemTotal: %lu kB", &value) == 1)
      total_kb = value;
    else if (std::sscanf(line, "MemAvailable: %lu kB", &value) == 1)
      available_kb = value;
  }
  return true;
}

}  // namespace rzeb
