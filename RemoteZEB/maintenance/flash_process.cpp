// SPDX-License-Identifier: MIT
#include "maintenance/flash_process.h"

#include <dirent.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "util/atomic_file.h"

namespace rzeb {
namespace {

// Identifies a running flash tool by its process group, the start time of the group's leader and
// the boot id, read from /proc, and keeps the three in a one-line file. describe_flash_process
// takes them while the tool runs, FlashRecord writes them out and reads them back, and is_running
// compares them with what /proc shows at the time of the call.
std::string first_line_of(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

std::string boot_id() { return first_line_of("/proc/sys/kernel/random/boot_id"); }

// What the server needs of /proc/<pid>/stat: the state, the process group and the start time.
struct ProcessStat {
  char state = '?';
  pid_t group = -1;
  uint64_t start_time = 0;
};

// The command name, in parentheses, may hold spaces and parentheses itself: the fields follow the last
// closing one.
std::optional<ProcessStat> stat_of(pid_t pid) {
  const std::string line = first_line_of("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(close + 1));
  ProcessStat stat;
  std::string skipped;
  fields >> stat.state;  // field 3
  fields >> skipped;     // 4: the parent
  fields >> stat.group;  // 5
  // Drops the sixteen fields 6 to 21, which leaves the stream at field 22.
  for (int field = 6; field < 22; ++field) fields >> skipped;
  fields >> stat.start_time;  // 22
  // A line cut short, or a word where a number belongs, fails the stream, so a half-filled stat is
  // never returned.
  if (!fields) return std::nullopt;
  return stat;
}

bool has_ended(const ProcessStat& stat) { return stat.state == 'Z' || stat.state == 'X' || stat.state == 'x'; }

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

std::optional<FlashProcess> describe_flash_process(pid_t pid) {
  const std::optional<ProcessStat> stat = stat_of(pid);
  if (!stat) return std::nullopt;
  return FlashProcess{pid, stat->start_time, boot_id()};
}

bool is_running(const FlashProcess& process) {
  // Process ids and start times begin anew with each boot, so a record from another boot can match
  // only by chance and is turned down before /proc is searched.
  if (process.group <= 0 || process.boot_id != boot_id()) return false;
  if (const std::optional<ProcessStat> leader = stat_of(process.group))
    if (leader->start_time != process.start_time) return false;
  // A process the tool started may outlive the leader, so the whole group is looked for.
  const std::unique_ptr<DIR, DirCloser> proc(::opendir("/proc"));
  if (!proc) return false;
  while (const dirent* entry = ::readdir(proc.get())) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    // Keeps only names that are numbers throughout: "self" converts to 0, and "12ab" leaves end at
    // the 'a'.
    if (pid <= 0 || *end != '\0') continue;
    const std::optional<ProcessStat> stat = stat_of(static_cast<pid_t>(pid));
    // A process may end between the listing and this read; stat_of then gives nothing and the
    // search goes on.
    if (stat && stat->group == process.group && !has_ended(*stat)) return true;
  }
  return false;
}

std::string format_flash_process(const FlashProcess& process) {
  // Group 4242 started at tick 98765 gives "4242 98765 ", the boot id and a newline;
  // parse_flash_process splits at the spaces.
  return std::to_string(process.group) + ' ' + std::to_string(process.start_time) + ' ' + process.boot_id + '\n';
}

std::optional<FlashProcess> parse_flash_process(std::string_view text) {
  std::istringstream fields{std::string(text)};
  FlashProcess process;
  fields >> process.group >> process.start_time >> process.boot_id;
  if (!fields || process.group <= 0 || process.boot_id.empty()) return std::nullopt;
  return process;
}

bool FlashRecord::write(const FlashProcess& process) const {
  std::string error;
  if (replace_file_atomically(path_, format_flash_process(process), &error)) return true;
  spdlog::error("Unable to record the flash tool's process group {} in {}: {}", process.group, path_, error);
  return false;
}

std::optional<FlashProcess> FlashRecord::read() const {
  std::ifstream in(path_);
  if (!in.is_open()) return std::nullopt;
  std::string line;
  std::getline(in, line);
  return parse_flash_process(line);
}

void FlashRecord::remove() const {
  // A record that is already gone is the result wanted, so ENOENT is not logged.
  if (::unlink(path_.c_str()) != 0 && errno != ENOENT)
    spdlog::error("Unable to remove {}: {}", path_, std::strerror(errno));
}

}  // namespace rzeb
