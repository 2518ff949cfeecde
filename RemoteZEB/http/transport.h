// SPDX-License-Identifier: MIT
// The byte transport under one connection: the socket itself, or TLS over it.
//
// The socket does not block: the event loop reads what has arrived without waiting, and a worker's waits
// are polls with a deadline. TLS runs on the same non-blocking socket, so that every wait, the
// handshake's included, keeps its deadline however slowly the peer sends a record, and a connection in
// the middle of its handshake waits in the event loop like any other.
#pragma once

#include <openssl/ssl.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <memory>

namespace rzeb {

using Clock = std::chrono::steady_clock;

// What a read without waiting found.
inline constexpr ssize_t kNothingYet = -2;

// 1 ready, 0 deadline passed, -1 error or hang-up without data.
int wait_for(int fd, short events, Clock::time_point deadline);

class Transport {
 public:
  explicit Transport(int fd) : fd_(fd) {}
  virtual ~Transport() = default;
  int fd() const { return fd_; }

  // Moves the TLS handshake on as far as the peer's data allows: 1 done, 0 it needs more from the peer,
  // -1 failed.
  virtual int handshake() { return 1; }
  // > 0 bytes read, 0 the peer finished, -1 failure, kNothingYet nothing there now.
  virtual ssize_t read_available(char* buf, size_t n) = 0;
  // > 0 bytes written, -1 failure or deadline.
  virtual ssize_t write_some(const char* buf, size_t n, Clock::time_point deadline) = 0;
  // Bytes already received and decoded but not yet read.
  virtual bool has_pending() const { return false; }
  // Tells the peer that nothing more will be sent.
  virtual void finish_sending();

  // > 0 bytes read, 0 the peer finished, -1 failure or deadline.
  ssize_t read_some(char* buf, size_t n, Clock::time_point deadline);
  // Nothing from the peer waits anywhere: not decoded, and not in the socket.
  bool nothing_received() const;

 protected:
  const int fd_;
};

// A transport for the accepted socket: TLS with the server's context, plain without one.
std::unique_ptr<Transport> make_transport(int fd, SSL_CTX* tls, std::chrono::milliseconds io_wait);

}  // namespace rzeb
