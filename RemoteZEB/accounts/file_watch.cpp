// SPDX-License-Identifier: MIT
#include "accounts/file_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace rzeb {

// Waits on a thread of its own for inotify notices about the watched file's folder and turns those
// that concern the file into the pending flag changed() reads. The constructor starts the thread
// only once both descriptors and the watch are in place; otherwise the object stays inactive. The
// destructor writes to the eventfd and joins, so the thread never outlives the members it uses.
FileWatch::FileWatch(const std::string& path)
    : notices_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
      stop_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      name_(name_of(path)),
      count_(lock_path_for(path)),
      seen_count_(count_.value()) {
  constexpr uint32_t kEvents = IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE |
                               IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
  if (!notices_ || !stop_ || ::inotify_add_watch(notices_.get(), folder_of(path).c_str(), kEvents) < 0)
    return;
  thread_ = std::thread([this] { watch(); });
}

FileWatch::~FileWatch() {
  if (!thread_.joinable()) return;
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(stop_.get(), &one, sizeof one);
  thread_.join();
}

void FileWatch::watch() {
  for (;;) {
    pollfd waits[2] = {{notices_.get(), POLLIN, 0}, {stop_.get(), POLLIN, 0}};
    if (::poll(waits, 2, -1) < 0) {
      if (errno == EINTR) continue;
      blind_.store(true, std::memory_order_relaxed);  // every lookup looks at the file from now on
      return;
    }
    // The stop goes first, so a busy folder cannot hold up the destructor.
    if (waits[1].revents != 0) return;
    if (waits[0].revents != 0 && drain()) pending_.store(true, std::memory_order_release);
  }
}

bool FileWatch::drain() {
  alignas(inotify_event) char buffer[4096];
  bool concerned = false;
  for (;;) {
    const ssize_t n = ::read(notices_.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // Reads until the non-blocking descriptor has nothing left, so one wake-up covers the whole
    // queue.
    if (n <= 0) return concerned;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // A lost queue, or the folder itself gone or moved: anything may have happened to the file.
      if (event->mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) concerned = true;
      if (event->len > 0 && std::strcmp(event->name, name_.c_str()) == 0) concerned = true;
      // len counts the name with its NUL padding: a 16-byte header and a len of 16 move at by 32.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

}  // namespace rzeb
