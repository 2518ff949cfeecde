// SPDX-License-Identifier: MIT
// Tells whether a file may have changed, without a system call that walks its path.
//
// The gate looks up a key on every request and must see accounts changed by the account commands, but a
// stat of the user file on every request costs a path walk inside the store's lock. The kernel queues a
// change notice the moment another process renames or writes the file, so reading that queue (one cheap
// call that does not block) tells the same, in order with the change.
#pragma once

#include <atomic>
#include <string>

namespace rzeb {

class FileWatch {
 public:
  // Watches the folder of path for changes of the file's name; inactive when the kernel refuses.
  explicit FileWatch(const std::string& path);
  ~FileWatch();
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  bool active() const { return fd_ >= 0; }
  // True when the file may have changed since the last true answer (always true when inactive).
  bool changed();

 private:
  bool drain();  // reads every queued notice; true when one concerns the file

  int fd_ = -1;
  std::string name_;
  std::atomic<bool> pending_{false};
};

}  // namespace rzeb
