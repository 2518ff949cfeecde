// SPDX-License-Identifier: MIT
// How the server holds connections, seen on raw sockets: every request is answered once and in step,
// however its body is framed or refused; bodies stay within their limits; slow and idle clients do not
// keep others waiting, and more of them than workers lose nothing; the listening socket survives an
// interrupted wait and binds where it is told.
#include <gtest/gtest.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/raw_client.h"
#include "support/rzeb_server.h"

namespace {

using rzebtest::RawClient;
using rzebtest::status_lines;
using rzebtest::RzebServer;
using rzebtest::TempRoot;
using namespace std::chrono_literals;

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

// A request that announces its body is refused at once when the gate refuses it, its body never
// invited; the connection then ends, since the client may or may not send the body after all.
TEST_F(Connections, AnnouncedBodiesAreInvitedOnlyPastTheGate) {
  const std::string announce = "Expect: 100-continue\r\n";
  const struct {
    const char* what;
    std::string head;
    std::vector<std::string> answers;
  } refusals[] = {
      {"no key",
       "POST /qv/v1/zeb/gpio/1 HTTP/1.1\r\nHost: b\r\n" + announce + "Content-Length: 20\r\n\r\n",
       {"HTTP/1.1 401 Unauthorized"}},
      {"too large",
       "POST /qv/v1/zeb/api/login HTTP/1.1\r\nHost: b\r\n" + announce + "Content-Length: 104857600\r\n\r\n",
       {"HTTP/1.1 413 Payload Too Large"}},
  };
  for (const auto& c : refusals) {
    RawClient client(server_->port());
    client.send(c.head);
    const std::string answer = client.receive();
    EXPECT_EQ(status_lines(answer), c.answers) << c.what;
    EXPECT_NE(answer.find("Connection: close"), std::string::npos) << c.what;
    EXPECT_TRUE(client.closed_by_server()) << c.what;
  }
  // A login passes the gate: its body is invited, then answered.
  const std::string login = post("/qv/v1/zeb/api/login", kLoginBody, announce);
  RawClient client(server_->port());
  client.send(login.substr(0, login.size() - kLoginBody.size()));
  EXPECT_EQ(status_lines(client.receive()), std::vector<std::string>{"HTTP/1.1 100 Continue"});
  client.send(kLoginBody);
  const std::string answer = client.receive();
  EXPECT_EQ(status_lines(answer), std::vector<std::string>{"HTTP/1.1 200 OK"});
  EXPECT_NE(answer.find("apikey"), std::string::npos);
}

TEST_F(Connections, ListensOnlyOnTheConfiguredAddress) {
  EXPECT_FALSE(RawClient(server_->port(), nullptr, "127.0.0.2").connected())
      << "RZEB_LISTEN=127.0.0.1 must not serve 127.0.0.2";
  EXPECT_TRUE(RawClient(server_->port()).connected());
}

// More connections than workers: a request that arrives whole is answered while heads trickle in on all
// the others, and each of those is answered once complete; no connection is dropped, none reset.
TEST(ConcurrentConnectionsBeyondTheWorkers, NoRequestIsLost) {
  TempRoot root;
  RzebServer server(root);
  ASSERT_TRUE(server.started()) << server.output();
  constexpr int kTrickling = 300;  // more than the server has workers
  const std::string scan_head = "GET /qv/v1/scan/804173 HTTP/1.1\r\nHost: b\r\n";
  std::vector<std::unique_ptr<RawClient>> trickling;
  for (int i = 0; i < kTrickling; ++i) {
    // From ten addresses, each within its share of unfinished heads.
    const std::string from = "127.0.0." + std::to_string(10 + i % 10);
    trickling.push_back(std::make_unique<RawClient>(server.port(), from.c_str()));
    ASSERT_TRUE(trickling.back()->connected()) << i;
    trickling.back()->send(scan_head);
  }
  for (int i = 0; i < 20; ++i) {
    RawClient whole(server.port());
    whole.send(scan_head + "Connection: close\r\n\r\n");
    EXPECT_EQ(status_lines(whole.receive(30s)), std::vector<std::string>{"HTTP/1.1 200 OK"}) << i;
  }
  int closed = 0;
  for (const auto& c : trickling) closed += c->server_has_closed() ? 1 : 0;
  EXPECT_EQ(closed, 0);

  for (const auto& c : trickling) c->send("Connection: close\r\n\r\n");
  int answered = 0, reset = 0;
  for (const auto& c : trickling) {
    answered += status_lines(c->receive(30s)) == std::vector<std::string>{"HTTP/1.1 200 OK"} ? 1 : 0;
    reset += c->reset_by_server() ? 1 : 0;
  }
  EXPECT_EQ(answered, kTrickling);
  EXPECT_EQ(reset, 0);
}

#if defined(__x86_64__)
// Makes the server's blocked wait for connections (its event loop's epoll_wait) fail the way it does
// after a debugger has called a function in the stopped process: the debugger puts back the registers
// of the interrupted call but not its restart, so the call returns the kernel's internal "restart" code
// instead of being restarted.
bool interrupt_wait(pid_t pid) {
  if (::ptrace(PTRACE_SEIZE, pid, nullptr, nullptr) != 0) return false;
  int status = 0;
  if (::ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr) != 0 || ::waitpid(pid, &status, __WALL) != pid)
    return false;
  user_regs_struct regs{};
  bool interrupted = false;
  if (::ptrace(PTRACE_GETREGS, pid, nullptr, &regs) == 0 &&
      (regs.orig_rax == SYS_epoll_wait || regs.orig_rax == SYS_epoll_pwait)) {
    constexpr long kRestartSys = 512;  // the kernel's ERESTARTSYS
    regs.rax = static_cast<unsigned long long>(-kRestartSys);
    regs.orig_rax = static_cast<unsigned long long>(-1);
    interrupted = ::ptrace(PTRACE_SETREGS, pid, nullptr, &regs) == 0;
  }
  ::ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
  return interrupted;
}

TEST(ConnectionsListener, KeepsListeningAfterAnInterruptedWait) {
  TempRoot root;
  RzebServer server(root);
  ASSERT_TRUE(server.started()) << server.output();
  bool interrupted = false;
  for (int attempt = 0; attempt < 20 && !interrupted; ++attempt) {
    interrupted = interrupt_wait(server.pid());
    if (!interrupted) std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(interrupted) << "the server's main thread was never seen waiting in its event loop";
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(rzebtest::poll_exit(server.pid()).has_value()) << server.output();
  auto res = server.get("/qv/v1/scan/804173");
  ASSERT_TRUE(res) << server.output();
  EXPECT_EQ(res->status, 200);
  EXPECT_NE(root.log().find("Listening was interrupted"), std::string::npos) << root.log();
}
#endif

}  // namespace
