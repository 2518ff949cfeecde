// SPDX-License-Identifier: MIT
#include "http/connection.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "http/transport.h"
#include "http/worker_pool.h"
#include "util/unique_fd.h"

namespace rzeb {
namespace {

using namespace std::chrono_literals;

// Chunk sizes and their line ends around an admitted chunked body.
constexpr size_t kChunkFramingAllowance = 4096;
// What a connection's read buffer starts with; it grows for a long head, a body read whole, or a body
// that streams (one read then takes up to kStreamBuffer).
constexpr size_t kReadBuffer = 8192;
constexpr size_t kStreamBuffer = 256 * 1024;
// Workers the pool keeps when there is no work (beside the thread that runs accept_from).
constexpr size_t kInitialWorkers = 8;
// Connections taken from the listening socket's queue at one readiness.
constexpr int kAcceptBatch = 64;
// A worker that found no event for this long ends (down to the initial number).
constexpr auto kIdleWorkerEnd = 30s;
// A connection refused for want of room waits this long for its client's request, to answer it.
constexpr auto kRefusalWait = 1s;
// Out of descriptors: how long accepting pauses, for connections to end.
constexpr auto kAcceptPause = 50ms;
// How many of the connections nearest their deadline are looked at for one proven idle.
constexpr size_t kEvictionCandidates = 64;

// A short answer the event loop gives by itself, after which the connection closes.
std::string closing_answer(int status, std::string_view reason, std::chrono::seconds retry_after = {}) {
  std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) +
                       "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(reason.size()) +
                       "\r\nConnection: close\r\n";
  if (retry_after.count() > 0) answer += "Retry-After: " + std::to_string(retry_after.count()) + "\r\n";
  return answer + "\r\n" + std::string(reason);
}

// A body's minimum rate: by the end of each window it has received min_rate times the window more
// bytes, or all of it.
class BodyPace {
 public:
  BodyPace(const ConnectionLimits& limits, Clock::time_point now, size_t received, size_t total)
      : per_window_(limits.min_body_rate * static_cast<size_t>(std::max<long long>(
                                                 1, std::chrono::ceil<std::chrono::seconds>(limits.rate_window).count()))),
        window_(limits.rate_window),
        window_end_(now + limits.rate_window),
        at_window_start_(received),
        total_(total) {}

  Clock::time_point window_end() const { return window_end_; }
  // At the end of a window (received: the body's bytes so far): whether it kept the pace; if so the next
  // window begins.
  bool kept(Clock::time_point now, size_t received) {
    const size_t left = total_ > at_window_start_ ? total_ - at_window_start_ : 0;
    if (received - at_window_start_ < std::min(per_window_, left)) return false;
    at_window_start_ = received;
    window_end_ = now + window_;
    return true;
  }

 private:
  const size_t per_window_;
  const std::chrono::milliseconds window_;
  Clock::time_point window_end_;
  size_t at_window_start_;
  const size_t total_;
};

// Where the head that begins the text ends (just past its empty line), searching from `from`; npos
// while it has not arrived. A line may end with a lone LF, as the HTTP library reads it.
size_t head_end(std::string_view text, size_t from) {
  for (size_t at = text.find('\n', from); at != std::string_view::npos; at = text.find('\n', at + 1)) {
    if (at + 1 < text.size() && text[at + 1] == '\n') return at + 2;
    if (at + 2 < text.size() && text[at + 1] == '\r' && text[at + 2] == '\n') return at + 3;
  }
  return std::string_view::npos;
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

// The library's view of the connection: reads from the buffer the event loop filled, stopping at the
// current request's limit, and (for a body that streams) from the socket at a minimum rate; writes that
// keep the write deadline. Between requests the event loop collects what the client sends in the same
// buffer.
class ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(Transport& transport, const ConnectionLimits& limits, const PeerAddress& peer,
                   const PeerAddress& local)
      : transport_(transport), limits_(limits), peer_(peer), local_(local), capacity_limit_(limits.head_bytes) {}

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
    if (buffered() == 0 && !fill()) return -1;
    if (buffered() == 0) return 0;
    const size_t n = std::min({size, buffered(), limit_ - consumed_});
    std::memcpy(ptr, buffer_.get() + begin_, n);
    begin_ += n;
    consumed_ += n;
    return static_cast<ssize_t>(n);
  }
  // An answer's head and body arrive in separate writes; they are collected and sent together, in one
  // packet for the usual small answer, when the answer is complete or before the stream waits to read.
  // Once the stream has answered by itself (a body too slow), the library's answer goes nowhere.
  ssize_t write(const char* ptr, size_t size) override {
    if (answered_) return static_cast<ssize_t>(size);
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
    ip = peer_.ip;
    port = peer_.port;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = local_.ip;
    port = local_.port;
  }
  int socket() const override { return transport_.fd(); }

  size_t buffered() const { return end_ - begin_; }
  std::string_view held() const { return {buffer_.get() + begin_, buffered()}; }
  // Stream offset just past the last byte received.
  size_t received() const { return consumed_ + buffered(); }

  // Reads what the client has sent, without waiting: > 0 bytes read, 0 the client finished, -1 failure,
  // kNothingYet nothing there (or the buffer already holds as much as the request may be). filled: the
  // read took all the room there was, so more may wait.
  ssize_t pull(bool& filled) {
    filled = false;
    if (!make_room()) return kNothingYet;
    const size_t room = capacity_ - end_;
    const ssize_t n = transport_.read_available(buffer_.get() + end_, room);
    if (n > 0) {
      end_ += static_cast<size_t>(n);
      filled = static_cast<size_t>(n) == room;
    }
    return n;
  }
  // The buffer may grow to hold this many bytes from its first unread one (a head, or a head and its
  // body read whole).
  void allow(size_t bytes) { capacity_limit_ = std::max(bytes, kReadBuffer); }
  // Drops what is buffered (a refused connection's request).
  void discard() { begin_ = end_; }
  // Gives the buffer's memory back while the connection waits with nothing in it.
  void release_buffer() {
    if (buffered() > 0) return;
    buffer_.reset();
    capacity_ = begin_ = end_ = 0;
    capacity_limit_ = limits_.head_bytes;
  }

  void begin_request() {
    exchange_ = Exchange{};
    pace_.reset();
    limit_ = consumed_ + limits_.head_bytes;
  }

  void admit_body(const BodyFraming& framing, size_t limit) {
    exchange_.framed = true;
    exchange_.body_start = consumed_;
    size_t total = 0;
    if (framing.chunked) {
      exchange_.close = true;  // where a refused chunked body ends cannot be known without reading it
      total = limit + kChunkFramingAllowance;
    } else if (framing.length_given && framing.length <= limit) {
      exchange_.body_length = framing.length;
      total = framing.length;
    } else {
      // No length means no body; a length beyond the limit is refused unread, and the connection ends.
      exchange_.close = framing.length_given;
    }
    limit_ = consumed_ + total;
    if (received() < limit_) {
      // The body streams from the socket: larger reads, and the minimum rate.
      allow(kStreamBuffer);
      pace_.emplace(limits_, Clock::now(), received() - consumed_, total);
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

  // Nothing was left unread: no reset to fear. (A body refused as too slow is still on its way.)
  bool clean() const { return buffered() == 0 && !transport_.has_pending() && !answered_; }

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
  // Free space after the buffered bytes: moves them to the front, or grows the buffer up to what is
  // allowed. False when it is full.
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
  // Reads from the socket on a worker (a body that streams): each wait at most io_wait, and the body at
  // its minimum rate; a body below it is answered 408 here and the connection ends.
  bool fill() {
    if (!make_room()) return false;
    for (;;) {
      const Clock::time_point now = Clock::now();
      if (pace_ && now >= pace_->window_end() && !pace_->kept(now, received() - exchange_.body_start)) {
        answer_too_slow();
        return false;
      }
      const Clock::time_point deadline = std::min(now + limits_.io_wait, pace_ ? pace_->window_end() : Clock::time_point::max());
      const ssize_t n = transport_.read_some(buffer_.get() + end_, capacity_ - end_, deadline);
      if (n >= 0) {
        end_ += static_cast<size_t>(n);
        return true;
      }
      if (!pace_ || Clock::now() < pace_->window_end()) return false;
    }
  }
  void answer_too_slow() {
    const std::string answer = closing_answer(408, "Request Timeout");
    pending_output_.clear();
    send_all(answer.data(), answer.size());
    answered_ = true;
    exchange_.close = true;
  }

  Transport& transport_;
  const ConnectionLimits& limits_;
  const PeerAddress& peer_;
  const PeerAddress& local_;
  size_t capacity_limit_;
  std::unique_ptr<char[]> buffer_;
  size_t capacity_ = 0;
  size_t begin_ = 0;
  size_t end_ = 0;
  size_t consumed_ = 0;  // bytes handed to the library since the connection opened
  size_t limit_ = 0;     // ... which may not pass this offset for the current request
  Exchange exchange_;
  std::optional<BodyPace> pace_;  // of a body that streams
  bool answered_ = false;
  std::string pending_output_;
};

class ServingScope {
 public:
  explicit ServingScope(ConnectionStream& stream) { t_serving = &stream; }
  ~ServingScope() { t_serving = nullptr; }
  ServingScope(const ServingScope&) = delete;
  ServingScope& operator=(const ServingScope&) = delete;
};

// What the connections share: the limits, the count of open ones and the shares per address.
struct Shared {
  Shared(const ConnectionLimits& limits, SSL_CTX* tls) : limits(limits), tls(tls), shares(limits.per_address) {}

  const ConnectionLimits limits;
  SSL_CTX* const tls;
  PeerAddress local;  // the listening socket's address, for every connection
  std::atomic<size_t> open{0};
  std::mutex shares_mutex;  // a connection may end on a worker
  AddressShares shares;
};

// What is to become of a connection after a step.
enum class Next {
  kWait,   // back to the event loop until its client sends or its deadline passes
  kServe,  // a whole request: to a worker
  kClose,  // closed now
};

// One client connection from its accept to its close. The event loop reads its requests, a worker serves
// each one whole; one of them holds it at a time.
class Connection {
 public:
  Connection(UniqueFd fd, PeerAddress peer, Shared& shared)
      : fd_(std::move(fd)),
        shared_(shared),
        limits_(shared.limits),
        peer_(std::move(peer)),
        transport_(make_transport(fd_.get(), shared.tls, limits_.io_wait)),
        stream_(*transport_, limits_, peer_, shared.local),
        phase_(shared.tls ? Phase::kHandshake : Phase::kIdle),
        deadline_(Clock::now() + (shared.tls ? limits_.head_time : limits_.keep_alive)) {
    shared_.open.fetch_add(1, std::memory_order_relaxed);
  }
  ~Connection() {
    if (counted_ || head_counted_) {
      std::lock_guard<std::mutex> hold(shared_.shares_mutex);
      if (head_counted_) shared_.shares.end_head(peer_.key);
      if (counted_) shared_.shares.close(peer_.key);
    }
    shared_.open.fetch_sub(1, std::memory_order_relaxed);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  int fd() const { return fd_.get(); }
  Clock::time_point deadline() const { return deadline_; }
  bool watched = false;  // registered with the event loop's epoll set; changed under the loop's lock only

  // Counts the connection in its address's share; false when the share is taken (it is then refused).
  bool take_share() {
    std::lock_guard<std::mutex> hold(shared_.shares_mutex);
    counted_ = shared_.shares.open(peer_.key);
    return counted_;
  }
  // No room for the connection: its client's request, once it comes, is answered 503.
  void refuse() {
    refused_ = true;
    if (phase_ != Phase::kHandshake) phase_ = Phase::kRefused;
    deadline_ = Clock::now() + kRefusalWait;
  }
  // Waiting for the next request with nothing of it received, anywhere: it can be closed losing nothing.
  bool proven_idle() const {
    return phase_ == Phase::kIdle && stream_.buffered() == 0 && transport_->nothing_received();
  }
  // Bytes of the next request are in the buffer already: the event loop must look at them, since the
  // socket will not signal them.
  bool holds_unread() const { return stream_.buffered() > 0 || transport_->has_pending(); }

  // On the event loop: the client sent something (or left).
  Next take_in(const std::function<size_t(std::string_view)>& body_limit) {
    const Clock::time_point now = Clock::now();
    if (phase_ == Phase::kHandshake) {
      const int done = transport_->handshake();
      if (done < 0) return Next::kClose;
      if (done == 0) return Next::kWait;
      phase_ = refused_ ? Phase::kRefused : Phase::kIdle;
      if (!refused_) deadline_ = now + limits_.keep_alive;
    }
    if (phase_ == Phase::kClosing) return drain();
    const bool ended = !read_available();
    return assess(now, ended, body_limit);
  }
  // On the event loop: the deadline passed.
  Next time_out(const std::function<size_t(std::string_view)>& body_limit) {
    const Clock::time_point now = Clock::now();
    switch (phase_) {
      case Phase::kHandshake: return Next::kClose;
      case Phase::kClosing: return Next::kClose;
      case Phase::kIdle:
      case Phase::kRefused:
        // Bytes that arrived just now are read and answered, never closed unread.
        return transport_->nothing_received() ? Next::kClose : take_in(body_limit);
      case Phase::kHead: return answer_and_close(408, "Request Timeout");
      case Phase::kBody:
        if (pace_->kept(now, stream_.received() - body_start_)) {
          deadline_ = pace_->window_end();
          return Next::kWait;
        }
        return answer_and_close(408, "Request Timeout");
      case Phase::kServing: break;
    }
    return Next::kClose;
  }
  // On a worker: serves the whole request the event loop found.
  Next serve(const ProcessRequest& process) {
    ServingScope scope(stream_);
    stream_.begin_request();
    const bool last = ++served_ >= limits_.keep_alive_requests;
    bool client_closes = false;
    if (!process(stream_, last, client_closes) || !stream_.flush()) return Next::kClose;
    if (last || client_closes || !stream_.finish_request()) {
      if (stream_.clean()) return Next::kClose;
      // The client may still be sending: the answer goes out with a FIN, and what comes is read and
      // dropped for a while, in the event loop.
      begin_closing(Clock::now());
      return Next::kWait;
    }
    phase_ = Phase::kIdle;
    deadline_ = Clock::now() + limits_.keep_alive;
    stream_.release_buffer();
    return Next::kWait;
  }

  // Ends the connection at once, cleanly (no reset), without waiting for the client.
  void give_up() { transport_->finish_sending(); }

 private:
  enum class Phase {
    kHandshake,  // TLS, before the first request
    kIdle,       // waiting for the next request
    kHead,       // its head is arriving
    kBody,       // its body is arriving, read whole in the event loop
    kServing,    // on a worker
    kRefused,    // no room: answered 503 once its client sends
    kClosing,    // answered, reading and dropping what the client still sends
  };

  // Reads what has arrived; false when the client has finished sending (or the connection failed).
  bool read_available() {
    for (;;) {
      bool filled = false;
      const ssize_t n = stream_.pull(filled);
      if (n == 0 || n == -1) return false;
      if (n == kNothingYet) return true;
      if (!filled && !transport_->has_pending()) return true;
    }
  }

  Next assess(Clock::time_point now, bool ended, const std::function<size_t(std::string_view)>& body_limit) {
    switch (phase_) {
      case Phase::kRefused:
        if (stream_.buffered() > 0) return answer_and_close(503, "Service Unavailable", limits_.retry_after);
        return ended ? Next::kClose : Next::kWait;
      case Phase::kIdle:
        if (stream_.buffered() == 0) return ended ? Next::kClose : Next::kWait;
        phase_ = Phase::kHead;
        head_scanned_ = 0;
        deadline_ = now + limits_.head_time;
        [[fallthrough]];
      case Phase::kHead: return assess_head(ended, body_limit);
      case Phase::kBody: return body_arrived() ? serve_now() : (ended ? Next::kClose : Next::kWait);
      default: return ended ? Next::kClose : Next::kWait;
    }
  }

  // A head that did not arrive whole counts in its address's share of unfinished heads; false when the
  // share is taken.
  bool count_unfinished_head() {
    if (head_counted_) return true;
    std::lock_guard<std::mutex> hold(shared_.shares_mutex);
    head_counted_ = shared_.shares.begin_head(peer_.key);
    return head_counted_;
  }
  void end_head() {
    if (!head_counted_) return;
    std::lock_guard<std::mutex> hold(shared_.shares_mutex);
    shared_.shares.end_head(peer_.key);
    head_counted_ = false;
  }

  Next assess_head(bool ended, const std::function<size_t(std::string_view)>& body_limit) {
    const std::string_view held = stream_.held();
    const size_t end = head_end(held, head_scanned_);
    if (end == std::string_view::npos) {
      head_scanned_ = held.size() > 2 ? held.size() - 2 : 0;
      // As much as a head may be: the library refuses it.
      if (held.size() >= limits_.head_bytes) return serve_now();
      if (ended) return Next::kClose;
      if (!count_unfinished_head()) return answer_and_close(503, "Service Unavailable", limits_.retry_after);
      return Next::kWait;
    }
    end_head();
    const HeadFacts facts = inspect_head(held.substr(0, end));
    if (!facts.well_formed) return answer_and_close(400, "Bad Request");
    const BodyFraming& framing = facts.framing;
    // The gate answers unclear framing, a body over its route's limit, and a body announced to be sent
    // only when invited; the library streams a large body to its route.
    if (!facts.framing_clear || facts.expects_continue || (!framing.length_given && !framing.chunked))
      return serve_now();
    const size_t limit = body_limit ? body_limit(facts.path) : std::numeric_limits<size_t>::max();
    if (framing.length_given && (framing.length > limit || framing.length > limits_.buffered_body_bytes))
      return serve_now();
    if (framing.chunked && limit > limits_.buffered_body_bytes) return serve_now();
    body_start_ = stream_.received() - held.size() + end;
    body_total_ = framing.chunked ? limit + kChunkFramingAllowance : framing.length;
    chunked_.reset();
    if (framing.chunked) chunked_.emplace();
    stream_.allow(end + body_total_);
    if (body_arrived()) return serve_now();
    if (ended) return Next::kClose;
    phase_ = Phase::kBody;
    pace_.emplace(limits_, Clock::now(), stream_.received() - body_start_, body_total_);
    deadline_ = pace_->window_end();
    return Next::kWait;
  }

  // The whole body is buffered (or, chunked, more than its limit: the library refuses it).
  bool body_arrived() {
    const size_t received = stream_.received() - body_start_;
    if (!chunked_) return received >= body_total_;
    if (received >= body_total_) return true;
    const std::string_view body = stream_.held().substr(body_start_ - (stream_.received() - stream_.buffered()));
    return chunked_->scan(body) != ChunkedBodyEnd::Result::kMore;
  }

  Next serve_now() {
    phase_ = Phase::kServing;
    pace_.reset();
    return Next::kServe;
  }

  // Answers by itself and closes: the request is refused whole (its head's syntax), or its client took
  // too long, or there is no room for it.
  Next answer_and_close(int status, std::string_view reason, std::chrono::seconds retry_after = {}) {
    end_head();
    const std::string answer = closing_answer(status, reason, retry_after);
    // One try without waiting: the socket's buffer takes a short answer.
    transport_->write_some(answer.data(), answer.size(), Clock::now());
    stream_.discard();
    begin_closing(Clock::now());
    return drain();
  }
  void begin_closing(Clock::time_point now) {
    transport_->finish_sending();
    phase_ = Phase::kClosing;
    dropped_ = stream_.buffered();
    stream_.discard();
    deadline_ = now + limits_.linger;
  }
  // Reads and drops what the client still sends, until it finishes, up to a bound.
  Next drain() {
    char sink[4096];
    for (;;) {
      const ssize_t n = transport_->read_available(sink, sizeof sink);
      if (n == kNothingYet) return Next::kWait;
      if (n <= 0) return Next::kClose;
      dropped_ += static_cast<size_t>(n);
      if (dropped_ >= limits_.linger_bytes) return Next::kClose;
    }
  }

  UniqueFd fd_;  // closed last
  Shared& shared_;
  const ConnectionLimits& limits_;
  const PeerAddress peer_;
  std::unique_ptr<Transport> transport_;
  ConnectionStream stream_;
  Phase phase_;
  Clock::time_point deadline_;
  bool refused_ = false;       // no room: answered 503 once its client sends
  bool counted_ = false;       // in its address's share of connections
  bool head_counted_ = false;  // ... and of unfinished heads
  size_t head_scanned_ = 0;    // of the buffer, for the end of the head
  size_t body_start_ = 0;      // stream offsets of the body read whole
  size_t body_total_ = 0;
  std::optional<ChunkedBodyEnd> chunked_;
  std::optional<BodyPace> pace_;
  size_t dropped_ = 0;  // while closing
  size_t served_ = 0;
};

// accept's failures that concern one connection, not the listening socket.
bool only_this_connection_failed(int error) {
  switch (error) {
    case EINTR:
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

PeerAddress local_address(int listener) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) return {};
  return peer_address(address, length);
}

}  // namespace

// The event loop: one epoll set holding the listening socket, a timer for the connections' deadlines,
// and every connection that is not being served (each until its client sends or its deadline passes).
// Every worker of the pool, and the thread that called accept_from, waits in it for one event at a time
// and handles it; one-shot registrations hand each event to one of them.
struct Connections::State {
  State(const ConnectionLimits& limits, size_t max_workers, SSL_CTX* tls, ProcessRequest process)
      : shared(limits, tls),
        process(std::move(process)),
        epoll(::epoll_create1(EPOLL_CLOEXEC)),
        timer(::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK)),
        stop_bell(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
        pool(kInitialWorkers, max_workers, kIdleWorkerEnd,
             [this](WorkerPool& crew, int wait_ms) { return turn(crew, wait_ms) != Turn::kNone; }) {
    watch(timer.get(), EPOLLIN | EPOLLONESHOT, EPOLL_CTL_ADD);
    watch(stop_bell.get(), EPOLLIN, EPOLL_CTL_ADD);  // level-triggered: wakes every waiting thread
  }
  ~State() {
    stopping.store(true);
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(stop_bell.get(), &one, sizeof one);
    pool.stop();
    for (Shard& shard : shards) {
      std::lock_guard<std::mutex> hold(shard.mutex);
      for (auto& [fd, stay] : shard.guests) stay.connection->give_up();
    }
  }

  using ConnectionPtr = std::shared_ptr<Connection>;
  struct Stay {
    ConnectionPtr connection;
    std::multimap<Clock::time_point, int>::iterator until;
  };
  // The connections waiting in the loop, split by socket so that the workers parking and taking out
  // connections at the same time seldom wait for one another.
  struct Shard {
    std::mutex mutex;
    std::unordered_map<int, Stay> guests;              // by socket
    std::multimap<Clock::time_point, int> deadlines;  // socket of each guest by its deadline
  };
  static constexpr size_t kShards = 16;
  Shard& shard_of(int fd) { return shards[static_cast<size_t>(fd) % kShards]; }
  enum class Turn { kNone, kHandled, kFailed, kListenerGone };

  bool watch(int fd, uint32_t events, int operation) {
    epoll_event event{};
    event.events = events;
    event.data.fd = fd;
    return ::epoll_ctl(epoll.get(), operation, fd, &event) == 0;
  }

  // The calling thread takes turns in the loop like a worker; see Connections::accept_from.
  bool run(int listening) {
    if (listener.load() != listening) {
      // Accepting must not block once the queue is empty.
      const int flags = ::fcntl(listening, F_GETFL);
      if (flags < 0 || ::fcntl(listening, F_SETFL, flags | O_NONBLOCK) != 0) return true;
      shared.local = local_address(listening);
      listener.store(listening);
      if (!watch(listening, EPOLLIN | EPOLLONESHOT, EPOLL_CTL_ADD)) return true;
    }
    for (;;) {
      switch (turn(pool, -1)) {
        case Turn::kFailed: return false;
        case Turn::kListenerGone: return true;
        default: break;
      }
    }
  }

  // Waits at most wait_ms for one event and handles it.
  Turn turn(WorkerPool& crew, int wait_ms) {
    epoll_event event{};
    crew.enter_wait();
    const int n = ::epoll_wait(epoll.get(), &event, 1, wait_ms);
    const int error = errno;
    crew.leave_wait();
    if (n < 0) return error == EINTR ? Turn::kHandled : Turn::kFailed;
    if (n == 0 || stopping.load()) return Turn::kNone;
    const int fd = event.data.fd;
    if (fd == listener.load()) return accept_waiting() ? Turn::kHandled : Turn::kListenerGone;
    if (fd == timer.get()) {
      expire();
    } else if (ConnectionPtr c = take_out_locked(fd)) {
      const Next next = c->take_in(shared.limits.body_limit);
      settle(std::move(c), next);
    }
    return Turn::kHandled;
  }

  // Accepts what the listening socket's queue holds, then watches it again; false when the socket
  // itself failed.
  bool accept_waiting() {
    const int fd_listener = listener.load();
    for (int i = 0; i < kAcceptBatch; ++i) {
      sockaddr_storage address{};
      socklen_t length = sizeof address;
      const int fd = ::accept4(fd_listener, reinterpret_cast<sockaddr*>(&address), &length,
                               SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd >= 0) {
        admit(UniqueFd(fd), peer_address(address, length));
        continue;
      }
      const int error = errno;
      if (error == EAGAIN || error == EWOULDBLOCK) break;
      if (only_this_connection_failed(error)) continue;
      if (out_of_descriptors_or_memory(error)) {
        pause_accepting();
        return true;
      }
      return !(error == EBADF || error == EINVAL || error == ENOTSOCK);
    }
    watch(fd_listener, EPOLLIN | EPOLLONESHOT, EPOLL_CTL_MOD);
    return true;
  }

  void admit(UniqueFd fd, PeerAddress peer) {
    auto c = std::make_shared<Connection>(std::move(fd), std::move(peer), shared);
    // Beyond the ceiling, a connection proven idle makes room; without one, or beyond the address's
    // share, the new connection is refused (answered, never closed with its request unread).
    if (shared.open.load(std::memory_order_relaxed) > shared.limits.max_connections && !close_one_idle())
      c->refuse();
    else if (!c->take_share())
      c->refuse();
    park(std::move(c));
  }

  bool close_one_idle() {
    for (Shard& shard : shards) {
      ConnectionPtr idle;
      {
        std::lock_guard<std::mutex> hold(shard.mutex);
        size_t looked = 0;
        for (auto it = shard.deadlines.begin();
             it != shard.deadlines.end() && looked < kEvictionCandidates / kShards; ++it, ++looked) {
          if (shard.guests.at(it->second).connection->proven_idle()) {
            idle = take_out(shard, it->second);
            break;
          }
        }
      }
      if (idle) {
        idle->give_up();
        return true;
      }
    }
    return false;
  }

  // Out of descriptors: the listening socket is watched again once the pause is over.
  void pause_accepting() {
    std::lock_guard<std::mutex> hold(timer_mutex);
    paused_until = Clock::now() + kAcceptPause;
    arm_timer(*paused_until);
  }

  // The timer fired: the connections whose deadline passed, and the end of a pause in accepting.
  void expire() {
    uint64_t fired = 0;
    [[maybe_unused]] const ssize_t r = ::read(timer.get(), &fired, sizeof fired);
    {
      std::lock_guard<std::mutex> hold(timer_mutex);
      armed.store(Clock::time_point::max().time_since_epoch().count());
    }
    const Clock::time_point now = Clock::now();
    std::vector<ConnectionPtr> expired;
    Clock::time_point next = Clock::time_point::max();
    for (Shard& shard : shards) {
      std::lock_guard<std::mutex> hold(shard.mutex);
      while (!shard.deadlines.empty() && shard.deadlines.begin()->first <= now)
        expired.push_back(take_out(shard, shard.deadlines.begin()->second));
      if (!shard.deadlines.empty()) next = std::min(next, shard.deadlines.begin()->first);
    }
    {
      std::lock_guard<std::mutex> hold(timer_mutex);
      if (next != Clock::time_point::max()) arm_timer(next);
      if (paused_until && *paused_until <= now) {
        paused_until.reset();
        watch(listener.load(), EPOLLIN | EPOLLONESHOT, EPOLL_CTL_MOD);
      } else if (paused_until) {
        arm_timer(*paused_until);
      }
      watch(timer.get(), EPOLLIN | EPOLLONESHOT, EPOLL_CTL_MOD);
    }
    for (ConnectionPtr& c : expired) {
      const Next next_step = c->time_out(shared.limits.body_limit);
      settle(std::move(c), next_step);
    }
  }

  // Sets the timer for `when` unless it fires earlier already.
  void arm_timer_by(Clock::time_point when) {
    if (when.time_since_epoch().count() >= armed.load(std::memory_order_relaxed)) return;
    std::lock_guard<std::mutex> hold(timer_mutex);
    arm_timer(when);
  }
  void arm_timer(Clock::time_point when) {  // timer_mutex held
    if (when.time_since_epoch().count() >= armed.load()) return;
    armed.store(when.time_since_epoch().count());
    const auto since_start = std::max<Clock::duration>(when.time_since_epoch(), std::chrono::nanoseconds(1));
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_start);
    itimerspec expiry{};
    expiry.it_value.tv_sec = static_cast<time_t>(seconds.count());
    expiry.it_value.tv_nsec =
        static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since_start - seconds).count());
    ::timerfd_settime(timer.get(), TFD_TIMER_ABSTIME, &expiry, nullptr);
  }

  // Carries the connection on after a step: serves a whole request on this thread (and the next one
  // when the client sent it already), then watches the connection again or lets it go.
  void settle(ConnectionPtr c, Next next) {
    while (next == Next::kServe) {
      next = c->serve(process);
      if (next == Next::kWait && c->holds_unread()) next = c->take_in(shared.limits.body_limit);
    }
    if (next == Next::kWait) park(std::move(c));
  }

  // Watches the connection until its client sends or its deadline passes.
  void park(ConnectionPtr c) {
    const int fd = c->fd();
    const Clock::time_point deadline = c->deadline();
    {
      Shard& shard = shard_of(fd);
      std::lock_guard<std::mutex> hold(shard.mutex);
      // One-shot: the socket is reported once, then stays quiet until it is parked again.
      if (!watch(fd, EPOLLIN | EPOLLRDHUP | EPOLLONESHOT, c->watched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD)) {
        c->give_up();  // cannot be watched (out of memory): closed
        return;
      }
      c->watched = true;
      const auto until = shard.deadlines.emplace(deadline, fd);
      shard.guests[fd] = Stay{std::move(c), until};
    }
    arm_timer_by(deadline);
  }

  ConnectionPtr take_out_locked(int fd) {
    Shard& shard = shard_of(fd);
    std::lock_guard<std::mutex> hold(shard.mutex);
    return take_out(shard, fd);
  }
  static ConnectionPtr take_out(Shard& shard, int fd) {  // shard.mutex held
    const auto found = shard.guests.find(fd);
    if (found == shard.guests.end()) return nullptr;
    ConnectionPtr c = std::move(found->second.connection);
    shard.deadlines.erase(found->second.until);
    shard.guests.erase(found);
    return c;
  }

  Shared shared;
  const ProcessRequest process;
  UniqueFd epoll;
  UniqueFd timer;      // a timerfd, set to the nearest deadline
  UniqueFd stop_bell;  // an eventfd that ends every wait when the connections close
  std::atomic<int> listener{-1};
  std::atomic<bool> stopping{false};
  std::array<Shard, kShards> shards;
  std::mutex timer_mutex;
  // What the timer is set to (a steady clock count; read without the lock to skip it).
  std::atomic<Clock::rep> armed{Clock::time_point::max().time_since_epoch().count()};
  std::optional<Clock::time_point> paused_until;  // accepting, out of descriptors; timer_mutex
  WorkerPool pool;  // last: its workers use everything above
};

Connections::Connections(const ConnectionLimits& limits, size_t max_workers, SSL_CTX* tls,
                         ProcessRequest process)
    : state_(std::make_unique<State>(limits, max_workers, tls, std::move(process))) {}

Connections::~Connections() = default;

bool Connections::accept_from(int listener) { return state_->run(listener); }

void admit_request_body(const BodyFraming& framing, size_t limit) {
  if (t_serving) t_serving->admit_body(framing, limit);
}

void close_after_answer(httplib::Response& res) {
  res.set_header("Connection", "close");
  if (t_serving) t_serving->close_after_answer();
}

}  // namespace rzeb
