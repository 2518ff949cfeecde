// SPDX-License-Identifier: MIT
#include "accounts/file_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "frame/atomic_file.h"

namespace rzeb {

FileWatch::FileWatch(const std::string& path) : name_(name_of(path)) {
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) return;
  constexpr uint32_t kEvents = IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE |
                               IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
  if (::inotify_add_watch(fd_, folder_of(path).c_str(), kEvents) < 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

FileWatch::~FileWatch() {
  if (fd_ >= 0) ::close(fd_);
}

bool FileWatch::drain() {
  alignas(inotify_event) char buffer[4096];
  bool concerned = false;
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return concerned;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // A lost queue, or the folder itself gone or moved: anything may have happened to the file.
      if (event->mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) concerned = true;
      if (event->len > 0 && std::strcmp(event->name, name_.c_str()) == 0) concerned = true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

bool FileWatch::changed() {
  if (fd_ < 0) return true;
  if (drain()) pending_.store(true);
  return pending_.exchange(false);
}

}  // namespace rzeb
