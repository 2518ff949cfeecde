// SPDX-License-Identifier: MIT
#include "support/raw_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace rzebtest {
namespace {

// The address must be in dotted IPv4 form, because inet_pton parses numbers and does not look up
// host names.
sockaddr_in loopback(const char* address, int port) {
  sockaddr_in out{};
  out.sin_family = AF_INET;
  out.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, address, &out.sin_addr);
  return out;
}

}  // namespace

RawClient::RawClient(int port, const char* from, const char* to) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd_ < 0) return;
  if (from != nullptr) {
    // Port 0 fixes the source address but leaves the choice of source port to the kernel.
    const sockaddr_in local = loopback(from, 0);
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) return;
  }
  const sockaddr_in server = loopback(to, port);
  connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&server), sizeof server) == 0;
}

RawClient::~RawClient() {
  if (fd_ >= 0) ::close(fd_);
}

// MSG_NOSIGNAL turns a write to a closed connection into a false result; without it SIGPIPE could
// end the test process.
bool RawClient::send(const std::string& data) const {
  return ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(data.size());
}

std::string RawClient::receive(std::chrono::milliseconds quiet) {
  // 1500 ms becomes 1 s and 500000 µs. The limit applies to each recv, so it starts afresh after
  // every chunk.
  timeval tv{static_cast<time_t>(quiet.count() / 1000),
             static_cast<suseconds_t>(quiet.count() % 1000 * 1000)};
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    // 0 is an orderly close and -1 an error or the timeout, so after mere silence both flags are
    // false.
    if (n <= 0) {
      closed_ = n == 0;
      reset_ = n < 0 && errno == ECONNRESET;
      return out;
    }
    out.append(buf, static_cast<size_t>(n));
  }
}

// Peeking leaves data for receive(). Unread bytes give 1 and an idle open connection gives -1, so
// both answer false.
bool RawClient::server_has_closed() const {
  char c;
  return ::recv(fd_, &c, 1, MSG_DONTWAIT | MSG_PEEK) == 0;
}

std::vector<std::string> status_lines(const std::string& answers) {
  std::vector<std::string> lines;
  // Without a closing "\r\n" the length exceeds what is left, and substr takes the rest.
  for (size_t at = answers.find("HTTP/1.1 "); at != std::string::npos; at = answers.find("HTTP/1.1 ", at + 1))
    lines.push_back(answers.substr(at, answers.find("\r\n", at) - at));
  return lines;
}

}  // namespace rzebtest
