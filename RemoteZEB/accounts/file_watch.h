// SPDX-License-Identifier: MIT
// Tells whether a file may have changed, without a system call.
//
// The gate looks up a key on every request and must see accounts changed by the account commands, but a
// stat of the user file on every request costs a path walk inside the store's lock, and even a read of
// the kernel's change notices costs a call per request. So two things are read from memory instead:
//   - the count of changes that every writer of the store adds to under the file's lock
//     (count_change), which a request after a change by the account commands sees at once;
//   - a flag raised by a thread of the watch's own that waits for the notices the kernel queues the
//     moment any process renames or writes the file (an editor, say), seen once that thread has woken,
//     a moment after the change.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "util/atomic_file.h"

namespace rzeb {

class FileWatch {
 public:
  // Watches the folder of path for changes of the file's name; inactive when the kernel refuses.
  explicit FileWatch(const std::string& path);
  ~FileWatch();
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  bool active() const { return thread_.joinable(); }
  // True when the file may have changed since the last true answer (always true when inactive).
  bool changed() {
    if (!active() || blind_.load(std::memory_order_relaxed)) return true;
    const uint64_t count = count_.value();
    const bool counted =
        count != seen_count_.load(std::memory_order_relaxed) && seen_count_.exchange(count) != count;
    const bool noticed =
        pending_.load(std::memory_order_acquire) && pending_.exchange(false, std::memory_order_acq_rel);
    return counted || noticed;
  }

 private:
  void watch();  // the watch's thread: waits for notices until the stop
  bool drain();  // reads every queued notice; true when one concerns the file

  UniqueFd notices_;  // the inotify descriptor
  UniqueFd stop_;     // an eventfd that ends the thread
  std::string name_;
  ChangeCount count_;
  std::atomic<uint64_t> seen_count_;
  std::atomic<bool> pending_{false};
  std::atomic<bool> blind_{false};  // the thread stopped watching: anything may change unseen
  std::thread thread_;
};

}  // namespace rzeb
