// SPDX-License-Identifier: MIT
// How the server holds a client connection: the keep-alive loop, its limits, and the request framing
// that keeps every connection in step with its requests.
//
// The HTTP library hands each connection to a worker that reads requests until the client leaves. That
// model lets an answer given before a request's body was read (a refused key, a too large body) leave the
// body on the connection to be parsed as the next request, lets a client that sends a byte a second or
// nothing at all hold a worker for as long as it likes, and reads a body without a length to the end of
// the connection. So the server runs the connection itself, over the library's request processing:
//
//   - the request line and headers must arrive within a size and a time limit;
//   - the gate admits the body of each request (its declared length, within the route's limit; no length
//     means no body) and the stream delivers no more than that;
//   - after the answer, an unread rest of an admitted body is read and discarded (up to a bound), so the
//     next request starts where it should; when that cannot be done (a refused length, a chunked body, a
//     broken request, a large unread rest) the connection is closed instead, after the answer has been
//     delivered;
//   - every wait for the client is bounded, and a write waits for progress, not for the whole answer;
//   - a connection is served by a worker only while its client has a whole request head to serve (or
//     sends the body or waits for the answer of one); a connection waiting for its client, kept alive
//     or in the middle of a head that trickles in, waits without a worker (http/waiting_room.h) as soon
//     as others need one, so a few hundred slow or idle clients hold no worker and lose nothing;
//   - connections beyond the open-connection ceiling wait in the kernel's queue; to make room, a
//     connection on which nothing of a request has arrived is closed (cleanly, the client sent nothing).
//
// The server accepts on its own listening socket (http/listener.h) rather than in the library's listen
// loop, which sets two socket options on every accepted connection.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <type_traits>

namespace rzeb {

struct ConnectionLimits {
  size_t keep_alive_requests = 2;               // requests per connection
  std::chrono::milliseconds keep_alive{10000};  // wait for the next request
  std::chrono::milliseconds io_wait{5000};      // longest wait for one read or write
  size_t head_bytes = 64 * 1024;                // request line and headers
  std::chrono::milliseconds head_time{10000};   // ... from their first byte
  size_t discarded_body_bytes = 64 * 1024;      // unread rest of a body dropped to keep the connection
  std::chrono::milliseconds linger{1000};       // reading the rest of a refused request before closing
  size_t linger_bytes = 1024 * 1024;
  size_t max_connections = 2048;  // open at once (the server lowers it to what its descriptors allow)
};

// The HTTP library's processing of one request on a stream (last: announce that the connection closes
// after this answer; closed: the client asked to close).
using ProcessRequest = std::function<bool(httplib::Stream& stream, bool last, bool& closed)>;

// The connections of a server: accepted, served by a pool of workers that grows up to max_workers, and
// waiting for their clients between requests. tls: the server's TLS context, null for plain HTTP.
class Connections {
 public:
  Connections(const ConnectionLimits& limits, size_t max_workers, SSL_CTX* tls, ProcessRequest process);
  // Closes the waiting connections and lets the workers finish.
  ~Connections();
  Connections(const Connections&) = delete;
  Connections& operator=(const Connections&) = delete;

  // Accepts and serves the connections of the listening socket. Returns true when the socket is closed,
  // false when accepting failed in a way the socket survives (a debugger interrupting the call, say):
  // calling again goes on with the same connections.
  bool accept_from(int listener);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The body the request being served on this thread may deliver, decided by the gate once its headers are
// known. Outside a served connection (unit tests calling the gate) these do nothing.
struct BodyFraming {
  bool length_given = false;
  size_t length = 0;  // the declared Content-Length
  bool chunked = false;
};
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
