// SPDX-License-Identifier: MIT
// The simulator framework: port space, configuration files, properties, and one board shared by
// several processes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include "access/primitives.h"
#include "sim/sim_control.h"
#include "support/process.h"
#include "support/sim_board.h"
#include "zebapi.h"

using namespace zeb;
using zebtest::run;
using zebtest::RunOptions;
using zebtest::TempDir;

namespace {

// A latch that remembers the last byte written and reads it back inverted.
class Latch : public sim::PortDevice {
 public:
  uint32_t read(sim::SimState&, uint16_t, int) override { return static_cast<uint8_t>(~value); }
  void write(sim::SimState&, uint16_t, int, uint32_t v) override { value = static_cast<uint8_t>(v); }
  uint8_t value = 0;
};

class Simulator : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(zebtest::boot(board_table().front()), NOERROR); }
};

TEST_F(Simulator, DeviceModelsAnswerTheirPortRangesOnly) {
  Latch latch;
  sim::map_ports(0x300, 0x301, &latch);
  ASSERT_EQ(io_write_byte(0x301, 0x0F), 1);
  uint8_t v = 0;
  ASSERT_EQ(io_read_byte(0x300, &v), 1);
  EXPECT_EQ(v, 0xF0);
  ASSERT_EQ(io_read_byte(0x302, &v), 1);
  EXPECT_EQ(v, 0xFF) << "unclaimed";
  sim::map_ports(0x300, 0x301, nullptr);
  ASSERT_EQ(io_read_byte(0x300, &v), 1);
  EXPECT_EQ(v, 0xFF);
}

TEST_F(Simulator, PropertiesRoundTripAndRejectNonsense) {
  const struct {
    const char* key;
    const char* value;
    const char* read_back;
  } cases[] = {
      {"identity.serial", "SN 42", "SN 42"},  {"msr.0x1A2", "0x640000", "0x640000"},
      {"pci.00:1f.4.20", "0x41", "0x41"},       {"mem.0xFED1C010", "255", "0xFF"},
      {"backlight", "35", "35"},                {"cpu.msr", "0", "0"},
      {"fault.open", "3", "3"},
  };
  for (const auto& c : cases) {
    std::string error;
    ASSERT_TRUE(sim::set(c.key, c.value, &error)) << c.key << ": " << error;
    EXPECT_EQ(sim::get(c.key).value_or("<none>"), c.read_back) << c.key;
  }
  for (auto [key, value] : {std::pair{"no.such.thing", "1"}, {"mem.0x10", "256"}, {"backlight", "101"},
                            {"pci.00:20.0.0", "1"}, {"fault.port_read.0x10000", "1"}, {"msr.x", "1"}}) {
    std::string error;
    EXPECT_FALSE(sim::set(key, value, &error)) << key;
    EXPECT_FALSE(error.empty());
  }
  EXPECT_FALSE(sim::get("identity.nothing").has_value());
}

TEST_F(Simulator, ConfigurationFileSetsUpTheBoardAndNamesTheBadLine) {
  TempDir dir;
  dir.write("board.conf",
            "# a board with a quirky BIOS\n"
            "identity.bios_vendor = Quirk BIOS   \n"
            "\n"
            "msr.0x198 = 0x1C2B  # voltage\n"
            "fault.port_read.0x62 = -1\n");
  std::string error;
  ASSERT_TRUE(sim::load_config(dir.path() + "/board.conf", &error)) << error;
  EXPECT_EQ(sim::get("identity.bios_vendor").value_or(""), "Quirk BIOS");
  uint8_t v = 0x11;
  EXPECT_EQ(io_read_byte(0x62, &v), 0);
  EXPECT_EQ(io_read_byte(0x62, &v), 0) << "for ever";
  sim::fail_port(0x62, false, 0);

  dir.write("bad.conf", "backlight = 10\nthis line has no value\n");
  EXPECT_FALSE(sim::load_config(dir.path() + "/bad.conf", &error));
  EXPECT_NE(error.find("bad.conf:2:"), std::string::npos) << error;
  EXPECT_FALSE(sim::load_config(dir.path() + "/missing.conf", &error));
}

TEST_F(Simulator, ResetGivesAFreshBoardButTimeKeepsRunning) {
  ASSERT_TRUE(sim::set("identity.serial", "CHANGED"));
  sim::fail_port(0x80, false, -1);
  sim::advance_us(5'000'000);
  const int64_t before = sim::now_ns();
  sim::reset(board_table().front().product_prefix);
  EXPECT_NE(sim::get("identity.serial").value_or(""), "CHANGED");
  uint8_t v = 0;
  ASSERT_EQ(ZEB_API_Init(), NOERROR);
  EXPECT_EQ(io_read_byte(0x80, &v), 1);
  EXPECT_GE(sim::now_ns(), before);
}

// A wait longer than the simulated clock can count stops it at its end instead of overflowing: time never
// runs backwards. In a child, whose board is its own copy: this one's clock keeps running.
TEST_F(Simulator, AWaitBeyondTheClocksRangeStopsItAtItsEnd) {
  EXPECT_EXIT(
      {
        const int64_t before = sim::now_ns();
        io_wait(9'300'000'000'000'000);  // microseconds: more nanoseconds than an int64 holds
        const int64_t after = sim::now_ns();
        io_wait(INT64_MAX);
        sim::advance_us(INT64_MAX);
        _exit(after > before && sim::now_ns() >= after
                  ? 0
                  : 1);  // no exit handlers: the test folders are the parent's
      },
      ::testing::ExitedWithCode(0), "");
}

// Waits skipped in place of spinning take no real time; a keeper that re-arms the watchdog on a
// real-time period never sees the board reset, however many waits the other callers skip meanwhile
// (here SMBus transfers, each of which skips its polls and settling time).
TEST_F(Simulator, WaitsSkippedBesideAKeeperDoNotRunItsWatchdogDown) {
  ASSERT_EQ(zebtest::boot(zebtest::row_with_id(112)), NOERROR);
  const int64_t skipped_before = std::stoll(sim::get("time.skipped_us").value_or("0"));
  ASSERT_EQ(ZEB_WDT_SetConfig(0, 2), NOERROR);
  std::atomic<bool> keeping{true};
  std::thread transfers([&] {
    uint8_t v = 0;
    while (keeping) ZEB_SMBus_ByteData(1, 0xA0, 0, &v);
  });
  for (int i = 0; i < 10; ++i) {  // a second of real time, re-armed every 100 ms
    EXPECT_EQ(ZEB_WDT_Trigger(), NOERROR);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  keeping = false;
  transfers.join();
  EXPECT_EQ(ZEB_WDT_Disable(), NOERROR);
  EXPECT_EQ(sim::get("ec.wdt.resets"), "0");
  EXPECT_GT(std::stoll(sim::get("time.skipped_us").value_or("0")) - skipped_before, 4'000'000)
      << "the transfers skipped less than two time-outs: the test shows nothing";
  // Left armed, it still runs out on the board's time.
  ASSERT_EQ(ZEB_WDT_Trigger(), NOERROR);
  ASSERT_TRUE(sim::set("time.advance_us", "2100000"));
  EXPECT_EQ(sim::get("ec.wdt.resets"), "1");
}

// One simulated board, several processes: what one zebtool sets, the next one sees.
TEST(SharedBoard, ProcessesDriveOneBoardThroughTheStateFile) {
  TempDir dir;
  const std::string product = board_table().front().product_prefix;
  RunOptions o;
  o.env = {{"ZEBAPI_SIM", product}, {"ZEBAPI_SIM_STATE", dir.path() + "/board.state"},
           {"ZEBAPI_LOCK_DIR", dir.path()}};
  EXPECT_EQ(run({ZEBTOOL_PATH, "sim", "set", "identity.bios_vendor", "Shared Vendor"}, o).exit_code, 0);
  EXPECT_EQ(run({ZEBTOOL_PATH, "sim", "set", "mem.0xFED1C000", "0x5A"}, o).exit_code, 0);
  EXPECT_EQ(run({ZEBTOOL_PATH, "sim", "get", "mem.0xFED1C000"}, o).out, "0x5A\n");
  zebtest::RunResult info = run({ZEBTOOL_PATH, "info"}, o);
  EXPECT_EQ(info.exit_code, 0) << info.err;
  EXPECT_NE(info.out.find("Shared Vendor"), std::string::npos) << info.out;

  // Configuration applies when the board is created, not to every process that joins it.
  dir.write("board.conf", "identity.bios_vendor = From Config\n");
  o.env["ZEBAPI_SIM_CONFIG"] = dir.path() + "/board.conf";
  EXPECT_EQ(run({ZEBTOOL_PATH, "sim", "get", "identity.bios_vendor"}, o).out, "Shared Vendor\n");
  o.env["ZEBAPI_SIM_STATE"] = dir.path() + "/fresh.state";
  EXPECT_EQ(run({ZEBTOOL_PATH, "sim", "get", "identity.bios_vendor"}, o).out, "From Config\n");
}

// A state file that cannot grow (here: a file size limit; a full disk alike) leaves the process on a
// board of its own, with a word about it, instead of a board it cannot write to.
TEST(SharedBoard, StateFileThatCannotGrowGivesAPrivateBoard) {
  TempDir dir;
  RunOptions o;
  o.env = {{"ZEBAPI_SIM", std::string(board_table().front().product_prefix)},
           {"ZEBAPI_SIM_STATE", dir.path() + "/board.state"},
           {"ZEBAPI_LOCK_DIR", dir.path()}};
  // No file may grow, and going past the limit is an error to handle rather than a fatal signal.
  const zebtest::RunResult r =
      run({"/bin/sh", "-c", "ulimit -f 0 && trap '' XFSZ && exec \"$0\" sim set mem.0xFED1C000 0x5A",
           ZEBTOOL_PATH},
          o);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("using a private board"), std::string::npos) << r.err;
}

// Whoever can write the state file drives the board: it is not created writable by everybody unless
// ZEBAPI_SIM_STATE_MODE asks for that.
TEST(SharedBoard, StateFileModes) {
  const struct {
    const char* requested;  // ZEBAPI_SIM_STATE_MODE, nullptr: unset
    mode_t expected;
    bool complains;
  } cases[] = {{nullptr, 0660, false},    {"0666", 0666, false}, {"600", 0600, false},
               {"rw-rw-rw-", 0660, true}, {"01777", 0660, true}, {"0668", 0660, true}};
  for (const auto& c : cases) {
    TempDir dir;
    RunOptions o;
    o.env = {{"ZEBAPI_SIM", std::string(board_table().front().product_prefix)},
             {"ZEBAPI_SIM_STATE", dir.path() + "/board.state"},
             {"ZEBAPI_LOCK_DIR", dir.path()},
             {"ZEBAPI_SIM_STATE_MODE", c.requested ? std::optional<std::string>(c.requested) : std::nullopt}};
    // With no umask, the mode the simulator asks for is the mode the file gets.
    const zebtest::RunResult r =
        run({"/bin/sh", "-c", "umask 0 && exec \"$0\" sim get identity.product", ZEBTOOL_PATH}, o);
    const std::string what = c.requested ? c.requested : "(unset)";
    EXPECT_EQ(r.exit_code, 0) << what << ": " << r.err;
    struct stat st {};
    ASSERT_EQ(::stat((dir.path() + "/board.state").c_str(), &st), 0) << what;
    EXPECT_EQ(st.st_mode & 07777, c.expected) << what;
    EXPECT_EQ(r.err.find("ZEBAPI_SIM_STATE_MODE") != std::string::npos, c.complains) << what << ": " << r.err;
  }
}

}  // namespace
