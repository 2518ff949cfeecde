// SPDX-License-Identifier: MIT
// zebtool doctor on fake /proc and /dev trees and a simulated board: each finding, its fix, the exit status
// by the worst one, and the JSON form. The board name, its row and port access are the library's answers,
// so the simulator's name and its refused access stand for a real board's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/process.h"
#include "support/sim_board.h"

using zebtest::run;
using zebtest::RunOptions;
using zebtest::RunResult;

namespace {

constexpr const char* kRootStatus = "Name:\tzebtool\nUid:\t0\t0\t0\t0\nCapEff:\t000001ffffffffff\n";
constexpr const char* kUserStatus = "Name:\tzebtool\nUid:\t1000\t1000\t1000\t1000\nCapEff:\t0000000000000000\n";
constexpr const char* kQuietIoports = "0000-0cf7 : PCI Bus 0000:00\n  0000-001f : dma1\n  0062-0062 : EC data\n";

struct Tree {
  const char* name;
  const char* status;
  const char* ioports;
  const char* modules;
  const char* product;     // the simulated board's name, as the library reads it
  const char* sim_config;  // simulator properties, one per line
  int exit_code;
  std::vector<std::string> lines;  // each must appear in the output
};

constexpr const char* kRefusedAccess = "fault.open = 12\n";

const Tree kTrees[] = {
    {"a matching board with no driver in the way", kRootStatus, kQuietIoports, "", "TRX-Q001A", "", 1,
     {"ok   privileges uid 0, simulated board: the simulator's ports, port access granted to the library",
      "ok   product    'TRX-Q001A' is table row ", " (TRX-Q001A, back-end 1, simulated board)\n",
      "ok   drivers    no kernel driver"}},
    // The library matches a row's name as a prefix of the board's: a longer name selects that row.
    {"a name the library takes by its prefix", kRootStatus, kQuietIoports, "", "TRX-Q001A-R2", "", 1,
     {"ok   product    'TRX-Q001A-R2' is table row ", " (TRX-Q001A, back-end 1, simulated board)\n"}},
    {"a claimed Super I/O port", kRootStatus, "0000-0cf7 : PCI Bus 0000:00\n  0290-029f : it87\n", "", "TRX-Q001A", "", 2,
     {"fail ports      0290-029f claimed by it87 (hardware monitor of the Super I/O) -> sudo modprobe -r it87; "
      "echo 'blacklist it87' | sudo tee /etc/modprobe.d/zeb-it87.conf"}},
    {"a loaded watchdog module", kRootStatus, kQuietIoports, "iTCO_wdt 16384 0 - Live 0x0000000000000000\n",
     "TRX-Q001A", "", 1,
     {"warn driver     iTCO_wdt is loaded: the watchdog of the chipset", "sudo modprobe -r iTCO_wdt"}},
    {"no privileges", kUserStatus, kQuietIoports, "", "TRX-Q001A", kRefusedAccess, 2,
     {"fail privileges uid 1000, simulated board: the simulator's ports, port access refused "
      "(CANNOT_SET_IO_PERMISSION) -> run as root"}},
    // Every capability bit set, and still the library is refused (a system-call filter, a locked-down
    // kernel): the library's own attempt tells.
    {"root whose port access is refused", kRootStatus, kQuietIoports, "", "TRX-Q001A", kRefusedAccess, 2,
     {"fail privileges uid 0, simulated board: the simulator's ports, port access refused (CANNOT_SET_IO_PERMISSION)"}},
    {"an unknown product", kRootStatus, kQuietIoports, "", "TRX-Q001Z", "", 2,
     {"fail product    'TRX-Q001Z' matches no table row; nearest: TRX-Q001A, TRX-Q001B"}},
    {"a board name that cannot be read", kRootStatus, kQuietIoports, "", "TRX-Q001A", "fault.identity.product = 1\n", 2,
     {"fail product    no simulated board (DMI_GETMISS) -> the library identifies the board by it"}},
};

class ZebtoolDoctor : public ::testing::TestWithParam<Tree> {
 protected:
  RunResult doctor(std::vector<std::string> args) const {
    const Tree& t = GetParam();
    dir_.write("proc/self/status", t.status);
    dir_.write("proc/ioports", t.ioports);
    dir_.write("proc/modules", t.modules);
    dir_.write("sim.conf", t.sim_config);
    dir_.write("dev/.keep", "");
    dir_.write("lock/.keep", "");
    RunOptions o;
    o.env = {{"ZEB_PROC_ROOT", dir_.path() + "/proc"},     {"ZEB_DEV_ROOT", dir_.path() + "/dev"},
             {"ZEBAPI_LOCK_DIR", dir_.path() + "/lock"},   {"ZEBAPI_SIM", t.product},
             {"ZEBAPI_SIM_STATE", std::nullopt},          {"ZEBAPI_SIM_CONFIG", dir_.path() + "/sim.conf"}};
    args.insert(args.begin(), {ZEBTOOL_PATH, "doctor", "--port", "1"});
    return run(args, o);
  }
  zebtest::TempDir dir_;
};

TEST_P(ZebtoolDoctor, NamesEachFindingWithItsFix) {
  const RunResult r = doctor({});
  EXPECT_EQ(r.exit_code, GetParam().exit_code) << r.out << r.err;
  for (const std::string& line : GetParam().lines) EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  EXPECT_NE(r.out.find("warn rzeb       rzeb on 127.0.0.1:1 does not answer"), std::string::npos) << r.out;

  const RunResult json = doctor({"--json"});
  EXPECT_EQ(json.exit_code, r.exit_code);
  const char* worst[] = {"ok", "warn", "fail"};
  EXPECT_EQ(json.out.rfind(std::string("{\"worst\":\"") + worst[r.exit_code] + "\",\"checks\":[", 0), 0u) << json.out;
}

INSTANTIATE_TEST_SUITE_P(Trees, ZebtoolDoctor, ::testing::ValuesIn(kTrees),
                         [](const ::testing::TestParamInfo<Tree>& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c; ++c)
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           return name;
                         });

}  // namespace
