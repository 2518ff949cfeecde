// SPDX-License-Identifier: MIT
// How the server holds client connections: one event loop that reads requests, workers that see only
// whole requests, and the limits that keep slow, idle or greedy clients from taking the server.
//
// The HTTP library's own model hands each connection to a worker that reads requests until the client
// leaves: a client sending a byte a second, or nothing, holds a worker for as long as it likes. Here
//
//   - every accepted connection lives in one event loop (epoll) that reads what its client sends without
//     waiting: the TLS handshake, the request head and a body of up to buffered_body_bytes. The workers
//     take turns in the loop, one event each (http/worker_pool.h); a worker serves a connection only
//     once a whole request has arrived, through the library's request processing, and gives the
//     connection back to the loop right after the answer. A larger body (an image upload) streams to
//     its route on the worker, which decides where the bytes go;
//   - idle kept-alive connections cost nothing while they wait: no thread polls them, a timer fires at
//     the nearest deadline;
//   - a head must arrive within head_bytes and head_time; a body, in the loop or streaming, must keep a
//     minimum rate (min_body_rate over each rate_window, or end within the window), or the client gets
//     408 and the connection closes;
//   - the head is checked before the library parses it (http/request_head.h): a syntax that two HTTP
//     parsers could read differently is refused with 400; a body longer than its route takes is refused
//     (by the gate) from its declared length, before any of it is read;
//   - after the answer an unread rest of an admitted body is discarded (up to a bound) so the next
//     request starts where it should; otherwise the connection closes once the answer is out, reading
//     and dropping what the client still sends for a while, so that no reset destroys the answer;
//   - fair shares: one client address (an IPv6 /64) holds at most per_address.connections connections
//     and per_address.heads unfinished heads; beyond that, and beyond the ceiling of max_connections,
//     a connection is answered 503 with Retry-After as soon as its client sends, never closed with a
//     request unanswered. At the ceiling a connection is first made room for by closing one proven idle
//     (nothing buffered, nothing in its socket).
//
// The server accepts on its own listening socket (http/listener.h) rather than in the library's listen
// loop; the peer's address comes from the accept.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>
#include <type_traits>

#include "http/address_shares.h"
#include "http/request_head.h"

namespace rzeb {

struct ConnectionLimits {
  size_t keep_alive_requests = 2;               // requests per connection
  std::chrono::milliseconds keep_alive{10000};  // wait for the next request
  std::chrono::milliseconds io_wait{5000};      // longest wait for one read or write on a worker
  size_t head_bytes = 64 * 1024;                // request line and headers
  std::chrono::milliseconds head_time{10000};   // ... from their first byte
  size_t buffered_body_bytes = 64 * 1024;       // bodies read whole before a worker sees the request
  size_t min_body_rate = 4096;                  // bytes a second a body must keep up ...
  std::chrono::milliseconds rate_window{3000};  // ... over each window (or end within it)
  size_t discarded_body_bytes = 64 * 1024;      // unread rest of a body dropped to keep the connection
  std::chrono::milliseconds linger{1000};       // reading the rest of a refused request before closing
  size_t linger_bytes = 1024 * 1024;
  std::chrono::seconds retry_after{2};          // told to a client refused for want of room
  size_t max_connections = 2048;  // open at once (the server derives it from its descriptor limit)
  ShareLimits per_address;
  // The largest body a request to the (percent-decoded) path may send; none: no limit below the
  // largest size_t (the gate refuses what its route does not take).
  std::function<size_t(std::string_view path)> body_limit;
};

// The HTTP library's processing of one request on a stream (last: announce that the connection closes
// after this answer; closed: the client asked to close).
using ProcessRequest = std::function<bool(httplib::Stream& stream, bool last, bool& closed)>;

// The connections of a server: accepted, read and served by the workers of a pool that grows up to
// max_workers, taking turns in the event loop. tls: the server's TLS context, null for plain HTTP.
class Connections {
 public:
  Connections(const ConnectionLimits& limits, size_t max_workers, SSL_CTX* tls, ProcessRequest process);
  // Closes the connections and lets the workers finish.
  ~Connections();
  Connections(const Connections&) = delete;
  Connections& operator=(const Connections&) = delete;

  // Takes turns in the event loop on the calling thread too, beside the workers: accepts and serves the
  // connections of the listening socket. Returns true when the socket is closed, false when waiting
  // failed in a way the socket survives (a debugger interrupting the call, say): calling again goes on
  // with the same connections.
  bool accept_from(int listener);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The body the request being served on this thread may deliver, decided by the gate once its headers are
// known. Outside a served connection (unit tests calling the gate) these do nothing.
void admit_request_body(const BodyFraming& framing, size_t limit);
// The connection closes once this answer is out (its request cannot be followed reliably); the answer
// says so.
void close_after_answer(httplib::Response& res);

// A server of the HTTP library (its routes, hooks and request processing) whose connections are served as
// above. Base is httplib::Server or httplib::SSLServer; serve() takes the place of the library's listen.
template <class Base>
class FramedServer final : public Base {
 public:
  template <class... Args>
  FramedServer(const ConnectionLimits& limits, size_t max_workers, Args&&... args)
      : Base(std::forward<Args>(args)...), limits_(limits), max_workers_(max_workers) {}

  // See Connections::accept_from.
  bool serve(int listener) {
    if (!connections_) {
      SSL_CTX* tls = nullptr;
      if constexpr (std::is_same_v<Base, httplib::SSLServer>) tls = this->ssl_context();
      connections_ = std::make_unique<Connections>(
          limits_, max_workers_, tls, [this](httplib::Stream& stream, bool last, bool& closed) {
            return this->process_request(stream, last, closed, nullptr);
          });
    }
    return connections_->accept_from(listener);
  }

 private:
  const ConnectionLimits limits_;
  const size_t max_workers_;
  std::unique_ptr<Connections> connections_;
};

}  // namespace rzeb
