// SPDX-License-Identifier: MIT
// zebtool cpu: the processor record as a user reads it, on a board configured from a file.
#include <gtest/gtest.h>

#include "core/board_table.h"
#include "support/process.h"
#include "support/sim_board.h"

namespace {

// Runs the zebtool binary as a child process on a simulated board and checks its exit status and
// the text it prints about the processor. Each test picks a board row by platform code and hands
// its name to the child through the environment. Simulator properties travel in a file, which has
// to be written before the run that names it.
zebtest::RunOptions on_board(const zeb::BoardRow& row, const std::string& config = "") {
  zebtest::RunOptions o;
  o.env = {{"ZEBAPI_SIM", row.product_prefix},
           {"ZEBAPI_SIM_STATE", std::nullopt},
           {"ZEBAPI_SIM_CONFIG", config.empty() ? std::nullopt : std::optional(config)}};
  return o;
}

TEST(ZebtoolCpu, PrintsTheRecordWithLiveReadings) {
  zebtest::TempDir dir;
  // The expected text follows from these values. In the MSR, 0x2000 / 8192 gives 1.0000 V and 0x1F
  // = 31 times 100 MHz gives 3100 MHz. In leaf 1, extended model 9 and model E join to 0x9E, and
  // 0x421 has bits 0, 5 and 10 set, hence three features.
  dir.write("cpu.conf",
            "cpu.temperature = 58\n"
            "msr.0x198 = 0x0000200000001F00\n"
            "cpu.leaf.1 = 0x000906EA 0 0 0x00000421  # FPU, MSR, and unnamed bit 10\n");
  const zeb::BoardRow& intel =
      zebtest::row_where([](const zeb::BoardRow& r) { return r[zeb::col::kPlatformCode] < 1000; });
  zebtest::RunResult r = zebtest::run({ZEBTOOL_PATH, "cpu"}, on_board(intel, dir.path() + "/cpu.conf"));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  for (const char* expected :
       {"Vendor           GenuineIntel\n", "Model            0x9E\n", "TjMax            100 C\n",
        "Temperature      58 C\n", "Core voltage     1.0000 V\n", "Core frequency   3100 MHz\n",
        "L3 cache         L3-cache:12MBytes,16-way set associative,64-byte line size\n",
        "  64-Byte prefetching\n",
        "Features (3):\n  Floating Point Unit On-Chip\n  Model Specific Registers RDMSR and WRMSR "
        "Instructions\n  (unnamed bit)\n"}) {
    EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n" << r.out;
  }
}

TEST(ZebtoolCpu, AmdPlatformExitsWithNotSupport) {
  const zeb::BoardRow& amd = zebtest::row_where(
      [](const zeb::BoardRow& r) { return r[zeb::col::kPlatformCode] == zeb::kPlatformAmd; });
  zebtest::RunResult r = zebtest::run({ZEBTOOL_PATH, "cpu"}, on_board(amd));
  EXPECT_EQ(r.exit_code, 10);
  EXPECT_NE(r.err.find("NOT_SUPPORT"), std::string::npos) << r.err;
  // A surplus argument gives 64 on the same board that otherwise gives 10, so a bad command line
  // takes precedence over missing support.
  EXPECT_EQ(zebtest::run({ZEBTOOL_PATH, "cpu", "extra"}, on_board(amd)).exit_code, 64);
}

// Without MSR access the temperature is an error, not TjMax less nothing.
TEST(ZebtoolCpu, TemperatureWithoutMsrAccessIsAnError) {
  zebtest::TempDir dir;
  dir.write("cpu.conf", "fault.msr = 1\n");
  const zeb::BoardRow& intel =
      zebtest::row_where([](const zeb::BoardRow& r) { return r[zeb::col::kPlatformCode] < 1000; });
  zebtest::RunResult r = zebtest::run({ZEBTOOL_PATH, "cpu"}, on_board(intel, dir.path() + "/cpu.conf"));
  EXPECT_EQ(r.exit_code, 8) << r.err;  // READ_ERROR
  EXPECT_NE(r.out.find("Temperature      unreadable\n"), std::string::npos) << r.out;
  // One unreadable value sets the exit status but must not suppress the rest of the record.
  EXPECT_NE(r.out.find("Vendor           GenuineIntel\n"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("ZEB_HWM_CPUTemperature: status 8 (READ_ERROR)"), std::string::npos) << r.err;
}

}  // namespace
