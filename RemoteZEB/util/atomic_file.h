// SPDX-License-Identifier: MIT
// Replacing a file the server rewrites (the user file, later the firmware status) so that a crash, a
// kill or a full disk at any moment leaves either the old file or the new one, never a cut-off mix; and
// the lock that lets several processes read, change and rewrite such a file without losing each other's
// changes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/unique_fd.h"

namespace rzeb {

// The folder a path names a file in ("." for a bare name), and the file's own name.
std::string folder_of(const std::string& path);
std::string name_of(const std::string& path);

// Syncs the folder that holds path, so that a rename into it survives a power cut. A failure only
// weakens that durability and is not reported.
void sync_folder_of(const std::string& path);

// Writes content to a temporary file beside path, flushes it to the disk and renames it over path, then
// syncs the folder so the rename itself survives a power cut. The new file keeps the old one's mode
// (0600 for a new file). On failure path is untouched, the temporary file is removed, false is returned
// and error (when given) says what failed.
bool replace_file_atomically(const std::string& path, std::string_view content, std::string* error = nullptr);

// Writes all of content, resuming after interrupted and partial writes; false (errno set) when a write
// fails or makes no progress.
bool write_all(int fd, std::string_view content);

// The lock file that stands for path. A file replaced by rename is a new inode after every replacement,
// so a lock on the file itself would not be seen by the next writer; the lock file never moves.
std::string lock_path_for(const std::string& path);

// An exclusive flock on a lock file, released when the object goes (and by the kernel when the process
// dies). Every acquisition opens the lock file anew, so it excludes other threads of the same process as
// well as other processes.
class FileLock {
 public:
  // Waits until the lock is free. Empty, with error set, when the lock file cannot be opened or created.
  static std::optional<FileLock> acquire(const std::string& lock_path, std::string* error = nullptr);
  // Takes the lock only when nobody holds it; empty when somebody does or the file cannot be opened.
  static std::optional<FileLock> try_acquire(const std::string& lock_path);

 private:
  explicit FileLock(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

// The number of changes made to a file under its lock, kept in the lock file's first eight bytes, so that
// a process can tell from memory, without a system call, that another one changed the file: a watch of
// the folder learns of it only once its own thread has woken, and a request may come first.
// count_change adds one; the caller holds the file's lock and has put the changed file in place.
void count_change(const std::string& lock_path);

// The count of a lock file, mapped read-only. A lock file replaced after the mapping (removed by hand,
// say) is not followed.
class ChangeCount {
 public:
  explicit ChangeCount(const std::string& lock_path);  // invalid when the file cannot be mapped
  ~ChangeCount();
  ChangeCount(const ChangeCount&) = delete;
  ChangeCount& operator=(const ChangeCount&) = delete;

  bool valid() const { return count_ != nullptr; }
  uint64_t value() const;  // 0 when invalid

 private:
  uint64_t* count_ = nullptr;
};

// Creates a new file (mode 0600) named path, a dot and six random letters or digits: the temporary files
// that remove_stale_temporaries(path) recognises. Its name goes to temporary_path; an empty descriptor
// (errno set) when it cannot be created.
UniqueFd create_temporary_beside(const std::string& path, std::string& temporary_path);

// Removes the temporary files that replace_file_atomically(path, ...) leaves when it is killed: exactly
// path, a dot and six letters or digits. A writer's temporary file exists only while it holds the lock of
// path, so the caller must hold that lock; otherwise a live writer's file could go under it. Returns the
// paths removed.
std::vector<std::string> remove_stale_temporaries(const std::string& path);

}  // namespace rzeb
