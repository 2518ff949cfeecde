// SPDX-License-Identifier: MIT
// The floor for the CPU a request costs: one thread, one epoll set, no HTTP library. It answers every
// request head it reads with the same headers and a body of the same size as rzeb's answer to the
// measured route, and closes a connection after its second answer, as rzeb's keep-alive policy does.
// It parses nothing but the end of a head; it is a yardstick, not a server.
//
//   epoll_responder <port> <body-bytes>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

namespace {

constexpr int kBacklog = 4096;
constexpr int kRequestsPerConnection = 2;

std::string answer(const std::string& body, bool last) {
  return "HTTP/1.1 200 OK\r\nAccess-Control-Allow-Headers: Origin, Content-Type, X-API-Key\r\n"
         "Access-Control-Allow-Methods: GET, POST, PUT, OPTIONS\r\nAccess-Control-Allow-Origin: *\r\n" +
         std::string(last ? "Connection: close\r\n" : "Keep-Alive: timeout=10, max=2\r\nConnection: Keep-Alive\r\n") +
         "Content-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

struct Client {
  std::string input;
  int answered = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 64;
  const std::string body(static_cast<size_t>(std::atoi(argv[2])), 'x');
  const std::string first = answer(body, false);
  const std::string last = answer(body, true);

  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  const int yes = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[1])));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, kBacklog) != 0)
    return 1;
  const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = listener;
  ::epoll_ctl(epoll, EPOLL_CTL_ADD, listener, &event);

  std::unordered_map<int, Client> clients;
  epoll_event events[256];
  char buffer[16384];
  for (;;) {
    const int n = ::epoll_wait(epoll, events, 256, -1);
    for (int i = 0; i < n; ++i) {
      const int fd = events[i].data.fd;
      if (fd == listener) {
        for (int c; (c = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;) {
          epoll_event e{};
          e.events = EPOLLIN;
          e.data.fd = c;
          ::epoll_ctl(epoll, EPOLL_CTL_ADD, c, &e);
          clients[c];
        }
        continue;
      }
      Client& client = clients[fd];
      const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
      bool done = got <= 0;
      if (got > 0) client.input.append(buffer, static_cast<size_t>(got));
      for (size_t end; !done && (end = client.input.find("\r\n\r\n")) != std::string::npos;) {
        client.input.erase(0, end + 4);
        const bool closing = ++client.answered == kRequestsPerConnection;
        const std::string& out = closing ? last : first;
        ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
        done = closing;
      }
      if (done) {
        clients.erase(fd);
        ::close(fd);  // closing removes it from the epoll set
      }
    }
  }
}
