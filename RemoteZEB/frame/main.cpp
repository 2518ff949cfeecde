// SPDX-License-Identifier: MIT
// rzeb: the board's REST server, and the tool that edits its user accounts.
#include <httplib.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "frame/documents.h"
#include "frame/gate.h"
#include "frame/library.h"
#include "frame/logger.h"
#include "frame/options.h"
#include "frame/routes.h"
#include "frame/server_state.h"
#include "frame/snapshot.h"
#include "frame/stop_signals.h"
#include "http/connection.h"
#include "http/listener.h"
#include "util/numbers.h"

namespace {

using namespace rzeb;

constexpr const char* kDefaultRoot = "/var/rzeb";

// Everything the server reads and writes lives below the root; working there makes the relative log
// path and the absolute paths of later routes name the same files. RZEB_ROOT moves it (tests, demo,
// packaging). Returns the root's absolute path, or empty when it cannot be entered.
std::string enter_root() {
  const char* root = std::getenv("RZEB_ROOT");
  if (root == nullptr || *root == '\0') root = kDefaultRoot;
  if (::chdir(root) != 0) {
    std::fprintf(stderr, "Unable to enter the root directory %s: %s\n", root, std::strerror(errno));
    return {};
  }
  char cwd[4096];
  return ::getcwd(cwd, sizeof cwd) ? std::string(cwd) : std::string(root);
}

int32_t init_library() {
  const int32_t status = ZEB_API_Init();
  switch (status) {
    case NOERROR: break;
    case DRIVER_NOT_FOUND: spdlog::error("ZEB_API_Init Error: Driver not found !!"); break;
    case NOT_SUPPORT: spdlog::error("ZEB_API_Init Error: ZEB do not support this board !!"); break;
    default: spdlog::error("ZEB_API_Init Error! code {}", status); break;
  }
  return status;
}

bool can_open(const std::string& path) { return std::ifstream(path).is_open(); }

// A count from the environment (RZEB_MAX_CONNECTIONS ...), or the default when it is unset or no
// positive number (said once in the log).
size_t count_from_environment(const char* name, size_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  const std::optional<int32_t> value = parse_int32(text);
  if (value && *value > 0) return static_cast<size_t>(*value);
  spdlog::warn("{} is no positive number; {} is used", name, fallback);
  return fallback;
}

// Workers serve requests, not connections (a connection waiting for its client holds none): enough for
// a few hundred slow requests at once.
constexpr size_t kMaxWorkers = 256;

// Connections are served by the server's own event loop (http/connection.h), with the specified
// keep-alive policy of two requests and ten seconds, and as many open at once as the descriptor limit
// allows (raised to its hard limit), up to RZEB_MAX_CONNECTIONS; one client address holds at most
// RZEB_CONNECTIONS_PER_ADDRESS of them, RZEB_HEADS_PER_ADDRESS with an unfinished request head.
ConnectionLimits connection_limits() {
  static constexpr size_t kMaxConnections = 4096;
  static const ConnectionLimits limits = [] {
    ConnectionLimits l;
    const size_t most = count_from_environment("RZEB_MAX_CONNECTIONS", kMaxConnections);
    l.max_connections = connection_ceiling(raise_open_file_limit(), most, kMaxWorkers);
    l.per_address.connections = count_from_environment("RZEB_CONNECTIONS_PER_ADDRESS", l.per_address.connections);
    l.per_address.heads = count_from_environment("RZEB_HEADS_PER_ADDRESS", l.per_address.heads);
    l.body_limit = [](std::string_view path) { return body_limit(path); };
    return l;
  }();
  return limits;
}

// The HTTP server, and how it serves the connections of a listening socket.
struct Server {
  std::unique_ptr<httplib::Server> http;
  std::function<bool(int listener)> serve;
};

template <class Base, class... Args>
Server framed_server(Args&&... args) {
  auto server =
      std::make_unique<FramedServer<Base>>(connection_limits(), kMaxWorkers, std::forward<Args>(args)...);
  FramedServer<Base>* framed = server.get();
  return {std::move(server), [framed](int listener) { return framed->serve(listener); }};
}

// Plain HTTP without certificate and key, HTTPS with both; no server (already logged) for anything else.
Server make_server(const std::string& root) {
  const std::string cert = root + "/config/server.crt";
  const std::string key = root + "/config/server.key";
  const bool have_cert = can_open(cert);
  const bool have_key = can_open(key);
  Server server;
  if (!have_cert && !have_key) {
    spdlog::error("SSL certificate and key file is removed!");
    server = framed_server<httplib::Server>();
    spdlog::warn("Server start in NO SSL mode!");
  } else if (have_cert != have_key) {
    spdlog::critical("SSL certificate or key file not found!");
    return {};
  } else {
    server = framed_server<httplib::SSLServer>(cert.c_str(), key.c_str());
    if (server.http->is_valid()) spdlog::info("SSL enabled");
  }
  if (!server.http || !server.http->is_valid()) {
    spdlog::critical("Server Init Failed!");
    return {};
  }
  return server;
}

// The address to serve on: RZEB_LISTEN, so that a board can serve only its management network, or every
// address of the board.
std::string listen_address() {
  const char* address = std::getenv("RZEB_LISTEN");
  return address != nullptr && *address != '\0' ? address : "0.0.0.0";
}

// A server that cannot listen has failed, whatever the reason (the port taken, an unknown address): a
// supervisor must see a failure to restart it.
int cannot_listen(const std::string& address, int port, const std::string& reason) {
  spdlog::critical("Unable to listen on {} port {}: {}", address, port, reason);
  spdlog::error("server end!");
  return 1;
}

int serve(Server& server, ServerState& state, const std::string& root, const Options& options) {
  httplib::Server& http = *server.http;
  if (options.mode == Options::kServeWithoutAuth) state.do_auth_check.store(false);
  const ConnectionLimits limits = connection_limits();
  http.set_keep_alive_max_count(limits.keep_alive_requests);
  http.set_keep_alive_timeout(std::chrono::duration_cast<std::chrono::seconds>(limits.keep_alive).count());
  http.set_payload_max_length(largest_body_limit());
  install_gate(http, state);
  const bool firmware_routes = state.maintenance.firmware->readFwStatusFromFile();
  if (!firmware_routes)
    std::printf("Unable to locate rom file status. Firmware update functions are disabled\n");
  // Before the documents: their catch-all GET would otherwise answer every GET route's path.
  register_routes(http, state, firmware_routes);
  if (!register_documents(http, root + "/doc")) {
    std::printf("doc File Missing!\nThe server end!\n");
    return -1;
  }

  const std::string address = listen_address();
  std::string error;
  const UniqueFd listener = open_listener(address, options.port, &error);
  if (!listener) return cannot_listen(address, options.port, error);
  spdlog::info("The server started at port {}", options.port);
  std::printf("The server started at port %d...\n", options.port);
  std::fflush(stdout);
  if (!state.do_auth_check.load()) spdlog::critical("Server start in no-auth mode!");
  // Accepting fails when the call is interrupted (a debugger attaching, say); the socket stays and only
  // its closing ends the service.
  while (!server.serve(listener.get())) {
    spdlog::warn("Listening was interrupted; listening again on {} port {}", address, options.port);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  spdlog::error("server end!");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  ParsedCommandLine command_line = parse_command_line(argc, argv);
  if (!command_line.options) return command_line.exit_code;
  const Options& options = *command_line.options;

  const std::string root = enter_root();
  if (root.empty()) return -1;
  // The log and everything else the server creates hold request details and account data: not for
  // other local users.
  ::umask(0027);
  std::string error;
  if (!make_logger(&error)) {
    std::fprintf(stderr, "Unable to open the log file logs/rzeblog.log: %s\n", error.c_str());
    return -1;
  }

  if (int32_t status = init_library(); status != NOERROR) return status;
  auto state = std::make_unique<ServerState>(root + "/config/user.csv");
  if (int32_t status = take_snapshot(state->snapshot, library_queries()); status != NOERROR) return status;
  print_snapshot(state->snapshot);

  Server server = make_server(root);
  if (!server.http) return 1;

  {
    state->store.remove_stale_temporary_files();
    UserStore::Guard guard = state->store.lock();
    if (!state->store.readUserHashFromFile(guard)) {
      spdlog::error("Unable to read user hash from file.");
      return -1;
    }
  }
  if (options.mode == Options::kAccount) return run_user_command(state->store, options.account);
  // Before the stop thread, which waits for a running flash through it.
  state->maintenance = make_maintenance(maintenance_settings(root), state->library);
  // Before any other thread starts, so that a stop signal always takes the clean way out.
  stop_cleanly_on_signals(*state);
  state->store.watch_for_changes();
  return serve(server, *state, root, options);
}
