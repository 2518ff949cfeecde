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
//   - a connection waiting for its next request gives way as soon as other connections wait for a worker.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <type_traits>

#include "frame/worker_pool.h"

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
};

// Serves one accepted connection to its end. process is the HTTP library's processing of one request on
// a stream (last: announce that the connection closes after this answer; closed: the client asked to close).
using ProcessRequest = std::function<bool(httplib::Stream& stream, bool last, bool& closed)>;
void serve_plain_connection(int fd, const ConnectionLimits& limits, const WorkerPool* pool,
                            const ProcessRequest& process);
void serve_tls_connection(int fd, SSL_CTX* context, const ConnectionLimits& limits, const WorkerPool* pool,
                          const ProcessRequest& process);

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

// A server of the HTTP library whose connections are served as above, by a pool of workers that grows
// up to max_workers. Base is httplib::Server or httplib::SSLServer.
template <class Base>
class FramedServer final : public Base {
 public:
  template <class... Args>
  FramedServer(const ConnectionLimits& limits, size_t max_workers, Args&&... args)
      : Base(std::forward<Args>(args)...), limits_(limits) {
    // The library makes a new queue for every listen and deletes it when the listen ends, after its
    // connections are served; the pointer is only read by those connections.
    this->new_task_queue = [this, max_workers] {
      auto* pool = new WorkerPool(kInitialWorkers, max_workers);
      pool_.store(pool);
      return pool;
    };
  }

 private:
  static constexpr size_t kInitialWorkers = 8;

  bool process_and_close_socket(int fd) override {
    const ProcessRequest process = [this](httplib::Stream& stream, bool last, bool& closed) {
      return this->process_request(stream, last, closed, nullptr);
    };
    if constexpr (std::is_same_v<Base, httplib::SSLServer>)
      serve_tls_connection(fd, this->ssl_context(), limits_, pool_.load(), process);
    else
      serve_plain_connection(fd, limits_, pool_.load(), process);
    return true;
  }

  const ConnectionLimits limits_;
  std::atomic<const WorkerPool*> pool_{nullptr};
};

}  // namespace rzeb
