// SPDX-License-Identifier: MIT
// The flash tool's process, recorded while it runs, so that a server started after this one died can
// tell whether the tool it left behind still writes the firmware.
//
// The tool runs as the leader of a process group of its own; the record ("fw/flash.run") names that
// group, the start time of its leader and the boot it ran in. A group counts as running while a process
// of it is alive and not yet ended (a zombie that nobody reaps has ended), and only if its leader, when
// still there, is the one recorded: a process id the kernel gave out again names another process.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rzeb {

struct FlashProcess {
  pid_t group = -1;
  uint64_t start_time = 0;  // of the group's leader, in clock ticks since the boot
  std::string boot_id;
  bool operator==(const FlashProcess&) const = default;
};

// The process pid as it is now (it leads its own group); nothing when it cannot be read.
std::optional<FlashProcess> describe_flash_process(pid_t pid);
// Whether a process of the group is alive, in this boot.
bool is_running(const FlashProcess& process);

// The record's line, and back.
std::string format_flash_process(const FlashProcess& process);
std::optional<FlashProcess> parse_flash_process(std::string_view text);

class FlashRecord {
 public:
  explicit FlashRecord(std::string path) : path_(std::move(path)) {}
  const std::string& path() const { return path_; }
  // Written whole or not at all (logged when it cannot be).
  bool write(const FlashProcess& process) const;
  // Nothing when there is no record or it cannot be read.
  std::optional<FlashProcess> read() const;
  void remove() const;

 private:
  std::string path_;
};

}  // namespace rzeb
