// SPDX-License-Identifier: MIT
// The yardstick for rzeb's own cost: a bare cpp-httplib server tuned as rzeb is (256 workers, a listen
// queue of 4096), answering the two measured routes with bodies of the same size, the same keep-alive
// policy (2 requests, 10 s) and the same cross-origin headers, and doing nothing else.
//
//   bare_server <port> <gpio-body-bytes> <version-body-bytes>
#include <httplib.h>
#include <sys/socket.h>

#include <cstdlib>
#include <string>

namespace {

constexpr int kWorkers = 256;
constexpr int kBacklog = 4096;

// The library listens with a queue of 5 and has no setting for it; listening again on the bound socket
// changes the queue's length.
void lengthen_listen_queue() {
  for (int fd = 3; fd < 64; ++fd) {
    int listening = 0;
    socklen_t length = sizeof listening;
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 && listening)
      ::listen(fd, kBacklog);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 64;
  const int port = std::atoi(argv[1]);
  const std::string gpio_body(static_cast<size_t>(std::atoi(argv[2])), 'x');
  const std::string version_body(static_cast<size_t>(std::atoi(argv[3])), 'x');
  httplib::Server server;
  server.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
  server.set_keep_alive_max_count(2);
  server.set_keep_alive_timeout(10);
  server.set_pre_routing_handler([](const httplib::Request&, httplib::Response& res) {
    res.set_header("Access-Control-Allow-Origin", "*");
    res.set_header("Access-Control-Allow-Methods", "GET, POST, PUT, OPTIONS");
    res.set_header("Access-Control-Allow-Headers", "Origin, Content-Type, X-API-Key");
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server.Get("/qv/v1/zeb/gpio/1",
             [&](const httplib::Request&, httplib::Response& res) { res.set_content(gpio_body, "text/plain"); });
  server.Get("/qv/v1/zeb/api/version",
             [&](const httplib::Request&, httplib::Response& res) { res.set_content(version_body, "text/plain"); });
  if (!server.bind_to_port("127.0.0.1", port)) return 1;
  lengthen_listen_queue();
  return server.listen_after_bind() ? 0 : 1;
}
