// SPDX-License-Identifier: MIT
// The engine's limits, seen from loopback clients: heads of unclear syntax refused, keyless routes
// taking small bodies only, slow bodies and slow uploads ended without holding a worker, every complete
// request answered at the connection ceiling, fair shares per address, and a low descriptor limit.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/raw_client.h"
#include "support/rzeb_server.h"

namespace {

using rzebtest::RawClient;
using rzebtest::status_lines;
using rzebtest::RzebServer;
using rzebtest::ServerOptions;
using rzebtest::TempRoot;
using namespace std::chrono_literals;

std::string status_of(const std::string& answer) {
  const std::vector<std::string> lines = status_lines(answer);
  return lines.empty() ? "" : lines.front();
}

// The server closes after the answer, so that a client's receive ends with it.
const std::string kClosingScan = "GET /qv/v1/scan/804173 HTTP/1.1\r\nHost: b\r\nConnection: close\r\n\r\n";
const std::string kLoginHead = "POST /qv/v1/zeb/api/login HTTP/1.1\r\nHost: b\r\n";

std::vector<std::unique_ptr<RawClient>> connect_many(int port, int count, const char* from = nullptr) {
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < count; ++i) {
    clients.push_back(std::make_unique<RawClient>(port, from));
    EXPECT_TRUE(clients.back()->connected()) << i;
  }
  return clients;
}

int count_closed(const std::vector<std::unique_ptr<RawClient>>& clients) {
  int closed = 0;
  for (const auto& c : clients) closed += c->server_has_closed() ? 1 : 0;
  return closed;
}

class ConcurrentClientLimits : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new TempRoot;
    root_->add_user("admin", "secret", 4);
    server_ = new RzebServer(*root_);
  }
  static void TearDownTestSuite() {
    delete server_;
    delete root_;
  }
  void SetUp() override { ASSERT_TRUE(server_->started()) << server_->output(); }

  static TempRoot* root_;
  static RzebServer* server_;
};
TempRoot* ConcurrentClientLimits::root_ = nullptr;
RzebServer* ConcurrentClientLimits::server_ = nullptr;

// A head that two parsers could read differently is refused whole: what follows it is never served as
// a request of its own.
TEST_F(ConcurrentClientLimits, UnclearHeaderSyntaxIsRefused) {
  const std::string smuggled = kClosingScan;
  for (const std::string& head : std::vector<std::string>{
           kLoginHead + "Content-Length : " + std::to_string(smuggled.size()) + "\r\n\r\n",
           kLoginHead + "X-A: 1\r\n Content-Length: " + std::to_string(smuggled.size()) + "\r\n\r\n",
           "GET /qv/v1/scan/804173 HTTP/1.1\r\nHost: b\rContent-Length: 3\r\n\r\n",
       }) {
    RawClient client(server_->port());
    client.send(head + smuggled);
    const std::string answer = client.receive();
    EXPECT_EQ(status_lines(answer), std::vector<std::string>{"HTTP/1.1 400 Bad Request"}) << head;
    EXPECT_NE(answer.find("Connection: close"), std::string::npos) << head;
    EXPECT_TRUE(client.closed_by_server()) << head;
  }
}

// A keyless route takes a login's JSON, no more: a larger declared body is refused before it is sent.
TEST_F(ConcurrentClientLimits, KeylessRoutesRefuseLargeBodiesUnread) {
  for (const std::string path : {"/qv/v1/zeb/api/login", "/qv/v1/zeb/api/logout", "/index.html"}) {
    RawClient client(server_->port());
    client.send("POST " + path + " HTTP/1.1\r\nHost: b\r\nContent-Length: 5000\r\n\r\n");
    const std::string answer = client.receive();
    EXPECT_EQ(status_of(answer), "HTTP/1.1 413 Payload Too Large") << path;
    EXPECT_NE(answer.find("Payload Too Large", answer.find("\r\n\r\n")), std::string::npos) << path;
    EXPECT_TRUE(client.closed_by_server()) << path;
  }
  // A keyed route still takes a JSON body of 16 KiB (refused here for its missing key).
  RawClient keyed(server_->port());
  keyed.send("POST /qv/v1/zeb/wdt HTTP/1.1\r\nHost: b\r\nContent-Length: 5000\r\n\r\n" + std::string(5000, ' '));
  EXPECT_EQ(status_of(keyed.receive()), "HTTP/1.1 401 Unauthorized");
}

// More slow bodies than the server has workers: a fresh request from another address is answered while
// they are all still open, and each of them, too slow, is answered 408 and closed.
TEST_F(ConcurrentClientLimits, SlowBodiesHoldNoWorker) {
  constexpr int kSlow = 300;
  auto slow = connect_many(server_->port(), kSlow, "127.0.0.2");
  for (auto& c : slow) c->send(kLoginHead + "Content-Length: 4000\r\n\r\n{\"username\":");
  RawClient fresh(server_->port());
  fresh.send(kClosingScan);
  EXPECT_EQ(status_of(fresh.receive(30s)), "HTTP/1.1 200 OK");
  EXPECT_EQ(count_closed(slow), 0) << "the answer came only after slow bodies were dropped";
  int timed_out = 0;
  for (auto& c : slow) timed_out += status_of(c->receive(30s)) == "HTTP/1.1 408 Request Timeout" ? 1 : 0;
  EXPECT_EQ(timed_out, kSlow);
}

// Connections beyond the ceiling: those proven idle make room, and every connection that sent a
// whole request gets an answer (200, or 503 with Retry-After), never just a close.
TEST(ConcurrentClientsAtTheCeiling, EveryCompleteRequestIsAnswered) {
  TempRoot root;
  ServerOptions options;
  options.env["RZEB_MAX_CONNECTIONS"] = "1";  // raised to the least the workers need (256 + 16)
  RzebServer server(root, options);
  ASSERT_TRUE(server.started()) << server.output();
  constexpr int kHeld = 272;
  auto held = connect_many(server.port(), kHeld);
  std::this_thread::sleep_for(200ms);  // accepted and waiting, idle
  // Every held connection sends a whole request, and new ones arrive while those are still unread in
  // their sockets.
  for (auto& c : held) c->send(kClosingScan);
  auto fresh = connect_many(server.port(), 150);
  for (auto& c : fresh) c->send(kClosingScan);
  int answered = 0, refused = 0, unanswered = 0;
  for (auto* group : {&held, &fresh}) {
    for (auto& c : *group) {
      const std::string answer = c->receive(5s);
      const std::string status = status_of(answer);
      if (status == "HTTP/1.1 200 OK") {
        ++answered;
      } else if (status == "HTTP/1.1 503 Service Unavailable") {
        ++refused;
        EXPECT_NE(answer.find("Retry-After: "), std::string::npos);
      } else {
        ++unanswered;
      }
    }
  }
  EXPECT_EQ(unanswered, 0) << answered << " answered, " << refused << " refused";
  EXPECT_GT(answered, 0);
}

// One address holds no more than its share of connections and of unfinished heads; another address is
// served meanwhile.
TEST(ConcurrentClientShares, PerAddressLimits) {
  TempRoot root;
  ServerOptions options;
  options.env["RZEB_CONNECTIONS_PER_ADDRESS"] = "6";
  options.env["RZEB_HEADS_PER_ADDRESS"] = "3";
  RzebServer server(root, options);
  ASSERT_TRUE(server.started()) << server.output();

  auto heads = connect_many(server.port(), 3, "127.0.0.2");
  for (auto& c : heads) c->send("GET /qv/v1/scan/804173 HTTP/1.1\r\n");
  std::this_thread::sleep_for(200ms);
  RawClient fourth_head(server.port(), "127.0.0.2");
  fourth_head.send("GET /qv/v1/scan/804173 HTTP/1.1\r\n");
  const std::string refused = fourth_head.receive();
  EXPECT_EQ(status_of(refused), "HTTP/1.1 503 Service Unavailable");
  EXPECT_NE(refused.find("Retry-After: "), std::string::npos);

  auto idle = connect_many(server.port(), 2, "127.0.0.2");  // six open with the three heads
  std::this_thread::sleep_for(200ms);
  RawClient seventh(server.port(), "127.0.0.2");
  seventh.send(kClosingScan);
  EXPECT_EQ(status_of(seventh.receive()), "HTTP/1.1 503 Service Unavailable");

  RawClient other(server.port(), "127.0.0.3");
  other.send(kClosingScan);
  EXPECT_EQ(status_of(other.receive()), "HTTP/1.1 200 OK");
  EXPECT_EQ(count_closed(heads), 0) << "the unfinished heads within the share are kept";
  // A finished head frees its place.
  heads.front()->send("Host: b\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(status_of(heads.front()->receive()), "HTTP/1.1 200 OK");
}

// With few descriptors, connections idle up to the ceiling do not lock a new client out.
TEST(ConcurrentClientsFewDescriptors, LowLimitStillServes) {
  TempRoot root;
  ServerOptions options;
  options.open_files = 400;
  RzebServer server(root, options);
  ASSERT_TRUE(server.started()) << server.output();
  auto idle = connect_many(server.port(), 300);
  std::this_thread::sleep_for(300ms);
  for (int i = 0; i < 3; ++i) {
    RawClient client(server.port());
    client.send(kClosingScan);
    EXPECT_EQ(status_of(client.receive(10s)), "HTTP/1.1 200 OK") << i;
  }
}

// An upload below the minimum rate is ended (408) and its temporary file removed, and the upload slot
// is free for the next one.
TEST(ConcurrentUploads, SlowUploadIsEnded) {
  TempRoot root;
  root.add_user("writer", "secret", 3);
  RzebServer server(root);
  ASSERT_TRUE(server.started()) << server.output();
  const std::string key = server.login("writer", "secret");
  ASSERT_FALSE(key.empty());
  const std::string boundary = "XyZ";
  const std::string part_head = "--" + boundary +
                                "\r\nContent-Disposition: form-data; name=\"binfile\"; filename=\"bios.bin\"\r\n\r\n";
  RawClient slow(server.port());
  slow.send("POST /qv/v1/zeb/firmware/upload/bios HTTP/1.1\r\nHost: b\r\nX-API-Key: " + key +
            "\r\nContent-Type: multipart/form-data; boundary=" + boundary +
            "\r\nContent-Length: 10000000\r\n\r\n" + part_head + std::string(100000, 'x'));
  // The image's temporary file: fw/bios.bin.XXXXXX (beside its lock, fw/bios.bin.lock).
  const auto temporary_files = [&] {
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(root.path("fw"))) {
      const std::string name = entry.path().filename().string();
      n += name.rfind("bios.bin.", 0) == 0 && name != "bios.bin.lock" ? 1 : 0;
    }
    return n;
  };
  for (int i = 0; i < 100 && temporary_files() == 0; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(temporary_files(), 1) << "the upload is under way";
  const std::string answer = slow.receive(30s);
  EXPECT_EQ(status_of(answer), "HTTP/1.1 408 Request Timeout");
  EXPECT_TRUE(slow.closed_by_server());
  EXPECT_EQ(temporary_files(), 0);
  // The slot is free: the next upload is read (and refused for its form, not for a busy slot).
  auto res = server.post("/qv/v1/zeb/firmware/upload/bios", "{}", key);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body.find("NOT_READY"), std::string::npos) << res->body;
}

// Over TLS, handshakes that never start hold no worker, and clients on several threads, each keeping its
// connection alive, are all served: logins with a body and readings.
TEST(ConcurrentTlsClients, ServedBesideStalledHandshakes) {
  TempRoot root;
  const rzebtest::TestCertificate tls = rzebtest::make_test_certificate();
  root.write("config/server.crt", tls.cert_pem);
  root.write("config/server.key", tls.key_pem);
  root.add_user("admin", "secret", 4);
  RzebServer server(root, rzebtest::over_https());
  ASSERT_TRUE(server.started()) << server.output();
  auto stalled = connect_many(server.port(), 300, "127.0.0.2");
  std::atomic<int> served{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < 6; ++t) {
    clients.emplace_back([&] {
      auto client = server.client();
      for (int i = 0; i < 5; ++i) {
        auto login = client->Post("/qv/v1/zeb/api/login", R"({"username":"admin","password":"secret"})",
                                  "application/json");
        auto scan = client->Get(rzebtest::kScanPath);
        served += (login && login->status == 200 && scan && scan->status == 200) ? 1 : 0;
      }
    });
  }
  for (std::thread& t : clients) t.join();
  EXPECT_EQ(served.load(), 30);
  EXPECT_EQ(count_closed(stalled), 0) << "the stalled handshakes were not dropped to serve the others";
}

}  // namespace
