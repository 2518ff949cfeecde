// SPDX-License-Identifier: MIT
#include "http/connection.h"

#include <fcntl.h>
#include <netdb.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "http/waiting_room.h"
#include "http/worker_pool.h"
#include "util/unique_fd.h"

namespace rzeb {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Waits at most this long at a time for a client, so a worker notices soon that other work waits for it.
constexpr auto kWaitSlice = 50ms;
// A body needs at least this long, plus a second for every 64 KiB.
constexpr auto kBodyBaseTime = 10s;
constexpr size_t kBodyBytesPerSecond = 64 * 1024;
// Chunk sizes and their line ends around an admitted chunked body.
constexpr size_t kChunkFramingAllowance = 4096;
// What a connection's read buffer starts with; it grows up to the head limit for a head that needs it.
constexpr size_t kReadBuffer = 8192;
// Workers the pool starts with.
constexpr size_t kInitialWorkers = 8;

int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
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

// What a read without waiting found.
constexpr ssize_t kNothingYet = -2;

// The byte transport under one connection: the socket itself, or TLS over it. The socket does not block;
// every wait is a poll with a deadline.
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
  virtual void finish_sending() { ::shutdown(fd_, SHUT_WR); }

  // > 0 bytes read, 0 the peer finished, -1 failure or deadline.
  ssize_t read_some(char* buf, size_t n, Clock::time_point deadline) {
    for (;;) {
      const ssize_t got = read_available(buf, n);
      if (got != kNothingYet) return got;
      if (wait_for(fd_, POLLIN, deadline) <= 0) return -1;
    }
  }

 protected:
  const int fd_;
};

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

// TLS on the non-blocking socket, so that every wait, the handshake's included, keeps its deadline however
// slowly the peer sends a record, and a connection in the middle of its handshake can wait without a
// worker like any other.
class TlsTransport final : public Transport {
 public:
  TlsTransport(int fd, SSL_CTX* context, std::chrono::milliseconds io_wait)
      : Transport(fd), ssl_(context ? SSL_new(context) : nullptr), io_wait_(io_wait) {
    if (ssl_) SSL_set_fd(ssl_, fd_);
  }
  ~TlsTransport() override {
    if (ssl_) SSL_free(ssl_);
  }

  int handshake() override {
    if (!ssl_) return -1;
    for (;;) {
      ERR_clear_error();
      const int rc = SSL_accept(ssl_);
      if (rc == 1) return 1;
      const int error = SSL_get_error(ssl_, rc);
      if (error == SSL_ERROR_WANT_READ) return 0;
      if (error != SSL_ERROR_WANT_WRITE || wait_for(fd_, POLLOUT, Clock::now() + io_wait_) <= 0) return -1;
    }
  }
  ssize_t read_available(char* buf, size_t n) override {
    for (;;) {
      ERR_clear_error();
      const int rc = SSL_read(ssl_, buf, static_cast<int>(std::min<size_t>(n, INT32_MAX)));
      if (rc > 0) return rc;
      switch (SSL_get_error(ssl_, rc)) {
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
      const int rc = SSL_write(ssl_, buf, static_cast<int>(std::min<size_t>(n, INT32_MAX)));
      if (rc > 0) return rc;
      if (!wait_as_asked(rc, deadline)) return -1;
    }
  }
  bool has_pending() const override { return SSL_pending(ssl_) > 0; }
  void finish_sending() override {
    if (SSL_is_init_finished(ssl_)) SSL_shutdown(ssl_);  // close_notify; the peer's answer is not awaited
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
  const std::chrono::milliseconds io_wait_;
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

// One end of a connection as "address" and port; looked up when a request first asks.
struct Endpoint {
  bool known = false;
  std::string ip;
  int port = -1;
};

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
// deadline, and writes that keep the write deadline. Between requests the buffer collects what the
// client sends, without waiting, until it holds a whole request head.
class ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(Transport& transport, const ConnectionLimits& limits)
      : transport_(transport), limits_(limits), capacity_limit_(std::max(limits.head_bytes, kReadBuffer)) {}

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
    std::memcpy(ptr, buffer_.get() + begin_, n);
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
    look_up(remote_, ::getpeername);
    ip = remote_.ip;
    port = remote_.port;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    look_up(local_, ::getsockname);
    ip = local_.ip;
    port = local_.port;
  }
  int socket() const override { return transport_.fd(); }

  size_t buffered() const { return end_ - begin_; }

  // Reads what the client has sent, without waiting: > 0 bytes read, 0 the client finished, -1 failure,
  // kNothingYet nothing there (or the buffer already holds as much as a request head may be).
  ssize_t pull() {
    if (!make_room()) return kNothingYet;
    const ssize_t n = transport_.read_available(buffer_.get() + end_, capacity_ - end_);
    if (n > 0) end_ += static_cast<size_t>(n);
    return n;
  }
  // The buffer holds the next request's whole head, or as much as a head may be (to be refused).
  bool head_ready() {
    if (buffered() >= limits_.head_bytes) return true;
    const std::string_view held(buffer_.get() + begin_, buffered());
    // The head ends with an empty line; the library takes a line ending with a lone LF as a line too.
    const size_t from = head_scanned_ > consumed_ + 2 ? head_scanned_ - consumed_ - 2 : 0;
    if (held.find("\n\r\n", from) != std::string_view::npos) return true;
    head_scanned_ = consumed_ + held.size();
    return false;
  }
  // Gives the buffer's memory back while the connection waits with nothing in it.
  void release_buffer() {
    if (buffered() > 0) return;
    buffer_.reset();
    capacity_ = begin_ = end_ = 0;
  }

  void begin_request(Clock::time_point head_deadline) {
    exchange_ = Exchange{};
    limit_ = consumed_ + limits_.head_bytes;
    deadline_ = head_deadline;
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
  // Free space after the buffered bytes: moves them to the front, or grows the buffer up to the head
  // limit. False when it is full at the limit.
  bool make_room() {
    if (begin_ == end_) begin_ = end_ = 0;
    if (end_ < capacity_) return true;
    if (begin_ > 0) {
      std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
      return true;
    }
    if (capacity_ >= capacity_limit_) return false;
    const size_t capacity = capacity_ == 0 ? kReadBuffer : std::min(2 * capacity_, capacity_limit_);
    auto grown = std::make_unique_for_overwrite<char[]>(capacity);
    if (end_ > 0) std::memcpy(grown.get(), buffer_.get(), end_);
    buffer_ = std::move(grown);
    capacity_ = capacity;
    return true;
  }
  bool fill(Clock::time_point deadline) {
    if (!make_room()) return false;
    const ssize_t n = transport_.read_some(buffer_.get() + end_, capacity_ - end_, deadline);
    if (n < 0) return false;
    end_ += static_cast<size_t>(n);
    return true;
  }
  static Clock::duration body_time(size_t bytes) {
    return kBodyBaseTime + std::chrono::seconds(bytes / kBodyBytesPerSecond);
  }
  void look_up(Endpoint& endpoint, int (*query)(int, sockaddr*, socklen_t*)) const {
    if (endpoint.known) return;
    endpoint.known = true;
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (query(transport_.fd(), reinterpret_cast<sockaddr*>(&address), &length) == 0)
      endpoint.ip = numeric_host(address, length, endpoint.port);
  }

  Transport& transport_;
  const ConnectionLimits& limits_;
  const size_t capacity_limit_;
  std::unique_ptr<char[]> buffer_;
  size_t capacity_ = 0;
  size_t begin_ = 0;
  size_t end_ = 0;
  size_t consumed_ = 0;      // bytes handed to the library since the connection opened
  size_t limit_ = 0;         // ... which may not pass this offset for the current request
  size_t head_scanned_ = 0;  // stream offset up to which the buffer was searched for the end of a head
  Clock::time_point deadline_{};
  Exchange exchange_;
  std::string pending_output_;
  mutable Endpoint remote_, local_;
};

class ServingScope {
 public:
  explicit ServingScope(ConnectionStream& stream) { t_serving = &stream; }
  ~ServingScope() { t_serving = nullptr; }
  ServingScope(const ServingScope&) = delete;
  ServingScope& operator=(const ServingScope&) = delete;
};

std::unique_ptr<Transport> make_transport(int fd, SSL_CTX* tls, const ConnectionLimits& limits) {
  if (tls) return std::make_unique<TlsTransport>(fd, tls, limits.io_wait);
  return std::make_unique<PlainTransport>(fd);
}

// One client connection from its accept to its close. It is served on a worker while its client has
// something to serve, and otherwise waits for its client in the waiting room; one of them holds it at a
// time.
class Connection final : public WaitingRoom::Guest {
 public:
  Connection(UniqueFd fd, SSL_CTX* tls, const ConnectionLimits& limits, std::atomic<size_t>& open)
      : fd_(std::move(fd)),
        limits_(limits),
        transport_(make_transport(fd_.get(), tls, limits)),
        stream_(*transport_, limits),
        open_(open),
        idle_since_(Clock::now()),
        handshaken_(tls == nullptr) {}
  ~Connection() override { open_.fetch_sub(1, std::memory_order_relaxed); }

  int fd() const override { return fd_.get(); }
  Clock::time_point deadline() const override {
    if (!handshaken_) return idle_since_ + limits_.head_time;
    if (head_started_) return *head_started_ + limits_.head_time;
    return idle_since_ + limits_.keep_alive;
  }
  bool idle() const override { return stream_.buffered() == 0; }
  void give_up() override { transport_->finish_sending(); }

  // Serves, on a worker, what the client has sent, until the connection ends (false) or has to wait
  // for its client while other work waits for the worker (true: to be parked).
  bool serve(const WorkerPool& pool, const ProcessRequest& process) {
    ServingScope scope(stream_);
    bool try_reading = true;
    for (;;) {
      if (try_reading && !take_in()) return false;
      if (handshaken_ && stream_.head_ready()) {
        if (!serve_request(process)) return false;
        try_reading = false;  // the next request is rarely there at once: wait for it first
        continue;
      }
      switch (wait_for_client(pool)) {
        case Wait::kReady: try_reading = true; break;
        case Wait::kGiveWay: stream_.release_buffer(); return true;
        case Wait::kTimedOut: give_up(); return false;
      }
    }
  }

 private:
  enum class Wait { kReady, kGiveWay, kTimedOut };

  // Moves the handshake on, or reads what has arrived; false when the connection has ended.
  bool take_in() {
    if (!handshaken_) {
      const int done = transport_->handshake();
      if (done < 0) return false;
      if (done == 0) return true;
      handshaken_ = true;
      idle_since_ = Clock::now();
    }
    const ssize_t n = stream_.pull();
    if (n > 0 && !head_started_) head_started_ = Clock::now();
    return n > 0 || n == kNothingYet;
  }

  // Waits for the client to send more, on this worker as long as no other work waits for it.
  Wait wait_for_client(const WorkerPool& pool) {
    if (transport_->has_pending()) return Wait::kReady;
    const Clock::time_point until = deadline();
    for (;;) {
      if (pool.backlogged()) return Wait::kGiveWay;
      const Clock::time_point now = Clock::now();
      if (now >= until) return Wait::kTimedOut;
      // Data, a hang-up or an error: the read that follows tells which.
      if (wait_for(fd_.get(), POLLIN, std::min(until, now + kWaitSlice)) != 0) return Wait::kReady;
    }
  }

  // One request whose head is buffered; false when the connection ends with it.
  bool serve_request(const ProcessRequest& process) {
    stream_.begin_request(deadline());
    const bool last = ++served_ == limits_.keep_alive_requests;
    bool client_closes = false;
    if (!process(stream_, last, client_closes) || !stream_.flush()) return false;
    if (last || client_closes || !stream_.finish_request()) {
      if (!stream_.clean()) stream_.close_gracefully();
      return false;
    }
    idle_since_ = Clock::now();
    head_started_.reset();
    if (stream_.buffered() > 0) head_started_ = idle_since_;  // a request sent before this answer came
    return true;
  }

  UniqueFd fd_;  // closed last
  const ConnectionLimits& limits_;
  std::unique_ptr<Transport> transport_;
  ConnectionStream stream_;
  std::atomic<size_t>& open_;
  Clock::time_point idle_since_;                   // accepted, handshaken, or the last answer sent
  std::optional<Clock::time_point> head_started_;  // the first byte of the next request arrived
  size_t served_ = 0;
  bool handshaken_;
};

// accept's failures that concern one connection, not the listening socket.
bool only_this_connection_failed(int error) {
  switch (error) {
    case EINTR:
    case EAGAIN:
    case ECONNABORTED:
    case EPROTO:
    case EPERM:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH: return true;
    default: return false;
  }
}

bool out_of_descriptors_or_memory(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

}  // namespace

struct Connections::State {
  State(const ConnectionLimits& limits, size_t max_workers, SSL_CTX* tls, ProcessRequest process)
      : limits(limits),
        tls(tls),
        process(std::move(process)),
        pool(kInitialWorkers, max_workers),
        room([this](std::shared_ptr<WaitingRoom::Guest> guest) {
          serve(std::static_pointer_cast<Connection>(std::move(guest)));
        }) {}
  ~State() {
    room.close();
    pool.shutdown();
  }

  void admit(UniqueFd fd) {
    open.fetch_add(1, std::memory_order_relaxed);
    auto connection = std::make_shared<Connection>(std::move(fd), tls, limits, open);
    // With every worker taken, a new connection waits for its request like a kept-alive one.
    if (pool.backlogged())
      room.park(std::move(connection));
    else
      serve(std::move(connection));
  }
  void serve(std::shared_ptr<Connection> connection) {
    pool.enqueue([this, connection = std::move(connection)]() mutable {
      if (connection->serve(pool, process)) room.park(std::move(connection));
    });
  }
  // At the ceiling, a connection that holds nothing of a request makes room; when none does, accepting
  // waits for connections to end.
  void wait_for_a_free_place() {
    while (open.load(std::memory_order_relaxed) >= limits.max_connections)
      if (!room.give_up_one_idle()) std::this_thread::sleep_for(10ms);
  }

  const ConnectionLimits limits;
  SSL_CTX* const tls;
  const ProcessRequest process;
  std::atomic<size_t> open{0};
  WorkerPool pool;
  WaitingRoom room;
};

Connections::Connections(const ConnectionLimits& limits, size_t max_workers, SSL_CTX* tls,
                         ProcessRequest process)
    : state_(std::make_unique<State>(limits, max_workers, tls, std::move(process))) {}

Connections::~Connections() = default;

bool Connections::accept_from(int listener) {
  for (;;) {
    state_->wait_for_a_free_place();
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0) {
      state_->admit(UniqueFd(fd));
      continue;
    }
    const int error = errno;
    if (only_this_connection_failed(error)) continue;
    if (out_of_descriptors_or_memory(error)) {
      if (!state_->room.give_up_one_idle()) std::this_thread::sleep_for(10ms);
      continue;
    }
    return error == EBADF || error == EINVAL || error == ENOTSOCK;
  }
}

void admit_request_body(const BodyFraming& framing, size_t limit) {
  if (t_serving) t_serving->admit_body(framing, limit);
}

void close_after_answer(httplib::Response& res) {
  res.set_header("Connection", "close");
  if (t_serving) t_serving->close_after_answer();
}

}  // namespace rzeb
