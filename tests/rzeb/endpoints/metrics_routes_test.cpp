// SPDX-License-Identifier: MIT
// The metrics route: who may read it, what it counts, a failed reading, and a real Prometheus server
// scraping it with the key as a bearer token.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "support/rzeb_server.h"

namespace {

using namespace std::chrono_literals;
using rzebtest::RzebServer;
using rzebtest::SharedBoard;
using rzebtest::TempRoot;

// Drives the metrics route over HTTP in two settings. The fixture's tests share one temporary root
// with four users, one simulated board and one server, so counters and injected faults carry over
// from one test to the next. They log in for a key, scrape the text and search it for sample
// lines. The last test builds a root and server of its own and lets a Prometheus process do the
// scraping, then asks that process for the stored sample.
constexpr const char* kMetrics = "/qv/v1/zeb/metrics";

// Sends the given header and no login key, so the status depends on that header alone; -1 means no
// answer came.
int status_with_header(const RzebServer& server, const std::string& name, const std::string& value) {
  auto res = server.client()->Get(kMetrics, {{name, value}});
  return res ? res->status : -1;
}

// The server is started with the board's options and the board is built on the root, so they are
// created in the order root, board, server and deleted in reverse. User N has permission N, which
// lets the tests loop over permissions by name.
class MetricsRoute : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new TempRoot;
    for (int permission = 1; permission <= 4; ++permission)
      root_->add_user("user" + std::to_string(permission), "secret", permission);
    board_ = new SharedBoard(*root_, rzebtest::kSuperIoBoard);
    server_ = new RzebServer(*root_, board_->options());
  }
  static void TearDownTestSuite() {
    delete server_;
    delete board_;
    delete root_;
  }
  void SetUp() override { ASSERT_TRUE(server_->started()) << server_->output(); }
  // Folds a refusal into the returned text: a 401 becomes "<401>" and a missing answer "<-1>".
  // Neither can contain a sample line, so callers can search the result without checking the
  // status first.
  static std::string scrape(const std::string& key) {
    auto res = server_->get(kMetrics, key);
    return res && res->status == 200 ? res->body : "<" + std::to_string(res ? res->status : -1) + ">";
  }
  static TempRoot* root_;
  static SharedBoard* board_;
  static RzebServer* server_;
};
TempRoot* MetricsRoute::root_ = nullptr;
SharedBoard* MetricsRoute::board_ = nullptr;
RzebServer* MetricsRoute::server_ = nullptr;

// The metrics are a reading like every other: a write-only key (permission 2) does not open them.
TEST_F(MetricsRoute, EveryReadingPermissionReadsItAndTheKeyMayComeAsBearerToken) {
  for (int permission = 1; permission <= 4; ++permission) {
    const std::string key = server_->login("user" + std::to_string(permission), "secret");
    ASSERT_FALSE(key.empty());
    const bool reads = permission != 2;
    const std::string text = scrape(key);
    // Both checks compare against the expectation, so permission 2 must lack the sample and also
    // get exactly "<401>"; an empty or failed answer would not pass for a refusal.
    EXPECT_EQ(text.find("zeb_temperature_celsius{board=\"TRX-Q001A\"") != std::string::npos, reads)
        << "permission " << permission;
    EXPECT_EQ(text == "<401>", !reads) << "permission " << permission;
    EXPECT_EQ(status_with_header(*server_, "Authorization", "Bearer " + key), reads ? 200 : 401)
        << "permission " << permission;
  }
  EXPECT_EQ(status_with_header(*server_, "Authorization", "Bearer wrong"), 401);
  // Only the Bearer scheme is accepted in this header.
  EXPECT_EQ(status_with_header(*server_, "Authorization", "Basic dXNlcjE6c2VjcmV0"), 401);
  EXPECT_EQ(server_->get(kMetrics)->status, 401);
  // The bearer form is the metrics route's alone.
  const std::string key = server_->login("user1", "secret");
  // The same user's key opens the metrics route as a bearer token in the loop above, so a 401 here
  // comes from the route and not from the key.
  auto other = server_->client()->Get("/qv/v1/zeb/board", {{"Authorization", "Bearer " + key}});
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 401);
}

TEST_F(MetricsRoute, CountsAnswersByGroupAndStatusAndFailedLogins) {
  const std::string key = server_->login("user4", "secret");
  EXPECT_TRUE(server_->login("user4", "wrong").empty());
  EXPECT_TRUE(server_->login("user4", "wrong").empty());
  server_->get("/qv/v1/zeb/gpio/1", key);
  server_->get("/qv/v1/zeb/nowhere", key);
  const std::string text = scrape(key);
  // The request counts are left open after the space because the shared server also counts other
  // tests' requests. The failed logins are matched exactly, up to the newline, so 20 would not
  // pass for 2; another test that fails a login on this server would break that line.
  EXPECT_NE(text.find("zeb_server_requests_total{group=\"gpio\",status=\"200\"} "), std::string::npos) << text;
  EXPECT_NE(text.find("zeb_server_requests_total{group=\"api\",status=\"401\"} "), std::string::npos) << text;
  EXPECT_NE(text.find("zeb_server_requests_total{group=\"other\",status=\"404\"} "), std::string::npos) << text;
  EXPECT_NE(text.find("zeb_server_failed_logins_total 2\n"), std::string::npos) << text;
  EXPECT_NE(text.find("zeb_server_start_time_seconds "), std::string::npos);
  EXPECT_NE(text.find("zeb_server_watchdog_keeper_running 0\n"), std::string::npos);
  EXPECT_NE(text.find("zeb_server_flash_running 0\n"), std::string::npos);

  const std::filesystem::path file = root_->path("scrape.prom");
  std::ofstream(file) << text;
  // The file name is passed as $1, after "sh" as $0, so the shell does not parse the path as part
  // of the command. The exit code is also non-zero if promtool cannot be run.
  const rzebtest::RunResult check = rzebtest::run({"/bin/sh", "-c", "promtool check metrics < \"$1\"", "sh", file}, {});
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
}

// A monitor whose data port fails gives no value: the sensors read as failed, never as 255 °C.
TEST_F(MetricsRoute, AFailedReadingIsMarkedAndHasNoValue) {
  const std::string key = server_->login("user1", "secret");
  ASSERT_TRUE(board_->set("fault.port_read.0x296", "-1"));
  const std::string text = scrape(key);
  // The fault is cleared right after the scrape, before the text is judged, because the board is
  // shared with the other tests and the last check needs a working sensor.
  ASSERT_TRUE(board_->set("fault.port_read.0x296", "0"));
  EXPECT_NE(text.find("zeb_reading_ok{board=\"TRX-Q001A\",family=\"temperature\",sensor=\"system\"} 0"),
            std::string::npos) << text;
  EXPECT_EQ(text.find("sensor=\"system\"} 255"), std::string::npos) << text;
  // With the brace the search matches samples only, so a HELP or TYPE line for the family may
  // remain.
  EXPECT_EQ(text.find("zeb_voltage_volts{"), std::string::npos) << text;
  EXPECT_NE(scrape(key).find("family=\"temperature\",sensor=\"system\"} 1"), std::string::npos);
}

// Debian's prometheus server scrapes the route with its own authorization setting, and a sample turns
// up through its query API.
TEST(MetricsScrape, PrometheusFindsTheBoardTemperature) {
  TempRoot root;
  root.add_user("scraper", "secret", 1);
  // Without a shared board's options the server reports kEcBoard, which the board label is checked
  // against at the end.
  RzebServer server(root);
  ASSERT_TRUE(server.started()) << server.output();
  const std::string key = server.login("scraper", "secret");
  ASSERT_FALSE(key.empty());

  const std::string dir = root.base() + "/prometheus";
  std::filesystem::create_directories(dir + "/data");
  // The key is written without a newline, and the temporary stream closes at the end of the
  // statement, so the file is complete before Prometheus starts.
  std::ofstream(dir + "/key") << key;
  std::ofstream(dir + "/prometheus.yml") << "global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n"
                                         << "scrape_configs:\n  - job_name: zeb\n    metrics_path: " << kMetrics
                                         << "\n    authorization:\n      credentials_file: " << dir << "/key\n"
                                         << "    static_configs:\n      - targets: ['127.0.0.1:" << server.port()
                                         << "']\n";
  const int port = rzebtest::free_port();
  const pid_t prometheus = rzebtest::spawn(
      {"/usr/bin/prometheus", "--config.file=" + dir + "/prometheus.yml", "--storage.tsdb.path=" + dir + "/data",
       "--web.listen-address=127.0.0.1:" + std::to_string(port)},
      {}, dir + "/output.log");
  ASSERT_GT(prometheus, 0);
  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(1s);
  nlohmann::json found;
  // Waits up to 300 times 100 ms, about 30 s plus the requests, and stops at the first sample.
  // Refused connections while Prometheus starts and empty results before its first scrape just
  // lead to another try.
  for (int i = 0; i < 300 && found.empty(); ++i) {
    std::this_thread::sleep_for(100ms);
    auto res = client.Get("/api/v1/query?query=zeb_temperature_celsius");
    if (!res || res->status != 200) continue;
    const nlohmann::json answer = nlohmann::json::parse(res->body, nullptr, false);
    if (answer.is_object() && answer["data"]["result"].is_array() && !answer["data"]["result"].empty())
      found = answer["data"]["result"][0];
  }
  // Stopped before the assertions, since a failing ASSERT returns at once and would leave the
  // process running. Its log is read afterwards and printed if no sample was found.
  rzebtest::kill_and_reap(prometheus, SIGTERM);
  std::ifstream log(dir + "/output.log");
  const std::string output((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(found.empty()) << output;
  EXPECT_EQ(found["metric"]["board"], rzebtest::kEcBoard);
  EXPECT_EQ(found["metric"]["job"], "zeb");
}

}  // namespace
