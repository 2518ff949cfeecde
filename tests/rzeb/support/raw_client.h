// SPDX-License-Identifier: MIT
// A plain TCP client for what the HTTP client library cannot do: send bytes exactly as written, choose
// the loopback address it comes from, see when the server closes the connection.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace rzebtest {

class RawClient {
 public:
  // Connects to the port at address to, from the loopback address from when one is given. Not
  // connected when either fails (a client from another address than asked would test the wrong thing).
  explicit RawClient(int port, const char* from = nullptr, const char* to = "127.0.0.1");
  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }
  bool send(const std::string& data) const;
  // Everything that arrives until the server closes or nothing more comes for quiet.
  std::string receive(std::chrono::milliseconds quiet = std::chrono::milliseconds(1500));
  // Whether the last receive ended because the server closed the connection (cleanly), or reset it.
  bool closed_by_server() const { return closed_; }
  bool reset_by_server() const { return reset_; }
  // Whether the server has closed this connection, without waiting.
  bool server_has_closed() const;

 private:
  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
  bool reset_ = false;
};

// The status lines ("HTTP/1.1 200 OK") of the answers in what a client received, in order.
std::vector<std::string> status_lines(const std::string& answers);

}  // namespace rzebtest
