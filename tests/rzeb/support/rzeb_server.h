// SPDX-License-Identifier: MIT
// The server harness: the real rzeb binary, on a simulated board, in a temporary root, on a free
// loopback port, spoken to over HTTP or HTTPS.
//
//   rzebtest::TempRoot root;                      // config/user.csv (empty), doc/, fw/fw.cfg
//   root.add_user("admin", "secret", 4);          // before the server reads the file
//   rzebtest::RzebServer server(root);            // rzeb -s <port>; waits until it answers
//   ASSERT_TRUE(server.started()) << server.output();
//   std::string key = server.login("admin", "secret");
//   auto res = server.get("/qv/v1/zeb/board", key);   // httplib::Result; res->status, res->body
//
// Start one server per suite (SetUpTestSuite) where the tests do not disturb each other: a start costs
// a library initialisation and a few polls. Account commands and start-up failures run rzeb to its end
// with run_rzeb().
#pragma once

#include <httplib.h>
#include <sys/types.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/process.h"

namespace rzebtest {

// The simulated boards the tests use: the default board (first table row, with an embedded controller)
// and a board served by a Super I/O chip, which has no EC.
inline const std::string kEcBoard = "ZB-EC005A";
inline const std::string kSuperIoBoard = "TRX-Q001A";

inline constexpr const char* kScanPath = "/qv/v1/scan/804173";

// A private temporary folder holding a server root (root()) and the server's captured output beside it.
class TempRoot {
 public:
  // A root as rzeb needs it to serve: an empty config/user.csv, doc/ with index.html, index.yaml and
  // swagger-ui/index.html, and an empty firmware status file fw/fw.cfg.
  TempRoot();
  ~TempRoot();
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;

  const std::string& root() const { return root_; }
  const std::string& base() const { return base_; }
  std::string path(const std::string& relative) const { return root_ + "/" + relative; }

  void write(const std::string& relative, const std::string& content) const;
  std::string read(const std::string& relative) const;
  bool exists(const std::string& relative) const;
  void remove(const std::string& relative) const;  // a file or a whole folder
  // Appends a user line (MD5 of the password) to config/user.csv.
  void add_user(const std::string& name, const std::string& password, int permission) const;
  // The server's log file logs/rzeblog.log ("" before the first line).
  std::string log() const { return exists("logs/rzeblog.log") ? read("logs/rzeblog.log") : ""; }

 private:
  std::string base_;
  std::string root_;
};

// The environment of every rzeb the tests start: the root, a simulated board of product, a private lock
// folder, no shared simulator state.
Env rzeb_env(const TempRoot& root, const std::string& product = kEcBoard);

// Runs rzeb with the arguments to its end (account commands, -h, start-up failures).
RunResult run_rzeb(const TempRoot& root, const std::vector<std::string>& args, const Env& extra = {},
                   const std::string& product = kEcBoard);

struct ServerOptions {
  std::string mode = "-s";  // "-s" serves with authentication, "-x" without
  std::string product = kEcBoard;
  Env env;             // further environment changes (ZEBAPI_SIM_CONFIG ...)
  bool https = false;  // talk HTTPS (the root must hold config/server.crt and server.key)
  std::optional<size_t> open_files;  // the server's descriptor limit (soft and hard), when set
};

// Common option sets.
inline ServerOptions without_auth() {
  ServerOptions o;
  o.mode = "-x";
  return o;
}
inline ServerOptions over_https() {
  ServerOptions o;
  o.https = true;
  return o;
}
inline ServerOptions on_board(const std::string& product, Env env = {}) {
  ServerOptions o;
  o.product = product;
  o.env = std::move(env);
  return o;
}

class RzebServer {
 public:
  explicit RzebServer(const TempRoot& root, ServerOptions options = {});
  ~RzebServer();  // stops the server if it still runs
  RzebServer(const RzebServer&) = delete;
  RzebServer& operator=(const RzebServer&) = delete;

  bool started() const { return started_; }
  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  std::string output() const;  // everything the server printed (standard output and error)

  // A new client for this server (HTTPS without certificate checks when the server runs TLS).
  std::unique_ptr<httplib::Client> client() const;
  httplib::Result get(const std::string& path, const std::string& key = "") const;
  httplib::Result post(const std::string& path, const std::string& body, const std::string& key = "") const;
  // Any method ("PUT", "OPTIONS", "HEAD" ...).
  httplib::Result request(const std::string& method, const std::string& path, const std::string& key = "",
                          const std::string& body = "") const;
  // The API key of a login, "" when the login did not answer 200.
  std::string login(const std::string& user, const std::string& password) const;

  // Stops the server with the signal; its exit status (-1 when the signal killed it).
  int stop(int signal);

 private:
  const TempRoot& root_;
  ServerOptions options_;
  std::string output_file_;
  pid_t pid_ = -1;
  int port_ = 0;
  bool started_ = false;
  bool stopped_ = false;
};

// A throw-away self-signed certificate and key in PEM, made with OpenSSL.
struct TestCertificate {
  std::string cert_pem;
  std::string key_pem;
};
TestCertificate make_test_certificate();

// A loopback port nobody listens on at the moment of the call.
int free_port();

// The simulated board a server runs on, shared through a state file so a test can watch and change
// its registers while the server uses it (zebtool sim get/set in a child process).
//
//   rzebtest::SharedBoard board(root, "ZB-EC112A");
//   rzebtest::RzebServer server(root, board.options());
//   board.get("ec.ram.0x2C");                     // "0xA5"
class SharedBoard {
 public:
  SharedBoard(const TempRoot& root, std::string product);
  ServerOptions options() const;  // on_board(product) with the shared state
  std::string get(const std::string& key) const;  // "" when the property is unknown
  bool set(const std::string& key, const std::string& value) const;

 private:
  Env env() const;
  std::string product_;
  std::string state_file_;
  std::string lock_dir_;
};

// An answer as the route suites compare them: its status (-1 when none came) and its body.
struct Answer {
  int status = -1;
  std::string body;
  bool operator==(const Answer&) const = default;
};
void PrintTo(const Answer& a, std::ostream* os);

// What a route suite usually starts once: a server on a shared simulated board, with one user of the
// given permission logged in.
struct BoardServer {
  BoardServer(const std::string& product, int permission, const Env& extra = {});
  TempRoot root;
  SharedBoard board;
  RzebServer server;
  std::string key;  // the user's API key ("" when the server did not start)
};

}  // namespace rzebtest
