// SPDX-License-Identifier: MIT
#include "support/sim_board.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "access/platform.h"
#include "backends/sio1/sio1_state.h"
#include "sim/sim_control.h"
#include "zebapi.h"

namespace zebtest {
namespace {

// Chooses the simulator before anything asks for the platform, and keeps the library lock file
// out of the machine's lock directory.
class SimEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ::setenv("ZEBAPI_SIM", "unknown board", 1);
    ::unsetenv("ZEBAPI_SIM_STATE");
    ::unsetenv("ZEBAPI_SIM_CONFIG");
    ::unsetenv("ZEBAPI_SIM_REALTIME");
    if (::getenv("ZEBAPI_LOCK_DIR") == nullptr) ::setenv("ZEBAPI_LOCK_DIR", lock_dir_.path().c_str(), 1);
  }

 private:
  TempDir lock_dir_;
};

[[maybe_unused]] ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new SimEnvironment);

}  // namespace

const zeb::BoardRow& row_where(const std::function<bool(const zeb::BoardRow&)>& pred) {
  for (const zeb::BoardRow& row : zeb::board_table())
    if (pred(row)) return row;
  ADD_FAILURE() << "no board table row as the test needs";
  return zeb::board_table().front();
}

const zeb::BoardRow& row_with_id(int board_id) {
  return row_where([&](const zeb::BoardRow& r) { return r[zeb::col::kBoardId] == board_id; });
}

std::vector<zeb::sim::TraceEntry> port_trace() {
  std::vector<zeb::sim::TraceEntry> out;
  for (const zeb::sim::TraceEntry& e : zeb::sim::trace())
    if (e.kind == zeb::sim::Access::PortRead || e.kind == zeb::sim::Access::PortWrite) out.push_back(e);
  return out;
}

int32_t boot(const std::string& product) {
  zeb::platform();
  zeb::sim::reset(product);
  // A fresh board is a fresh machine: the Super I/O configuration port a previous board moved to 0x4E
  // would otherwise stay there for the rest of the test process.
  zeb::sio1_config_port() = zeb::kSio1Port2E;
  return ZEB_API_Init();
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zebtest-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void TempDir::write(const std::string& relative, const std::string& content) const {
  std::filesystem::path p = std::filesystem::path(path_) / relative;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p) << content;
}

void poke(const std::string& key, const std::string& value) {
  std::string why;
  ASSERT_TRUE(zeb::sim::set(key, value, &why)) << key << ": " << why;
}

std::string peek(const std::string& key) { return zeb::sim::get(key).value_or("<none>"); }

std::string hex(uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%02llX", static_cast<unsigned long long>(v));
  return buf;
}

}  // namespace zebtest
