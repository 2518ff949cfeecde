// SPDX-License-Identifier: MIT
#include "http/listener.h"

#include <netdb.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace rzeb {
namespace {

// The library asks for a queue of 5, which drops connection attempts under a burst.
int listen_backlog() {
  std::ifstream file("/proc/sys/net/core/somaxconn");
  int backlog = 0;
  return file >> backlog && backlog > 0 ? backlog : SOMAXCONN;
}

struct AddressList {
  addrinfo* head = nullptr;
  ~AddressList() {
    if (head) ::freeaddrinfo(head);
  }
};

}  // namespace

UniqueFd open_listener(const std::string& address, int port, std::string* error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  AddressList addresses;
  const std::string service = std::to_string(port);
  if (const int rc = ::getaddrinfo(address.c_str(), service.c_str(), &hints, &addresses.head); rc != 0) {
    if (error) *error = ::gai_strerror(rc);
    return {};
  }
  int last_errno = 0;
  for (const addrinfo* a = addresses.head; a != nullptr; a = a->ai_next) {
    UniqueFd fd(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol));
    if (!fd) {
      last_errno = errno;
      continue;
    }
    // The address of a server that just stopped may still hold connections in TIME_WAIT; that must not
    // keep its successor from starting. Unlike SO_REUSEPORT, this lets no second listener in.
    const int yes = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(fd.get(), a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd.get(), listen_backlog()) == 0)
      return fd;
    last_errno = errno;
  }
  if (error) *error = std::strerror(last_errno);
  return {};
}

size_t raise_open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  if (limit.rlim_cur != limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  constexpr size_t kLargest = 1u << 20;
  return limit.rlim_cur == RLIM_INFINITY ? kLargest : std::min<size_t>(limit.rlim_cur, kLargest);
}

size_t connection_ceiling(size_t descriptors, size_t most, size_t workers) {
  // Log files, the user file, commands' pipes, the library's devices and lock files, the event loop's.
  constexpr size_t kOwnDescriptors = 64;
  const size_t available = descriptors > kOwnDescriptors ? descriptors - kOwnDescriptors : 0;
  const size_t refusal_margin = available / 8;
  const size_t floor = std::min(available, workers + 16);
  return std::clamp(available - refusal_margin, floor, std::max(floor, most));
}

}  // namespace rzeb
