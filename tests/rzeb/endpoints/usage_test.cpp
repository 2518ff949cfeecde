// SPDX-License-Identifier: MIT
// The usage collectors on files and commands of the test's own, on the system's real sources, and the
// summary's usage failures, which cannot be provoked on a running server.
#include "endpoints/usage.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <string>

#include "endpoints/hwm_routes.h"
#include "frame/server_state.h"
#include "support/rzeb_server.h"

namespace {

using rzebtest::TempRoot;

class Usage : public ::testing::Test {
 protected:
  std::string file(const std::string& name, const std::string& content) {
    root_.write(name, content);
    return root_.path(name);
  }
  TempRoot root_;
};

TEST_F(Usage, CpuCountersFromTheFirstLine) {
  const std::string stat = file("stat", "cpu  10 20 30 400 50 6 7 8 900 1000\ncpu0 1 1 1 1 1 1 1 1 1 1\n");
  uint64_t idle = 0, total = 0;
  ASSERT_EQ(rzeb::getCpuRate(idle, total, stat.c_str()), 0);
  EXPECT_EQ(idle, 450u) << "idle + iowait";
  EXPECT_EQ(total, 531u) << "fields 1 to 8, without the guest fields";

  // Fields a short line lacks count as 0.
  const std::string short_stat = file("short", "cpu 1 2 3\n");
  ASSERT_EQ(rzeb::getCpuRate(idle, total, short_stat.c_str()), 0);
  EXPECT_EQ(idle, 0u);
  EXPECT_EQ(total, 6u);

  EXPECT_EQ(rzeb::getCpuRate(idle, total, root_.path("missing").c_str()), 1);
}

TEST_F(Usage, MemoryLines) {
  uint64_t total = 0, available = 0;
  const std::string meminfo = file("meminfo",
                                   "MemTotal:       16000 kB\nMemFree:         1000 kB\n"
                                   "MemAvailable:    8000 kB\nBuffers:          100 kB\n");
  ASSERT_TRUE(rzeb::readMemInfo(total, available, meminfo.c_str()));
  EXPECT_EQ(total, 16000u);
  EXPECT_EQ(available, 8000u);

  const std::string no_available = file("old", "MemTotal:       16000 kB\nMemFree:         1000 kB\n");
  ASSERT_TRUE(rzeb::readMemInfo(total, available, no_available.c_str()));
  EXPECT_EQ(total, 16000u);
  EXPECT_EQ(available, 0u);

  EXPECT_FALSE(rzeb::readMemInfo(total, available, root_.path("missing").c_str()));
}

TEST(UsageCommands, NumberAtTheStartOfTheLastLine) {
  const struct {
    const char* command;
    double net;
    int32_t disk;
  } cases[] = {
      {"printf '7\\n42%%\\n'", 42, 42},
      {"printf '1.5\\n2.25'", 2.25, 2},                // a last line without a line break
      {"true", 0, 0},                                  // prints nothing
      {"echo total", 0, 0},                            // no number
      {"no-such-command-for-rzeb 2>/dev/null", 0, 0},  // the shell cannot run it: still status 0
  };
  for (const auto& c : cases) {
    double net = -1;
    int32_t disk = -1;
    EXPECT_EQ(rzeb::getNetRate(net, c.command), 0) << c.command;
    EXPECT_DOUBLE_EQ(net, c.net) << c.command;
    EXPECT_EQ(rzeb::getDiskUsage(disk, c.command), 0) << c.command;
    EXPECT_EQ(disk, c.disk) << c.command;
  }
}

TEST(UsageCommands, LongOutputIsReadToItsEnd) {
  // Far more than a pipe holds: the command is never left blocked on a full pipe.
  int32_t disk = -1;
  EXPECT_EQ(rzeb::getDiskUsage(disk, "seq 1 200000; echo 17%"), 0);
  EXPECT_EQ(disk, 17);
}

TEST(UsageSystem, RealSources) {
  uint64_t idle = 0, total = 0;
  ASSERT_EQ(rzeb::getCpuRate(idle, total), 0);
  EXPECT_GT(total, 0u);
  EXPECT_LE(idle, total);

  uint64_t mem_total = 0, available = 0;
  ASSERT_TRUE(rzeb::readMemInfo(mem_total, available));
  EXPECT_GT(mem_total, 0u);
  EXPECT_GT(available, 0u);
  EXPECT_LE(available, mem_total);

  int32_t disk = -1;
  ASSERT_EQ(rzeb::getDiskUsage(disk), 0);
  EXPECT_GE(disk, 0);
  EXPECT_LE(disk, 100);
}

// The usage failures end the summary before any sensor is read, so no board is needed.
TEST_F(Usage, SummaryUsageFailuresCarryUnknownError) {
  rzeb::ServerState state(root_.path("user.csv"));
  const std::string stat = file("stat", "cpu 1 2 3 4 5 6 7 8 0 0\n");
  const struct {
    rzeb::UsageSources sources;
    const char* body;
  } cases[] = {
      {{.stat = "/nonexistent/stat"},
       R"({"path":"/hwm/usage","code":1,"message":"cpu usage error: UNKNOWN_ERROR"})"},
      {{.stat = stat.c_str(), .meminfo = "/nonexistent/meminfo"},
       R"({"path":"/hwm/usage","code":1,"message":"sysinfo error: UNKNOWN_ERROR"})"},
  };
  for (const auto& c : cases) {
    httplib::Response res;
    rzeb::hwm_summary(state, c.sources, res);
    EXPECT_EQ(res.status, 500);
    EXPECT_EQ(res.body, c.body);
    EXPECT_EQ(res.get_header_value("Content-Type"), "text/plain");
  }
}

}  // namespace
