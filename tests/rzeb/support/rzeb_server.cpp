// SPDX-License-Identifier: MIT
#include "support/rzeb_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "accounts/user_store.h"

namespace fs = std::filesystem;

namespace rzebtest {

TempRoot::TempRoot() {
  // mkdtemp overwrites the X characters in place, so this must be a writable array. The root is a
  // subfolder, which keeps the server's output, locks and board state out of the tree that it
  // serves.
  char name[] = "/tmp/rzeb-test-XXXXXX";
  base_ = mkdtemp(name);
  root_ = base_ + "/root";
  write("config/user.csv", "");
  write("doc/index.html", "<html><body>rzeb</body></html>\n");
  write("doc/index.yaml", "openapi: 3.0.3\n");
  write("doc/swagger-ui/index.html", "swagger\n");
  write("doc/notes.txt", "not open to all\n");
  write("fw/fw.cfg", ",,,,,,\n");
}

TempRoot::~TempRoot() {
  // The error_code overload keeps a failed removal from throwing out of the destructor, which
  // would end the test process.
  std::error_code ec;
  fs::remove_all(base_, ec);
}

// Makes missing parent folders and replaces existing content. The temporary stream is closed at
// the end of its statement, so the content can be read as soon as the call returns.
void TempRoot::write(const std::string& relative, const std::string& content) const {
  const fs::path file = path(relative);
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
}

// A file that cannot be opened reads as "", so use exists() to tell it from an empty one.
std::string TempRoot::read(const std::string& relative) const {
  std::ifstream in(path(relative), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool TempRoot::exists(const std::string& relative) const { return fs::exists(path(relative)); }

void TempRoot::remove(const std::string& relative) const {
  std::error_code ec;
  fs::remove_all(path(relative), ec);
}

// add_user("admin", "secret", 4) appends "admin,<MD5 of secret>,4". Earlier users stay, and fields
// are not quoted, so a name must not hold a comma.
void TempRoot::add_user(const std::string& name, const std::string& password, int permission) const {
  std::ofstream(path("config/user.csv"), std::ios::app)
      << name << ',' << rzeb::calculate_md5(password) << ',' << permission << '\n';
}

// The nullopt entries remove simulator settings that the test runner's own environment may carry.
// Locks go to the base folder, so tests with different roots do not wait for each other.
Env rzeb_env(const TempRoot& root, const std::string& product) {
  return {{"RZEB_ROOT", root.root()},          {"ZEBAPI_SIM", product},
          {"ZEBAPI_LOCK_DIR", root.base()},    {"ZEBAPI_SIM_STATE", std::nullopt},
          {"ZEBAPI_SIM_CONFIG", std::nullopt}, {"RZEB_POWER_SIMULATE", "1"},
          {"RZEB_LISTEN", "127.0.0.1"}};
}

RunResult run_rzeb(const TempRoot& root, const std::vector<std::string>& args, const Env& extra,
                   const std::string& product) {
  std::vector<std::string> argv{RZEB_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  Env env = rzeb_env(root, product);
  // Applied last, so a caller can replace a default or, with nullopt, take it away.
  for (const auto& [k, v] : extra) env[k] = v;
  return run(argv, env);
}

// Binding to port 0 makes the kernel pick a port, which getsockname then reads back. The socket is
// closed before returning so that the server can bind the port, which means that nothing reserves
// it. Returns 0 when either call fails.
int free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  close(fd);
  return port;
}

// Tries up to five ports and polls each child until it answers or exits. Failure is not thrown:
// started() stays false, so tests must check it before sending requests. The root is held by
// reference and its folder holds the output file, so it must outlive this object.
RzebServer::RzebServer(const TempRoot& root, ServerOptions options)
    : root_(root), options_(std::move(options)) {
  Env env = rzeb_env(root_, options_.product);
  for (const auto& [k, v] : options_.env) env[k] = v;
  // Another process may take the chosen port before rzeb binds it; rzeb then ends at once and the
  // start is tried again on another port.
  for (int attempt = 0; attempt < 5 && !started_; ++attempt) {
    port_ = free_port();
    output_file_ = root_.base() + "/server-" + std::to_string(port_) + ".out";
    pid_ = spawn({RZEB_PATH, options_.mode, std::to_string(port_)}, env, output_file_, options_.open_files);
    // 1000 polls with 10 ms sleeps give a child about 10 s, plus the time that the requests take.
    for (int poll = 0; poll < 1000; ++poll) {
      if (std::optional<int> status = poll_exit(pid_)) {
        stopped_ = true;
        break;
      }
      // Any HTTP answer counts as ready, whatever its status; the result is false only when no
      // response came. With HTTPS this also proves that the TLS handshake works.
      auto res = client()->Options("/");
      if (res) {
        started_ = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!started_ && !stopped_) {
      kill_and_reap(pid_, SIGKILL);
      stopped_ = true;
    }
    // Without this text another port would not help, so the loop ends at the first such failure.
    // Each output file is named after its port, and output() shows the last attempt.
    if (!started_ && output().find("server end!") == std::string::npos) break;  // not a port clash
  }
}

RzebServer::~RzebServer() {
  if (!stopped_) stop(SIGTERM);
}

int RzebServer::stop(int signal) {
  // Set so that the destructor does not signal and reap the same pid again.
  stopped_ = true;
  return kill_and_reap(pid_, signal);
}

// Reads the file afresh on each call, so it works while the server runs and after it has stopped.
std::string RzebServer::output() const {
  std::ifstream in(output_file_);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each call makes a new client, so requests share no connection or headers. The timeouts turn a
// hanging server into a failed result instead of a blocked test.
std::unique_ptr<httplib::Client> RzebServer::client() const {
  const std::string scheme = options_.https ? "https" : "http";
  auto c = std::make_unique<httplib::Client>(scheme + "://127.0.0.1:" + std::to_string(port_));
  if (options_.https) c->enable_server_certificate_verification(false);
  c->set_connection_timeout(5);
  c->set_read_timeout(20);
  return c;
}

// An empty key sends no X-API-Key header at all, rather than an empty one, and an empty body sends
// no Content-Type. Check the result before using ->, since it holds no response when the transport
// failed.
httplib::Result RzebServer::request(const std::string& method, const std::string& path,
                                    const std::string& key, const std::string& body) const {
  httplib::Request req;
  req.method = method;
  req.path = path;
  if (!key.empty()) req.headers.emplace("X-API-Key", key);
  if (!body.empty()) {
    req.body = body;
    req.headers.emplace("Content-Type", "application/json");
  }
  return client()->send(req);
}

httplib::Result RzebServer::get(const std::string& path, const std::string& key) const {
  return request("GET", path, key);
}

httplib::Result RzebServer::post(const std::string& path, const std::string& body,
                                 const std::string& key) const {
  return request("POST", path, key, body);
}

std::string RzebServer::login(const std::string& user, const std::string& password) const {
  // Both values go into the JSON unescaped, so they must not contain quotes or backslashes.
  auto res =
      post("/qv/v1/zeb/api/login", "{\"username\":\"" + user + "\",\"password\":\"" + password + "\"}");
  if (!res || res->status != 200) return "";
  const std::string prefix = "{\"apikey\":\"";
  const std::string& body = res->body;
  // The body must start with exactly this prefix; the 2 stands for the closing quote and brace.
  // For {"apikey":"abc"} that is 16 - 11 - 2 = 3 characters, "abc".
  if (body.rfind(prefix, 0) != 0 || body.size() < prefix.size() + 2) return "";
  return body.substr(prefix.size(), body.size() - prefix.size() - 2);
}

TestCertificate make_test_certificate() {
  TestCertificate out;
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  // X.509 counts versions from zero, so 2 means version 3.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  // Starting a minute in the past keeps the certificate valid if clocks differ slightly.
  X509_gmtime_adj(X509_getm_notBefore(cert), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                             -1, -1, 0);
  // Issuer equals subject, which makes it self-signed. Signing comes last because the signature
  // covers all the fields set above.
  X509_set_issuer_name(cert, name);
  X509_sign(cert, key, EVP_sha256());

  auto pem = [](auto write) {
    BIO* bio = BIO_new(BIO_s_mem());
    write(bio);
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    // data points into the BIO's own buffer, so the copy must be made before BIO_free.
    std::string s(data, static_cast<size_t>(n));
    BIO_free(bio);
    return s;
  };
  out.cert_pem = pem([&](BIO* b) { PEM_write_bio_X509(b, cert); });
  // With no cipher given the key is written unencrypted, so loading it needs no passphrase.
  out.key_pem = pem([&](BIO* b) { PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr); });
  X509_free(cert);
  EVP_PKEY_free(key);
  return out;
}

// The lock folder is the same one that rzeb_env gives the server, so zebtool and the server use
// the same locks as well as the same state file.
SharedBoard::SharedBoard(const TempRoot& root, std::string product)
    : product_(std::move(product)), state_file_(root.base() + "/board.state"), lock_dir_(root.base()) {}

ServerOptions SharedBoard::options() const { return on_board(product_, {{"ZEBAPI_SIM_STATE", state_file_}}); }

Env SharedBoard::env() const {
  return {{"ZEBAPI_SIM", product_},
          {"ZEBAPI_SIM_STATE", state_file_},
          {"ZEBAPI_LOCK_DIR", lock_dir_},
          {"ZEBAPI_SIM_CONFIG", std::nullopt}};
}

// A failed command and an empty value both give "". Trailing newlines are stripped so that tests
// can compare the bare value.
std::string SharedBoard::get(const std::string& key) const {
  RunResult r = run({ZEBTOOL_PATH, "sim", "get", key}, env());
  if (r.exit_code != 0) return "";
  while (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
  return r.out;
}

bool SharedBoard::set(const std::string& key, const std::string& value) const {
  return run({ZEBTOOL_PATH, "sim", "set", key, value}, env()).exit_code == 0;
}

namespace {
// The user exists before the server reads its user file.
const TempRoot& with_user(const TempRoot& root, int permission) {
  root.add_user("user", "pw", permission);
  return root;
}
ServerOptions with_env(ServerOptions options, const Env& extra) {
  for (const auto& [k, v] : extra) options.env[k] = v;
  return options;
}
}  // namespace

// GoogleTest finds this by argument-dependent lookup and prints the status and body when a
// comparison fails.
void PrintTo(const Answer& a, std::ostream* os) { *os << a.status << " " << a.body; }

// Members are initialised in the order of their declaration: the root exists before the user is
// added, and the user before the server starts. Destruction runs backwards, so the server goes
// before its folder is removed. The key also stays empty when the login fails.
BoardServer::BoardServer(const std::string& product, int permission, const Env& extra)
    : board(with_user(root, permission), product), server(root, with_env(board.options(), extra)) {
  if (server.started()) key = server.login("user", "pw");
}

}  // namespace rzebtest
