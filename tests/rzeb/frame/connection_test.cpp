// How the server holds connections, seen on raw sockets: every request is answered once and in step,
// however its body is framed or refused; bodies stay within their limits; slow and idle clients do not
// keep others waiting; the listening socket survives an interrupted accept and binds where it is told.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/rzeb_server.h"

namespace {

using rzebtest::RzebServer;
using rzebtest::TempRoot;
using namespace std::chrono_literals;

// A client socket on the loopback, optionally from another loopback address.
class RawClient {
 public:
  explicit RawClient(int port, const char* from = nullptr) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (from != nullptr) {
      sockaddr_in local{};
      local.sin_family = AF_INET;
      ::inet_pton(AF_INET, from, &local.sin_addr);
      ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
    }
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0;
  }
  ~RawClient() { ::close(fd_); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }
  bool send(const std::string& data) const {
    return ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(data.size());
  }
  // Everything that arrives until the server closes or nothing more comes for quiet.
  std::string receive(std::chrono::milliseconds quiet = 1500ms) {
    timeval tv{static_cast<time_t>(quiet.count() / 1000),
               static_cast<suseconds_t>(quiet.count() % 1000 * 1000)};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string out;
    char buf[65536];
    for (;;) {
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        closed_ = n == 0;
        return out;
      }
      out.append(buf, static_cast<size_t>(n));
    }
  }
  bool closed_by_server() const { return closed_; }
  // Whether the server has closed this connection, without waiting.
  bool server_has_closed() const {
    char c;
    return ::recv(fd_, &c, 1, MSG_DONTWAIT | MSG_PEEK) == 0;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
};

std::vector<std::string> status_lines(const std::string& answers) {
  std::vector<std::string> lines;
  for (size_t at = answers.find("HTTP/1.1 "); at != std::string::npos; at = answers.find("HTTP/1.1 ", at + 1))
    lines.push_back(answers.substr(at, answers.find("\r\n", at) - at));
  return lines;
}

std::string post(const std::string& path, const std::string& body, const std::string& extra_headers = "") {
  return "POST " + path + " HTTP/1.1\r\nHost: board\r\n" + extra_headers +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

const std::string kScan = "GET /qv/v1/scan/804173 HTTP/1.1\r\nHost: board\r\n\r\n";
const std::string kLoginBody = R"({"username":"admin","password":"secret"})";

class Connections : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new TempRoot;
    root_->add_user("admin", "secret", 4);
    root_->write("doc/notes.txt", "for key holders only");
    server_ = new RzebServer(*root_);
  }
  static void TearDownTestSuite() {
    delete server_;
    delete root_;
  }
  void SetUp() override { ASSERT_TRUE(server_->started()) << server_->output(); }

  static std::string converse(const std::string& requests) {
    RawClient client(server_->port());
    EXPECT_TRUE(client.connected());
    client.send(requests);
    return client.receive();
  }

  static TempRoot* root_;
  static RzebServer* server_;
};
TempRoot* Connections::root_ = nullptr;
RzebServer* Connections::server_ = nullptr;

// An answer given before the body is read must not leave the body to be taken for the next request.
TEST_F(Connections, EveryRequestIsAnsweredOnceAndInStep) {
  struct Case {
    const char* what;
    std::string requests;
    std::vector<std::string> answers;
  } cases[] = {
      {"refused POST whose body is a request",
       post("/qv/v1/zeb/gpio/1", kScan),
       {"HTTP/1.1 401 Unauthorized"}},
      {"login after a refused POST with a 9 KB body",
       post("/qv/v1/zeb/gpio/1", std::string(9000, 'x')) + post("/qv/v1/zeb/api/login", kLoginBody),
       {"HTTP/1.1 401 Unauthorized", "HTTP/1.1 200 OK"}},
      {"preflight with a body",
       "OPTIONS /qv/v1/zeb/gpio HTTP/1.1\r\nHost: b\r\nContent-Length: " + std::to_string(kScan.size()) +
           "\r\n\r\n" + kScan,
       {"HTTP/1.1 200 OK"}},
      {"document GET with a body",
       "GET /index.html HTTP/1.1\r\nHost: b\r\nContent-Length: " + std::to_string(kScan.size()) + "\r\n\r\n" +
           kScan,
       {"HTTP/1.1 200 OK"}},
      {"POST without a length has no body",
       "POST /qv/v1/zeb/api/logout HTTP/1.1\r\nHost: b\r\n\r\n" + kScan,
       {"HTTP/1.1 204 No Content", "HTTP/1.1 200 OK"}},
      {"pipelined requests", kScan + kScan, {"HTTP/1.1 200 OK", "HTTP/1.1 200 OK"}},
  };
  for (const Case& c : cases) EXPECT_EQ(status_lines(converse(c.requests)), c.answers) << c.what;
}

TEST_F(Connections, UnclearFramingIsRefusedAndTheConnectionClosed) {
  const std::string hidden = kScan;
  for (const char* request : {
           "POST /qv/v1/zeb/api/login HTTP/1.1\r\nHost: b\r\nContent-Length: 5\r\nContent-Length: 40\r\n\r\n",
           "POST /qv/v1/zeb/api/login HTTP/1.1\r\nHost: b\r\nContent-Length: 5\r\nTransfer-Encoding: "
           "chunked\r\n\r\n",
           "POST /qv/v1/zeb/api/login HTTP/1.1\r\nHost: b\r\nTransfer-Encoding: gzip, chunked\r\n\r\n",
           "POST /qv/v1/zeb/api/login HTTP/1.1\r\nHost: b\r\nContent-Length: +5\r\n\r\n",
       }) {
    RawClient client(server_->port());
    client.send(std::string(request) + "0\r\n\r\n" + hidden);
    const std::string answer = client.receive();
    EXPECT_EQ(status_lines(answer), std::vector<std::string>{"HTTP/1.1 400 Bad Request"}) << request;
    EXPECT_NE(answer.find("Connection: close"), std::string::npos) << request;
    EXPECT_TRUE(client.closed_by_server()) << request;
  }
}

// Bodies beyond the limit are refused from their declared length, unread, and the connection ends.
TEST_F(Connections, BodiesBeyondTheLimitAreRefused) {
  {
    RawClient client(server_->port());
    client.send("POST /qv/v1/zeb/api/login HTTP/1.1\r\nHost: b\r\nContent-Length: 104857600\r\n\r\n" +
                std::string(16384, 'x'));
    EXPECT_EQ(status_lines(client.receive()), std::vector<std::string>{"HTTP/1.1 413 Payload Too Large"});
    EXPECT_TRUE(client.closed_by_server());
  }
  {
    RawClient client(server_->port());
    client.send(
        "POST /qv/v1/zeb/api/login HTTP/1.1\r\nHost: b\r\nTransfer-Encoding: chunked\r\n\r\n100000\r\n" +
        std::string(0x100000, 'x') + "\r\n0\r\n\r\n");
    EXPECT_EQ(status_lines(client.receive()), std::vector<std::string>{"HTTP/1.1 400 Bad Request"});
    EXPECT_TRUE(client.closed_by_server());
  }
  // A chunked body within the limit is served.
  char size[16];
  std::snprintf(size, sizeof size, "%zx", kLoginBody.size());
  const std::string answer =
      converse("POST /qv/v1/zeb/api/login HTTP/1.1\r\nHost: b\r\nTransfer-Encoding: chunked\r\n\r\n" +
               std::string(size) + "\r\n" + kLoginBody + "\r\n0\r\n\r\n");
  EXPECT_EQ(status_lines(answer), std::vector<std::string>{"HTTP/1.1 200 OK"});
  EXPECT_NE(answer.find("apikey"), std::string::npos);
}

// The open documentation prefixes do not open the rest of the folder, however the dots are written.
TEST_F(Connections, DotSegmentsAreRefused) {
  for (const char* path :
       {"/swagger-ui/../notes.txt", "/swagger-ui/%2e%2e/notes.txt", "/swagger-ui/..%2fnotes.txt",
        "/swagger-ui/%2E%2E%2Fnotes.txt", "/index.html/../notes.txt", "/swagger-ui/./../notes.txt"}) {
    auto res = server_->get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 400) << path;
    EXPECT_EQ(res->body.find("key holders"), std::string::npos) << path;
  }
  EXPECT_EQ(server_->get("/notes.txt")->status, 401);
  EXPECT_EQ(server_->get("/index.html")->status, 200);
}

// Connections that hold a worker without a request (idle, or a head that trickles in) do not keep a
// new client waiting: it is answered while every one of them is still open.
TEST_F(Connections, IdleAndSlowClientsDoNotBlockOthers) {
  std::vector<std::unique_ptr<RawClient>> held;
  for (int i = 0; i < 100; ++i) {
    held.push_back(std::make_unique<RawClient>(server_->port()));
    if (i % 2 == 0) held.back()->send("GET /qv/v1/scan/804173 HTTP/1.1\r\nHost: b\r\n");  // never finished
  }
  RawClient client(server_->port());
  client.send("GET /qv/v1/scan/804173 HTTP/1.1\r\nHost: b\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(status_lines(client.receive(30s)), std::vector<std::string>{"HTTP/1.1 200 OK"});
  int closed = 0;
  for (const auto& c : held) closed += c->server_has_closed() ? 1 : 0;
  EXPECT_EQ(closed, 0) << "the answer came only after held connections were dropped";
}

TEST_F(Connections, ListensOnlyOnTheConfiguredAddress) {
  RawClient elsewhere(server_->port(), "127.0.0.2");
  sockaddr_in other{};
  other.sin_family = AF_INET;
  other.sin_port = htons(static_cast<uint16_t>(server_->port()));
  ::inet_pton(AF_INET, "127.0.0.2", &other.sin_addr);
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_NE(::connect(fd, reinterpret_cast<sockaddr*>(&other), sizeof other), 0)
      << "RZEB_LISTEN=127.0.0.1 must not serve 127.0.0.2";
  ::close(fd);
  EXPECT_TRUE(RawClient(server_->port()).connected());
}

#if defined(__x86_64__)
// Makes the server's blocked accept fail the way it does after a debugger has called a function in the
// stopped process: the debugger puts back the registers of the interrupted call but not its restart, so
// accept returns the kernel's internal "restart" code instead of being restarted.
bool interrupt_accept(pid_t pid) {
  if (::ptrace(PTRACE_SEIZE, pid, nullptr, nullptr) != 0) return false;
  int status = 0;
  if (::ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr) != 0 || ::waitpid(pid, &status, __WALL) != pid)
    return false;
  user_regs_struct regs{};
  bool interrupted = false;
  if (::ptrace(PTRACE_GETREGS, pid, nullptr, &regs) == 0 &&
      (regs.orig_rax == SYS_accept || regs.orig_rax == SYS_accept4)) {
    constexpr long kRestartSys = 512;  // the kernel's ERESTARTSYS
    regs.rax = static_cast<unsigned long long>(-kRestartSys);
    regs.orig_rax = static_cast<unsigned long long>(-1);
    interrupted = ::ptrace(PTRACE_SETREGS, pid, nullptr, &regs) == 0;
  }
  ::ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
  return interrupted;
}

TEST(ConnectionsListener, KeepsListeningAfterAnInterruptedAccept) {
  TempRoot root;
  RzebServer server(root);
  ASSERT_TRUE(server.started()) << server.output();
  bool interrupted = false;
  for (int attempt = 0; attempt < 20 && !interrupted; ++attempt) {
    interrupted = interrupt_accept(server.pid());
    if (!interrupted) std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(interrupted) << "the server's main thread was never seen in accept";
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(rzebtest::poll_exit(server.pid()).has_value()) << server.output();
  auto res = server.get("/qv/v1/scan/804173");
  ASSERT_TRUE(res) << server.output();
  EXPECT_EQ(res->status, 200);
  EXPECT_NE(root.log().find("Listening was interrupted"), std::string::npos) << root.log();
}
#endif

}  // namespace
