// rzeb: the board's REST server, and the tool that edits its user accounts.
#include <httplib.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "frame/gate.h"
#include "frame/library.h"
#include "frame/logger.h"
#include "frame/options.h"
#include "frame/routes.h"
#include "frame/server_state.h"
#include "frame/snapshot.h"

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

// Plain HTTP without certificate and key, HTTPS with both; null (already logged) for anything else.
std::unique_ptr<httplib::Server> make_server(const std::string& root) {
  const std::string cert = root + "/config/server.crt";
  const std::string key = root + "/config/server.key";
  const bool have_cert = can_open(cert);
  const bool have_key = can_open(key);
  std::unique_ptr<httplib::Server> server;
  if (!have_cert && !have_key) {
    spdlog::error("SSL certificate and key file is removed!");
    server = std::make_unique<httplib::Server>();
    spdlog::warn("Server start in NO SSL mode!");
  } else if (have_cert != have_key) {
    spdlog::critical("SSL certificate or key file not found!");
    return nullptr;
  } else {
    server = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
    if (server->is_valid()) spdlog::info("SSL enabled");
  }
  if (!server || !server->is_valid()) {
    spdlog::critical("Server Init Failed!");
    return nullptr;
  }
  return server;
}

int serve(httplib::Server& server, ServerState& state, const std::string& root, const Options& options) {
  if (options.mode == Options::kServeWithoutAuth) state.do_auth_check.store(false);
  server.set_keep_alive_max_count(2);
  server.set_keep_alive_timeout(10);
  install_gate(server, state);
  if (!server.set_mount_point("/", root + "/doc")) {
    std::printf("doc File Missing!\nThe server end!\n");
    return -1;
  }
  // The firmware store arrives with the maintenance routes; until then there are no firmware routes.
  register_routes(server, state, /*firmware_routes=*/false);

  spdlog::info("The server started at port {}", options.port);
  std::printf("The server started at port %d...\n", options.port);
  std::fflush(stdout);
  if (!state.do_auth_check.load()) spdlog::critical("Server start in no-auth mode!");
  server.listen("0.0.0.0", options.port);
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
  std::string error;
  if (!make_logger(&error)) {
    std::fprintf(stderr, "Unable to open the log file logs/rzeblog.log: %s\n", error.c_str());
    return -1;
  }

  if (int32_t status = init_library(); status != NOERROR) return status;
  auto state = std::make_unique<ServerState>(root + "/config/user.csv");
  if (int32_t status = take_snapshot(state->snapshot, library_queries()); status != NOERROR) return status;
  print_snapshot(state->snapshot);

  std::unique_ptr<httplib::Server> server = make_server(root);
  if (!server) return 1;

  {
    UserStore::Guard guard = state->store.lock();
    if (!state->store.readUserHashFromFile(guard)) {
      spdlog::error("Unable to read user hash from file.");
      return -1;
    }
  }
  if (options.mode == Options::kAccount) return run_user_command(state->store, options.account);
  return serve(*server, *state, root, options);
}
