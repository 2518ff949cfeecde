// SPDX-License-Identifier: MIT
// zebtool doctor on fake /proc, /sys and /dev trees: each finding, its fix, the exit status by the worst
// one, and the JSON form.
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
  const char* product;
  int exit_code;
  std::vector<std::string> lines;  // each must appear in the output
};

const Tree kTrees[] = {
    {"a matching board with no driver in the way", kRootStatus, kQuietIoports, "", "TRX-Q001A\n", 1,
     {"ok   product    'TRX-Q001A' is table row", "ok   drivers    no kernel driver"}},
    {"a claimed Super I/O port", kRootStatus, "0000-0cf7 : PCI Bus 0000:00\n  0290-029f : it87\n", "", "TRX-Q001A\n", 2,
     {"fail ports      0290-029f claimed by it87 (hardware monitor of the Super I/O) -> sudo modprobe -r it87; "
      "echo 'blacklist it87' | sudo tee /etc/modprobe.d/zeb-it87.conf"}},
    {"a loaded watchdog module", kRootStatus, kQuietIoports, "iTCO_wdt 16384 0 - Live 0x0000000000000000\n",
     "TRX-Q001A\n", 1,
     {"warn driver     iTCO_wdt is loaded: the watchdog of the chipset", "sudo modprobe -r iTCO_wdt"}},
    {"no privileges", kUserStatus, kQuietIoports, "", "TRX-Q001A\n", 2,
     {"fail privileges uid 1000, no CAP_SYS_RAWIO (no iopl), no /dev/port -> run as root"}},
    {"an unknown product", kRootStatus, kQuietIoports, "", "TRX-Q001Z\n", 2,
     {"fail product    'TRX-Q001Z' matches no table row; nearest: TRX-Q001A, TRX-Q001B"}},
};

class ZebtoolDoctor : public ::testing::TestWithParam<Tree> {
 protected:
  RunResult doctor(std::vector<std::string> args) const {
    const Tree& t = GetParam();
    dir_.write("proc/self/status", t.status);
    dir_.write("proc/ioports", t.ioports);
    dir_.write("proc/modules", t.modules);
    dir_.write("sys/class/dmi/id/product_name", t.product);
    dir_.write("dev/.keep", "");
    dir_.write("lock/.keep", "");
    RunOptions o;
    o.env = {{"ZEB_PROC_ROOT", dir_.path() + "/proc"}, {"ZEB_SYS_ROOT", dir_.path() + "/sys"},
             {"ZEB_DEV_ROOT", dir_.path() + "/dev"},   {"ZEBAPI_LOCK_DIR", dir_.path() + "/lock"}};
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
