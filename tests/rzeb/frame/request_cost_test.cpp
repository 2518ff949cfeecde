// SPDX-License-Identifier: MIT
// What serving requests costs the server in system calls, as strace sees them: no call that finds
// nothing to do on every request (a read of the user file's empty change queue) and no socket option set
// on every connection.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/rzeb_server.h"

namespace {

using rzebtest::TempRoot;

std::string installed(const std::string& tool) {
  for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
    const std::filesystem::path candidate = std::filesystem::path(dir) / tool;
    if (std::filesystem::exists(candidate)) return candidate.string();
  }
  return "";
}

// The process whose parent is parent, or -1.
pid_t child_of(pid_t parent) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (command) state ppid ...: the command may hold spaces and parentheses, the last ')' ends it.
    std::istringstream rest(line.substr(line.rfind(')') + 1));
    std::string state;
    pid_t ppid = -1;
    if (rest >> state >> ppid && ppid == parent) return std::stoi(entry.path().filename().string());
  }
  return -1;
}

// The lines of the file from offset on.
std::vector<std::string> lines_from(const std::string& path, std::streamoff offset) {
  std::ifstream in(path);
  in.seekg(offset);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(RequestCost, KeptAliveRequestsMakeNoCallThatFindsNothing) {
  const std::string strace = installed("strace");
  ASSERT_FALSE(strace.empty()) << "strace is not installed (scripts/deps.sh installs it)";
  TempRoot root;
  root.add_user("admin", "secret", 4);
  const int port = rzebtest::free_port();
  const std::string trace = root.base() + "/trace";
  const std::string output = root.base() + "/strace.out";
  const pid_t tracer = rzebtest::spawn({strace, "-f", "-qq", "-o", trace, "-e", "trace=read,setsockopt",
                                        RZEB_PATH, "-s", std::to_string(port)},
                                       rzebtest::rzeb_env(root), output);
  httplib::Client client("127.0.0.1", port);
  bool up = false;
  for (int i = 0; i < 1000 && !up && !rzebtest::poll_exit(tracer); ++i) {
    up = static_cast<bool>(client.Options("/"));
    if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!up) {
    rzebtest::kill_and_reap(tracer, SIGKILL);
    std::ifstream in(output);
    std::stringstream said;
    said << in.rdbuf();
    GTEST_SKIP() << "rzeb did not start under strace (may ptrace be used here?):\n" << said.str();
  }
  auto login =
      client.Post("/qv/v1/zeb/api/login", R"({"username":"admin","password":"secret"})", "text/plain");
  ASSERT_TRUE(login && login->status == 200);
  const std::string key = login->body.substr(11, login->body.size() - 13);

  const std::streamoff before = static_cast<std::streamoff>(std::filesystem::file_size(trace));
  for (int connection = 0; connection < 10; ++connection) {
    httplib::Client kept("127.0.0.1", port);
    kept.set_keep_alive(true);
    for (int request = 0; request < 2; ++request) {
      auto res = kept.Get("/qv/v1/zeb/board", {{"X-API-Key", key}});
      ASSERT_TRUE(res);
      EXPECT_EQ(res->status, 200);
    }
  }
  // strace holds back stop signals while it runs a program: the server is stopped itself, and strace
  // ends with it.
  const pid_t server = child_of(tracer);
  ASSERT_GT(server, 0);
  ::kill(server, SIGTERM);
  std::optional<int> ended;
  for (int i = 0; i < 1000 && !ended; ++i) {
    ended = rzebtest::poll_exit(tracer);
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!ended) rzebtest::kill_and_reap(tracer, SIGKILL);

  int options_set = 0, empty_reads = 0;
  std::string seen;
  for (const std::string& line : lines_from(trace, before)) {
    const bool option = line.find("setsockopt(") != std::string::npos;
    const bool empty_read =
        line.find("read(") != std::string::npos && line.find("EAGAIN") != std::string::npos;
    options_set += option ? 1 : 0;
    empty_reads += empty_read ? 1 : 0;
    if (option || empty_read) seen += line + "\n";
  }
  EXPECT_EQ(options_set, 0) << seen;
  EXPECT_EQ(empty_reads, 0) << seen;
}

}  // namespace
