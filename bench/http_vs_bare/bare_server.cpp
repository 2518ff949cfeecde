// SPDX-License-Identifier: MIT
// The yardstick for rzeb's own cost: a bare cpp-httplib server that answers the two measured routes with
// bodies of the same size, the same keep-alive policy (2 requests, 10 s) and the same cross-origin
// headers, and does nothing else.
//
//   bare_server <port> <gpio-body-bytes> <version-body-bytes>
#include <httplib.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc != 4) return 64;
  const int port = std::atoi(argv[1]);
  const std::string gpio_body(static_cast<size_t>(std::atoi(argv[2])), 'x');
  const std::string version_body(static_cast<size_t>(std::atoi(argv[3])), 'x');
  httplib::Server server;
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
  return server.listen("127.0.0.1", port) ? 0 : 1;
}
