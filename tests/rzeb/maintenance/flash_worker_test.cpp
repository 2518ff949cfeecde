// SPDX-License-Identifier: MIT
// The flash worker, in-process, with stand-in flash tools: the command lines it runs, where, and the
// status each outcome leaves. The EC branch is reached here; the update route refuses "ec".
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fake_tools.h"
#include "maintenance/firmware_routes.h"
#include "maintenance/maintenance.h"
#include "support/rzeb_server.h"

namespace {

using rzeb::FwStatus;
using rzeb::FwTarget;
using rzebtest::FakeTools;
using rzebtest::kBiosTool;
using rzebtest::kEcTool;

// Calls the worker function directly, with no server or route in between. It returns when the
// flash is over, so a test can check the outcome straight after the call.
class FlashWorker : public ::testing::Test {
 protected:
  void SetUp() override {
    rzeb::MaintenanceSettings settings{root.root(), root.path("fw/tools"), /*power_simulated=*/true};
    m = rzeb::make_maintenance(settings, std::make_shared<rzeb::LibraryAccess>());
    ASSERT_TRUE(m.firmware->readFwStatusFromFile());
  }
  // The worker flashes only a target whose status is "ready"; no image file is needed, as the
  // tools are fakes.
  void stage(FwTarget target) {
    ASSERT_TRUE(m.firmware->change([&](FwStatus& s) { s.status(target) = "ready"; }));
  }
  // Reads the file itself and not the store's memory. A line that does not parse becomes an empty
  // record, which then fails the caller's comparison.
  FwStatus on_disk() const {
    std::string line = root.read("fw/fw.cfg");
    if (!line.empty()) line.pop_back();
    return rzeb::parse_fw_status(line).value_or(FwStatus{});
  }

  rzebtest::TempRoot root;
  FakeTools tools{root};
  rzeb::Maintenance m;
};

TEST_F(FlashWorker, RunsEachCommandLineInTheRootAndKeepsTheOutcome) {
  // Target 0 is the BIOS and 1 the EC. updatedmi appends /r to the BIOS command line, and a
  // non-zero exit code, 1 or 3 here, gives "failed".
  struct Case {
    int target;
    bool updatedmi;
    std::string tool;
    int exit_code;
    std::string arguments;
    std::string status;
  } cases[] = {
      {0, false, kBiosTool, 0, "fw/bios.bin /p /b /n", "flashed"},
      {0, true, kBiosTool, 0, "fw/bios.bin /p /b /n /r", "flashed"},
      {0, false, kBiosTool, 1, "fw/bios.bin /p /b /n", "failed"},
      {1, false, kEcTool, 0, "fw/ec.bin /Q", "flashed"},
      {1, false, kEcTool, 3, "fw/ec.bin /Q", "failed"},
  };
  for (const Case& c : cases) {
    const FwTarget target = static_cast<FwTarget>(c.target);
    // The run log lies beside the root, hence the "..". It is removed so that each case sees
    // exactly its own line.
    root.remove("../" + c.tool + ".runs");
    tools.install(c.tool, c.exit_code);
    stage(target);
    rzeb::fwupdateHandler(m, c.target, c.updatedmi, /*doreboot=*/false);
    // A logged line is the working directory, a bar and the arguments. The image paths are
    // relative, so the tool must run in the root.
    EXPECT_EQ(tools.runs(c.tool), root.root() + "|" + c.arguments + "\n") << c.arguments;
    EXPECT_EQ(m.firmware->snapshot().status(target), c.status) << c.arguments;
    EXPECT_EQ(on_disk().status(target), c.status) << "written to the status file";
    EXPECT_FALSE(m.flash->isUpdating.load());
  }
}

// No tool is installed, so the start fails; the status must still leave "updating".
TEST_F(FlashWorker, MissingToolFails) {
  stage(FwTarget::kEc);
  rzeb::fwupdateHandler(m, 1, false, false);
  EXPECT_EQ(m.firmware->snapshot().ec_status, "failed");
}

TEST_F(FlashWorker, NothingReadyNothingRuns) {
  tools.install(kBiosTool, 0);
  tools.install(kEcTool, 0);
  // Covers three reasons not to run: a BIOS status other than "ready", an empty EC status, and 2,
  // which names no target.
  ASSERT_TRUE(m.firmware->change([](FwStatus& s) { s.bios_status = "flashed"; }));
  rzeb::fwupdateHandler(m, 0, false, false);
  rzeb::fwupdateHandler(m, 1, false, false);
  rzeb::fwupdateHandler(m, 2, false, false);
  EXPECT_EQ(tools.runs(kBiosTool), "");
  EXPECT_EQ(tools.runs(kEcTool), "");
  EXPECT_EQ(m.firmware->snapshot().bios_status, "flashed");
  EXPECT_FALSE(m.flash->isUpdating.load());
}

TEST_F(FlashWorker, StatusIsUpdatingWhileTheToolRuns) {
  tools.install_waiting(kEcTool);
  stage(FwTarget::kEc);
  // The handler blocks until the tool ends, so it needs its own thread for the state to be seen
  // midway.
  std::thread worker([&] { rzeb::fwupdateHandler(m, 1, false, false); });
  ASSERT_TRUE(tools.wait_until_started(kEcTool));
  EXPECT_TRUE(m.flash->isUpdating.load());
  EXPECT_EQ(m.firmware->snapshot().ec_status, "updating");
  EXPECT_EQ(on_disk().ec_status, "updating") << "a crash now leaves it so";
  // Must come before join(), which would otherwise wait on a tool that is never released.
  tools.release(kEcTool);
  worker.join();
  EXPECT_EQ(m.firmware->snapshot().ec_status, "flashed");
}

}  // namespace
