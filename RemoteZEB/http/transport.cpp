// SPDX-License-Identifier: MIT
#include "http/transport.h"

#include <openssl/err.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>

namespace rzeb {
namespace {

// Moves bytes over a socket, plain or through TLS, and does its waiting in poll. Reads and writes
// are tried first; when the socket is not ready, wait_for polls until the deadline and the call is
// tried again. read_some builds a waiting read on the read_available of either subclass, and
// make_transport picks the subclass by whether there is a TLS context. Remaining time is rounded
// up, so that a poll does not end just short of its deadline, and a deadline already passed gives
// 0, a poll that only looks.
int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, std::numeric_limits<int>::max()));
}

// Each call tries without waiting first: the data to read, or the room to write, is usually there, and
// then the call costs no poll.
class PlainTransport final : public Transport {
 public:
  using Transport::Transport;
  ssize_t read_available(char* buf, size_t n) override {
    for (;;) {
      const ssize_t got = ::recv(fd_, buf, n, MSG_DONTWAIT);
      if (got >= 0) return got;
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK ? kNothingYet : -1;
    }
  }
  // May send fewer than n bytes; the caller has to send the rest.
  ssize_t write_some(const char* buf, size_t n, Clock::time_point deadline) override {
    for (;;) {
      // Without MSG_NOSIGNAL, writing to a peer that has closed would raise SIGPIPE, which ends
      // the process by default.
      const ssize_t sent = ::send(fd_, buf, n, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (sent >= 0) return sent;
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
      if (wait_for(fd_, POLLOUT, deadline) <= 0) return -1;
    }
  }
};

class TlsTransport final : public Transport {
 public:
  // If SSL_new fails, ssl_ stays null and handshake reports it with -1. Reading and writing use
  // ssl_ unchecked, so they need a handshake that succeeded.
  TlsTransport(int fd, SSL_CTX* context, std::chrono::milliseconds io_wait)
      : Transport(fd), ssl_(context ? SSL_new(context) : nullptr), io_wait_(io_wait) {
    if (ssl_) SSL_set_fd(ssl_, fd_);
  }
  ~TlsTransport() override {
    // This leaves the socket open, since SSL_set_fd does not take ownership of it.
    if (ssl_) SSL_free(ssl_);
  }

  int handshake() override {
    if (!ssl_) return -1;
    for (;;) {
      // SSL_get_error also looks at the thread's error queue, where an error left by another
      // connection would be taken for this one's.
      ERR_clear_error();
      const int rc = SSL_accept(ssl_);
      if (rc == 1) return 1;
      const int error = SSL_get_error(ssl_, rc);
      if (error == SSL_ERROR_WANT_READ) return 0;
      // Waiting for the peer's data is left to the caller, but room to write is awaited here, for
      // io_wait_ at most.
      if (error != SSL_ERROR_WANT_WRITE || wait_for(fd_, POLLOUT, Clock::now() + io_wait_) <= 0) return -1;
    }
  }
  ssize_t read_available(char* buf, size_t n) override {
    for (;;) {
      ERR_clear_error();
      const int rc = SSL_read(ssl_, buf, static_cast<int>(std::min<size_t>(n, INT32_MAX)));
      if (rc > 0) return rc;
      switch (SSL_get_error(ssl_, rc)) {
        // The peer's close_notify. A connection cut off without one ends in the default case as a
        // failure.
        case SSL_ERROR_ZERO_RETURN: return 0;
        case SSL_ERROR_WANT_READ: return kNothingYet;
        case SSL_ERROR_WANT_WRITE:  // a key update to answer before reading on
          if (wait_for(fd_, POLLOUT, Clock::now() + io_wait_) > 0) continue;
          return -1;
        default: return -1;
      }
    }
  }
  ssize_t write_some(const char* buf, size_t n, Clock::time_point deadline) override {
    for (;;) {
      ERR_clear_error();
      // The retry passes the same buffer and length, as OpenSSL requires after an unfinished
      // write.
      const int rc = SSL_write(ssl_, buf, static_cast<int>(std::min<size_t>(n, INT32_MAX)));
      if (rc > 0) return rc;
      if (!wait_as_asked(rc, deadline)) return -1;
    }
  }
  bool has_pending() const override { return SSL_pending(ssl_) > 0; }
  void finish_sending() override {
    // Must come before the socket's sending side is shut, or close_notify could not go out.
    if (SSL_is_init_finished(ssl_)) SSL_shutdown(ssl_);  // close_notify; the peer's answer is not awaited
    Transport::finish_sending();
  }

 private:
  // A TLS write may have to read first, so the direction to wait for comes from OpenSSL and not
  // from the call made.
  bool wait_as_asked(int rc, Clock::time_point deadline) {
    switch (SSL_get_error(ssl_, rc)) {
      case SSL_ERROR_WANT_READ: return wait_for(fd_, POLLIN, deadline) > 0;
      case SSL_ERROR_WANT_WRITE: return wait_for(fd_, POLLOUT, deadline) > 0;
      default: return false;
    }
  }

  SSL* ssl_;
  const std::chrono::milliseconds io_wait_;
};

}  // namespace

int wait_for(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, remaining_ms(deadline));
    // A hang-up counts as ready, so that the next read or write finds out what happened; an error
    // alone gives -1.
    if (n > 0) return (p.revents & (events | POLLHUP)) ? 1 : -1;
    if (n == 0) return 0;
    // After a signal the time left is worked out anew, so interruptions do not extend the
    // deadline.
    if (errno != EINTR) return -1;
  }
}

void Transport::finish_sending() { ::shutdown(fd_, SHUT_WR); }

ssize_t Transport::read_some(char* buf, size_t n, Clock::time_point deadline) {
  for (;;) {
    // Reading comes before polling because bytes already decoded inside TLS would not make the
    // socket readable.
    const ssize_t got = read_available(buf, n);
    if (got != kNothingYet) return got;
    if (wait_for(fd_, POLLIN, deadline) <= 0) return -1;
  }
}

bool Transport::nothing_received() const {
  int queued = 0;
  // A failed ioctl gives false, as if something had arrived. A peer that closed without sending
  // more leaves 0 bytes queued and gives true.
  return !has_pending() && ::ioctl(fd_, FIONREAD, &queued) == 0 && queued == 0;
}

std::unique_ptr<Transport> make_transport(int fd, SSL_CTX* tls, std::chrono::milliseconds io_wait) {
  if (tls) return std::make_unique<TlsTransport>(fd, tls, io_wait);
  return std::make_unique<PlainTransport>(fd);
}

}  // namespace rzeb
