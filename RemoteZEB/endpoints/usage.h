// SPDX-License-Identifier: MIT
// System usage figures of the monitor summary: processor time counters, memory, network throughput and
// root file-system use, read from /proc and from two fixed shell command lines.
#pragma once

#include <cstdint>

namespace rzeb {

inline constexpr const char* kProcStat = "/proc/stat";
inline constexpr const char* kProcMeminfo = "/proc/meminfo";
// The fourth column of bwm-ng's "total" line; the tool samples for one second.
inline constexpr const char* kNetCommand = "bwm-ng -o plain -c 1 -d 1 | grep total | awk '{print $4}'";
// The use-percentage column of the root file system's line ("42%" reads as 42).
inline constexpr const char* kDiskCommand = "df -T /|grep -v Use|awk '{print $6}'";

// Where the figures come from: the system's own files and commands unless a test points elsewhere. The
// command lines are fixed texts of the program; nothing from a request ever reaches them.
struct UsageSources {
  const char* stat = kProcStat;
  const char* meminfo = kProcMeminfo;
  const char* net_command = kNetCommand;
  const char* disk_command = kDiskCommand;
};

// Each collector returns 0 on success and 1 when its source cannot be opened or started.

// idle = idle + iowait, total = user + nice + system + idle + iowait + irq + softirq + steal, in clock
// ticks since boot, from the first line of the stat file.
int getCpuRate(uint64_t& idle, uint64_t& total, const char* path = kProcStat);
// The number at the start of the command's last output line; 0 when it prints nothing or no number.
int getNetRate(double& rate, const char* command = kNetCommand);
int getDiskUsage(int32_t& percent, const char* command = kDiskCommand);

// Both command figures, the two commands running side by side: the network tool samples for a second,
// and the disk figure need not wait for it. Each status as its collector's above.
struct CommandFigures {
  int net_status = 1;
  double net = 0;
  int disk_status = 1;
  int32_t disk = 0;
};
CommandFigures getNetRateAndDiskUsage(const char* net_command = kNetCommand,
                                      const char* disk_command = kDiskCommand);

// MemTotal and MemAvailable in kB (0 for a line that is missing); false when the file cannot be opened.
bool readMemInfo(uint64_t& total_kb, uint64_t& available_kb, const char* path = kProcMeminfo);

}  // namespace rzeb
