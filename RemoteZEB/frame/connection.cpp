// SPDX-License-Identifier: MIT
#include "frame/connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <string>

namespace rzeb {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Waits at most this long at a time while idle, so a connection notices soon that others need its worker.
constexpr auto kIdleSlice = 50ms;
// A body needs at least this long, plus a second for every 64 KiB.
constexpr auto kBodyBaseTime = 10s;
constexpr size_t kBodyBytesPerSecond = 64 * 1024;
// Chunk sizes and their line ends around an admitted chunked body.
constexpr size_t kChunkFramingAllowance = 4096;

int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, std::numeric_limits<int>::max()));
}

// 1 ready, 0 deadline passed, -1 error or hang-up without data.
int wait_for(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, remaining_ms(deadline));
    if (n > 0) return (p.revents & (events | POLLHUP)) ? 1 : -1;
    if (n == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

// Waits up to patience for the client to send something; false when it did not, left, or other
// connections need this worker while this one is idle.
bool wait_while_idle(int fd, std::chrono::milliseconds patience, const WorkerPool* pool) {
  const auto deadline = Clock::now() + patience;
  while (Clock::now() < deadline) {
    if (pool && pool->backlogged()) return false;
    const int ready = wait_for(fd, POLLIN, std::min(deadline, Clock::now() + kIdleSlice));
    if (ready != 0) return ready > 0;
  }
  return false;
}

// The byte transport under one connection: the socket itself, or TLS over it.
class Transport {
 public:
  explicit Transport(int fd) : fd_(fd) {}
  virtual ~Transport() = default;
  int fd() const { return fd_; }
  // > 0 bytes read, 0 the peer finished, -1 failure or deadline.
  virtual ssize_t read_some(char* buf, size_t n, Clock::time_point deadline) = 0;
  // > 0 bytes written, -1 failure or deadline.
  virtual ssize_t write_some(const char* buf, size_t n, Clock::time_point deadline) = 0;
  // Bytes already received and decoded but not yet read.
  virtual bool has_pending() const { return false; }
  // Tells the peer that nothing more will be sent.
  virtual void finish_sending() { ::shutdown(fd_, SHUT_WR); }

 protected:
  const int fd_;
};

// Each call first tries without waiting: the data to read, or the room to write, is usually there, and
// then the call costs no poll.
class PlainTransport final : public Transport {
 public:
  using Transport::Transport;
  ssize_t read_some(char* buf, size_t n, Clock::time_point deadline) override {
    for (;;) {
      const ssize_t got = ::recv(fd_, buf, n, MSG_DONTWAIT);
      if (got >= 0) return got;
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
      if (wait_for(fd_, POLLIN, deadline) <= 0) return -1;
    }
  }
  ssize_t write_some(const char* buf, size_t n, Clock::time_point deadline) override {
    for (;;) {
      const ssize_t sent = ::send(fd_, buf, n, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (sent >= 0) return sent;
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
      if (wait_for(fd_, POLLOUT, deadline) <= 0) return -1;
    }
  }
};

// TLS on a non-blocking socket, so that every wait, the handshake's included, keeps its deadline however
// slowly the peer sends a record.
class TlsTransport final : public Transport {
 public:
  TlsTransport(int fd, SSL_CTX* context) : Transport(fd), ssl_(context ? SSL_new(context) : nullptr) {
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    if (ssl_) SSL_set_fd(ssl_, fd_);
  }
  ~TlsTransport() override {
    if (ssl_) SSL_free(ssl_);
  }

  bool handshake(Clock::time_point deadline) {
    if (!ssl_) return false;
    for (;;) {
      ERR_clear_error();
      const int rc = SSL_accept(ssl_);
      if (rc == 1) return true;
      if (!wait_as_asked(rc, deadline)) return false;
    }
  }
  ssize_t read_some(char* buf, size_t n, Clock::time_point deadline) override {
    for (;;) {
      ERR_clear_error();
      const int rc = SSL_read(ssl_, buf, static_cast<int>(std::min<size_t>(n, INT32_MAX)));
      if (rc > 0) return rc;
      if (SSL_get_error(ssl_, rc) == SSL_ERROR_ZERO_RETURN) return 0;
      if (!wait_as_asked(rc, deadline)) return -1;
    }
  }
  ssize_t write_some(const char* buf, size_t n, Clock::time_point deadline) override {
    for (;;) {
      ERR_clear_error();
      const int rc = SSL_write(ssl_, buf, static_cast<int>(std::min<size_t>(n, INT32_MAX)));
      if (rc > 0) return rc;
      if (!wait_as_asked(rc, deadline)) return -1;
    }
  }
  bool has_pending() const override { return SSL_pending(ssl_) > 0; }
  void finish_sending() override {
    SSL_shutdown(ssl_);  // close_notify; the peer's answer to it is not awaited
    Transport::finish_sending();
  }

 private:
  bool wait_as_asked(int rc, Clock::time_point deadline) {
    switch (SSL_get_error(ssl_, rc)) {
      case SSL_ERROR_WANT_READ: return wait_for(fd_, POLLIN, deadline) > 0;
      case SSL_ERROR_WANT_WRITE: return wait_for(fd_, POLLOUT, deadline) > 0;
      default: return false;
    }
  }

  SSL* ssl_;
};

std::string numeric_host(const sockaddr_storage& address, socklen_t length, int& port) {
  char host[NI_MAXHOST] = "";
  char service[NI_MAXSERV] = "";
  if (::getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host, sizeof host, service,
                    sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return {};
  port = std::atoi(service);
  return host;
}

// What the gate decided about the request being served, and how far the stream has got with it.
struct Exchange {
  bool framed = false;     // the gate admitted (or refused) a body for this request
  bool close = false;      // the connection ends after this answer
  size_t body_start = 0;   // stream offset where the body begins
  size_t body_length = 0;  // declared length of an admitted body
};

class ConnectionStream;
thread_local ConnectionStream* t_serving = nullptr;

// The library's view of the connection: buffered reads that stop at the current request's limit and
// deadline, and writes that keep the write deadline.
class ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(Transport& transport, const ConnectionLimits& limits)
      : transport_(transport), limits_(limits) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(transport.fd(), reinterpret_cast<sockaddr*>(&address), &length) == 0)
      remote_ip_ = numeric_host(address, length, remote_port_);
    length = sizeof address;
    if (::getsockname(transport.fd(), reinterpret_cast<sockaddr*>(&address), &length) == 0)
      local_ip_ = numeric_host(address, length, local_port_);
  }

  // httplib::Stream
  bool is_readable() const override {
    return buffered() > 0 || transport_.has_pending() ||
           wait_for(transport_.fd(), POLLIN, Clock::now() + limits_.io_wait) > 0;
  }
  bool is_writable() const override {
    return wait_for(transport_.fd(), POLLOUT, Clock::now() + limits_.io_wait) > 0;
  }
  ssize_t read(char* ptr, size_t size) override {
    if (consumed_ >= limit_) return 0;  // the request ends here, whatever follows on the connection
    if (buffered() == 0 && !pending_output_.empty() && !flush()) return -1;  // "100 Continue", say
    if (buffered() == 0 && !fill(std::min(deadline_, Clock::now() + limits_.io_wait))) return -1;
    if (buffered() == 0) return 0;
    const size_t n = std::min({size, buffered(), limit_ - consumed_});
    std::copy_n(buffer_.data() + begin_, n, ptr);
    begin_ += n;
    consumed_ += n;
    return static_cast<ssize_t>(n);
  }
  // An answer's head and body arrive in separate writes; they are collected and sent together, in one
  // packet for the usual small answer, when the answer is complete or before the stream waits to read.
  ssize_t write(const char* ptr, size_t size) override {
    if (pending_output_.size() + size > kOutputBuffer && !flush()) return -1;
    if (size >= kOutputBuffer) return send_all(ptr, size) ? static_cast<ssize_t>(size) : -1;
    pending_output_.append(ptr, size);
    return static_cast<ssize_t>(size);
  }
  bool flush() {
    const bool sent = send_all(pending_output_.data(), pending_output_.size());
    pending_output_.clear();
    return sent;
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = remote_ip_;
    port = remote_port_;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = local_ip_;
    port = local_port_;
  }
  int socket() const override { return transport_.fd(); }

  // Waits for the first byte of the next request; false when the client left, the wait ended, or other
  // connections need this worker while this one is idle.
  bool await_request(const WorkerPool* pool) {
    if (buffered() > 0 || transport_.has_pending()) return true;
    return wait_while_idle(transport_.fd(), limits_.keep_alive, pool) &&
           fill(Clock::now() + limits_.io_wait) && buffered() > 0;
  }

  void begin_request() {
    exchange_ = Exchange{};
    limit_ = consumed_ + limits_.head_bytes;
    deadline_ = Clock::now() + limits_.head_time;
  }

  void admit_body(const BodyFraming& framing, size_t limit) {
    exchange_.framed = true;
    exchange_.body_start = consumed_;
    if (framing.chunked) {
      exchange_.close = true;  // where a refused chunked body ends cannot be known without reading it
      limit_ = consumed_ + limit + kChunkFramingAllowance;
      deadline_ = Clock::now() + body_time(limit);
    } else if (framing.length_given && framing.length <= limit) {
      exchange_.body_length = framing.length;
      limit_ = consumed_ + framing.length;
      deadline_ = Clock::now() + body_time(framing.length);
    } else {
      // No length means no body; a length beyond the limit is refused unread, and the connection ends.
      exchange_.close = framing.length_given;
      limit_ = consumed_;
    }
  }
  void close_after_answer() { exchange_.close = true; }

  // After the answer: true when the connection is at the start of the next request, reading and
  // discarding what is left of an admitted body.
  bool finish_request() {
    if (!exchange_.framed || exchange_.close) return false;
    const size_t body_end = exchange_.body_start + exchange_.body_length;
    // A large body nobody read (an upload refused for its key) is not worth a worker's time: the
    // connection closes instead.
    if (body_end - consumed_ > limits_.discarded_body_bytes) return false;
    char sink[4096];
    while (consumed_ < body_end) {
      const ssize_t n = read(sink, std::min(sizeof sink, body_end - consumed_));
      if (n <= 0) return false;
    }
    return true;
  }

  // Closing while the client may still be sending would make the kernel reset the connection, and a
  // reset can destroy the answer before the client reads it. So the answer goes out with a FIN and what
  // the client still sends is read and dropped, for a short while.
  void close_gracefully() {
    transport_.finish_sending();
    const auto deadline = Clock::now() + limits_.linger;
    size_t dropped = buffered();
    char sink[4096];
    while (dropped < limits_.linger_bytes) {
      const ssize_t n = transport_.read_some(sink, sizeof sink, deadline);
      if (n <= 0) break;
      dropped += static_cast<size_t>(n);
    }
  }
  // Nothing was left unread: no reset to fear.
  bool clean() const { return buffered() == 0 && !transport_.has_pending(); }

 private:
  static constexpr size_t kOutputBuffer = 16 * 1024;

  // The wait is for progress: a client on a slow link may take long over a large document, as long as
  // it keeps taking data.
  bool send_all(const char* ptr, size_t size) {
    for (size_t done = 0; done < size;) {
      const ssize_t n = transport_.write_some(ptr + done, size - done, Clock::now() + limits_.io_wait);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  size_t buffered() const { return end_ - begin_; }
  bool fill(Clock::time_point deadline) {
    begin_ = end_ = 0;
    const ssize_t n = transport_.read_some(buffer_.data(), buffer_.size(), deadline);
    if (n < 0) return false;
    end_ = static_cast<size_t>(n);
    return true;
  }
  static Clock::duration body_time(size_t bytes) {
    return kBodyBaseTime + std::chrono::seconds(bytes / kBodyBytesPerSecond);
  }

  Transport& transport_;
  const ConnectionLimits& limits_;
  std::array<char, 8192> buffer_{};
  size_t begin_ = 0;
  size_t end_ = 0;
  size_t consumed_ = 0;  // bytes handed to the library since the connection opened
  size_t limit_ = 0;     // ... which may not pass this offset for the current request
  Clock::time_point deadline_{};
  Exchange exchange_;
  std::string pending_output_;
  std::string remote_ip_, local_ip_;
  int remote_port_ = -1, local_port_ = -1;
};

class ServingScope {
 public:
  explicit ServingScope(ConnectionStream& stream) { t_serving = &stream; }
  ~ServingScope() { t_serving = nullptr; }
  ServingScope(const ServingScope&) = delete;
  ServingScope& operator=(const ServingScope&) = delete;
};

void serve(Transport& transport, const ConnectionLimits& limits, const WorkerPool* pool,
           const ProcessRequest& process) {
  ConnectionStream stream(transport, limits);
  ServingScope scope(stream);
  bool graceful = true;
  for (size_t served = 0; served < limits.keep_alive_requests; ++served) {
    if (!stream.await_request(pool)) break;
    stream.begin_request();
    const bool last = served + 1 == limits.keep_alive_requests;
    bool client_closes = false;
    const bool answered = process(stream, last, client_closes) && stream.flush();
    if (!answered) {
      graceful = false;
      break;
    }
    if (last || client_closes || !stream.finish_request()) break;
  }
  if (graceful && !stream.clean()) stream.close_gracefully();
}

}  // namespace

void serve_plain_connection(int fd, const ConnectionLimits& limits, const WorkerPool* pool,
                            const ProcessRequest& process) {
  {
    PlainTransport transport(fd);
    serve(transport, limits, pool, process);
  }
  ::close(fd);
}

void serve_tls_connection(int fd, SSL_CTX* context, const ConnectionLimits& limits, const WorkerPool* pool,
                          const ProcessRequest& process) {
  {
    TlsTransport transport(fd, context);
    // The handshake is the first thing a client sends: an idle connection gives way like a kept-alive one.
    if (wait_while_idle(fd, limits.keep_alive, pool) && transport.handshake(Clock::now() + limits.head_time))
      serve(transport, limits, pool, process);
  }
  ::close(fd);
}

void admit_request_body(const BodyFraming& framing, size_t limit) {
  if (t_serving) t_serving->admit_body(framing, limit);
}

void close_after_answer(httplib::Response& res) {
  res.set_header("Connection", "close");
  if (t_serving) t_serving->close_after_answer();
}

}  // namespace rzeb
