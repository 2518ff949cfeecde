// SPDX-License-Identifier: MIT
// The warning ZEB_API_Init gives when a kernel driver claims the ports of the chip the library drives:
// for which claims and back-ends, read from the /proc root override on Linux, and never on the
// simulated board.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "access/linux_platform.h"
#include "access/port_claims.h"
#include "support/process.h"
#include "support/sim_board.h"

using namespace zeb;

namespace {

constexpr const char* kSuperIoClaim = "0000-0cf7 : PCI Bus 0000:00\n  0290-029f : it87\n  0062-0062 : EC data\n";
constexpr const char* kChipsetClaim = "0000-0cf7 : PCI Bus 0000:00\n  0400-047f : iTCO_wdt\n";

struct Case {
  const char* ioports;
  int32_t backend_type;
  const char* expected;  // in the warning; "" when none is due
};

TEST(PortClaims, WarnsOfADriverForTheChipAboutToBeDriven) {
  const Case cases[] = {
      {kSuperIoClaim, 1, "ports 0290-029f are claimed by the kernel driver it87 (hardware monitor of the Super I/O)"},
      {kSuperIoClaim, 5, "unload it (modprobe -r it87) and blacklist it"},
      {kSuperIoClaim, 3, ""},  // an EC board: the Super I/O monitor is not the library's
      {kChipsetClaim, 4, "kernel driver iTCO_wdt (watchdog of the chipset)"},
      {kChipsetClaim, 2, ""},
      {"  0290-029f : it87_wdt\n", 1, "modprobe -r it87_wdt"},
      {"", 1, ""},
  };
  for (const Case& c : cases) {
    const std::string warning = port_claim_warning(c.ioports, c.backend_type);
    if (*c.expected == '\0')
      EXPECT_EQ(warning, "") << c.ioports << c.backend_type;
    else
      EXPECT_NE(warning.find(c.expected), std::string::npos) << warning;
  }
}

TEST(PortClaims, LinuxReadsIoportsBelowTheProcRootOverride) {
  zebtest::TempDir dir;
  dir.write("ioports", kSuperIoClaim);
  setenv("ZEBAPI_PROC_ROOT", dir.path().c_str(), 1);
  EXPECT_EQ(LinuxPlatform("/sys").port_claims(), kSuperIoClaim);
  unsetenv("ZEBAPI_PROC_ROOT");
}

// A simulated board shares its ports with no kernel: a claim in the tree does not reach its user.
TEST(PortClaims, SimulatedBoardNeverWarns) {
  zebtest::TempDir dir;
  dir.write("ioports", kSuperIoClaim);
  zebtest::RunOptions o;
  o.env = {{"ZEBAPI_SIM", "TRX-Q001A"}, {"ZEBAPI_PROC_ROOT", dir.path()}, {"ZEBAPI_SIM_STATE", std::nullopt}};
  const zebtest::RunResult r = zebtest::run({ZEBTOOL_PATH, "sensors"}, o);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.find("claimed"), std::string::npos) << r.err;
}

}  // namespace
